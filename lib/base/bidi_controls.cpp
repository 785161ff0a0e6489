/*
 * Finds the twelve bidirectional controls in UTF-8 text and names them. is_control and
 * control_name list the same code points separately, so a change to one needs the same change in
 * the other.
 */
#include "base/bidi_controls.h"

#include "base/utf8.h"

namespace zephrin::bidi {

bool is_control(char32_t c) {
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool has_control(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Every control's encoding starts with one of these bytes; the rest is skipped unread.
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // U+061C encodes as D8 9C, the others as E2 80 or E2 81 and a third byte. Other characters
        // share these lead bytes, so is_control still decides.
        if (lead != 0xd8 && lead != 0xe2) {
            ++i;
            continue;
        }
        // The loop relies on decode to move i forward on this path.
        if (is_control(utf8::decode(text, i)))
            return true;
    }
    return false;
}

std::string_view control_name(char32_t c) {
    switch (c) {
        case 0x061c:
            return "ALM";
        case 0x200e:
            return "LRM";
        case 0x200f:
            return "RLM";
        case 0x202a:
            return "LRE";
        case 0x202b:
            return "RLE";
        case 0x202c:
            return "PDF";
        case 0x202d:
            return "LRO";
        case 0x202e:
            return "RLO";
        case 0x2066:
            return "LRI";
        case 0x2067:
            return "RLI";
        case 0x2068:
            return "FSI";
        case 0x2069:
            return "PDI";
        default:
            return {};
    }
}

}  // namespace zephrin::bidi
