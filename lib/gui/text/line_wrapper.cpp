#include "gui/text/line_wrapper.h"

#include "base/bidi_controls.h"
#include "gui/platform/platform_text_system.h"

namespace gui {

char32_t decode_utf8(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra = (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
    if (extra < 0 || i + size_t(extra) >= s.size()) {
        ++i;
        return 0xfffd;
    }
    char32_t cp = c & (0x3f >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xc0) != 0x80) {
            ++i;
            return 0xfffd;
        }
        cp = (cp << 6) | (cc & 0x3f);
    }
    i += size_t(extra) + 1;
    return cp;
}

LineWrapper::LineWrapper(std::shared_ptr<PlatformTextSystem> platform, FontId font, float font_size)
    : platform_(std::move(platform)), font_(font), font_size_(font_size) {
    for (auto& a : ascii_)
        a = -1;
}

float LineWrapper::advance(char32_t ch) {
    if (ch < 128) {
        if (ascii_[ch] < 0)
            ascii_[ch] = platform_->advance(font_, font_size_, ch);
        return ascii_[ch];
    }
    auto it = other_.find(ch);
    if (it != other_.end())
        return it->second;
    float a = 0;
    if (std::string_view name = zephrin::bidi::control_name(ch); !name.empty()) {
        // Drawn as its abbreviation where text shows its controls (shown_controls.h); where it
        // is escaped or absent instead, the room left over does no harm.
        for (char letter : name)
            a += advance(char32_t(letter));
    } else {
        a = platform_->advance(font_, font_size_, ch);
    }
    other_.emplace(ch, a);
    return a;
}

std::vector<WrapBoundary> LineWrapper::wrap_line(std::string_view line, float width) {
    std::vector<WrapBoundary> boundaries;
    float row_width = 0;  // width of the current row up to the character being placed
    size_t row_start = 0;
    bool in_indent = true;     // inside the line's leading whitespace, which is never a break
    size_t last_break = 0;     // start of the latest word that follows whitespace in this row
    float width_at_break = 0;  // row width up to last_break
    bool prev_space = false;
    size_t i = 0;
    while (i < line.size()) {
        size_t start = i;
        char32_t ch = decode_utf8(line, i);
        bool space = ch == ' ' || ch == '\t';
        if (!space && prev_space && !in_indent && start > row_start) {
            last_break = start;
            width_at_break = row_width;
        }
        if (!space)
            in_indent = false;
        prev_space = space;
        float adv = advance(ch);
        // Whitespace may hang past the edge; anything else starts a new row.
        if (!space && row_width + adv > width && start > row_start) {
            if (last_break > row_start) {
                boundaries.push_back({last_break});
                row_width -= width_at_break;
                row_start = last_break;
            } else {
                boundaries.push_back({start});
                row_width = 0;
                row_start = start;
            }
        }
        row_width += adv;
    }
    return boundaries;
}

}  // namespace gui
