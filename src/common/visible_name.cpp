#include "common/visible_name.h"

#include <cstdio>

#include "base/utf8.h"

namespace zephrin::common {
namespace {

bool needs_escape(char32_t c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        return true;
    // The line and paragraph separators break a line as a newline does.
    if (c == 0x2028 || c == 0x2029)
        return true;
    // Bidirectional controls: the Arabic letter mark, the implicit marks, the embeddings and
    // overrides, and the isolates.
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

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
            default: {
                char buf[16];
                std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(c));
                out += buf;
            }
        }
    }
    return out;
}

}  // namespace zephrin::common
