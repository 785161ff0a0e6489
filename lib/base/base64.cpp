/*
 * Decodes four characters at a time through a table built at compile time, packing four 6-bit
 * values into 24 bits that give up to three bytes. One bad character discards the whole result.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace zephrin {
namespace {

constexpr int kInvalid = -1;

// Indexed by the unsigned byte, so values above 127 stay in range; '=' maps to kInvalid too.
constexpr std::array<int, 256> kValues = [] {
    std::array<int, 256> values{};
    values.fill(kInvalid);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return values;
}();

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the last two places of the final group; elsewhere '=' reaches
            // the table and is refused.
            if (c == '=' && last && k >= 2) {
                ++pad;
                group <<= 6;
                continue;
            }
            const int v = kValues[static_cast<unsigned char>(c)];
            // A value after padding ("a=b=") is not Base64 either.
            if (v == kInvalid || pad > 0)
                return std::nullopt;
            group = (group << 6) | static_cast<uint32_t>(v);
        }
        // "TWE=" gives 19, 22, 4 and a zero, packed as 0x4D6100: bytes 4D and 61 are kept, the
        // third is dropped.
        out += static_cast<char>((group >> 16) & 0xFF);
        if (pad < 2)
            out += static_cast<char>((group >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(group & 0xFF);
    }
    return out;
}

}  // namespace zephrin
