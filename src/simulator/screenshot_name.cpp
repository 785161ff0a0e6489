/*
 * Copies a name byte by byte, dropping slashes and control characters, and appends the extension.
 */
#include "simulator/screenshot_name.h"

namespace zephrin::simulator {

std::string screenshot_file_name(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed,
        // and would be dropped as controls.
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/')
            continue;
        // C1 controls, U+0080 to U+009F, are 0xC2 0x80..0x9F in UTF-8.
        if (c == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out.push_back(static_cast<char>(c));
    }
    if (out.empty())
        out = "Simulator";
    return out + ".png";
}

}  // namespace zephrin::simulator
