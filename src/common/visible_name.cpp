/*
 * Rewrites UTF-8 text so that its invisible controls can be read, in one pass that decodes a code
 * point at a time and either copies its bytes or writes an escape. The name filter and the message
 * filter share the decoder and the escape writer and differ in what they escape.
 */
#include "common/visible_name.h"

#include <cstdio>

#include "base/bidi_controls.h"
#include "base/utf8.h"

namespace zephrin::common {
namespace {

bool needs_escape(char32_t c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        return true;
    // The line and paragraph separators break a line as a newline does.
    if (c == 0x2028 || c == 0x2029)
        return true;
    return is_bidi_control(c);
}

void append_escape(std::string& out, char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(c));
    out += buf;
}

}  // namespace

bool is_bidi_control(char32_t c) {
    return bidi::is_control(c);
}

bool has_bidi_control(std::string_view text) {
    return bidi::has_control(text);
}

std::string bidi_controls_visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        // `decode` moves `i` past what it read, so the loop has no step of its own. Copying the
        // source bytes from `start` to `i`, not the decoded value, keeps bad UTF-8 unchanged.
        const char32_t c = utf8::decode(text, i);
        if (is_bidi_control(c))
            append_escape(out, c);
        else
            out.append(text.substr(start, i - start));
    }
    return out;
}

std::string visible_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        // A bad byte decodes as U+FFFD and stays as it was: not ours to mend.
        const char32_t c = utf8::decode(text, i);
        if (!needs_escape(c)) {
            out.append(text.substr(start, i - start));
            continue;
        }
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                append_escape(out, c);
        }
    }
    return out;
}

}  // namespace zephrin::common
