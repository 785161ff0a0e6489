#pragma once

// Word-aware line breaking at a pixel width for one font and size. Character advances come from
// the platform once and are kept, so wrapping long texts costs no shaping.

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/text/font.h"

namespace gui {

class PlatformTextSystem;

struct WrapBoundary {
    size_t index{};  // UTF-8 byte offset where a new row starts
    friend bool operator==(const WrapBoundary&, const WrapBoundary&) = default;
};

class LineWrapper {
public:
    LineWrapper(std::shared_ptr<PlatformTextSystem> platform, FontId font, float font_size);

    // Where rows of `line` (no line feeds; callers feed at most 16 KiB at a time) start when it is
    // wrapped at `width` pixels. Rows break after the last whitespace that fits; a word wider than
    // the row is broken between characters. Leading indentation does not make a row.
    std::vector<WrapBoundary> wrap_line(std::string_view line, float width);

    // A bidirectional control measures as its abbreviation (shown_controls.h).
    float advance(char32_t ch);

private:
    std::shared_ptr<PlatformTextSystem> platform_;
    FontId font_;
    float font_size_;
    float ascii_[128];
    std::unordered_map<char32_t, float> other_;
};

// Decodes one UTF-8 character at `i` (advancing `i`); malformed bytes read as U+FFFD, one byte
// at a time.
char32_t decode_utf8(std::string_view s, size_t& i);

}  // namespace gui
