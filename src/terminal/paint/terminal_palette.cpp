#include "terminal/paint/terminal_palette.h"

namespace zephrin::terminal_view {

namespace {
using terminal_core::Rgb;

constexpr Rgb hex(uint32_t v) {
    return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

constexpr std::array<Rgb, 16> kAnsi = {hex(0x2A2A2A), hex(0xE57F84), hex(0x76C788), hex(0xEABC6E),
                                       hex(0x70ABDC), hex(0xB992D6), hex(0x6AC2C6), hex(0xC8C8C8),
                                       hex(0x6E6E6E), hex(0xF79FA1), hex(0x98E2A8), hex(0xFCD492),
                                       hex(0x92C4EE), hex(0xD0AEEA), hex(0x8EDADE), hex(0xF1F2F4)};
constexpr Rgb kForeground = hex(0xEDEDED);
}  // namespace

Rgb default_terminal_color(int index) {
    if (index >= 0 && index < 16)
        return kAnsi[static_cast<size_t>(index)];
    if (index >= 16 && index <= 231) {
        int n = index - 16;
        auto c = [](int v) { return uint8_t(v == 0 ? 0 : 55 + 40 * v); };
        return Rgb{c(n / 36), c((n / 6) % 6), c(n % 6)};
    }
    if (index >= 232 && index <= 255) {
        auto v = uint8_t(8 + 10 * (index - 232));
        return Rgb{v, v, v};
    }
    switch (index) {
        case 256:
            return kForeground;
        case 257:
            return hex(0x0F0F0F);
        case 258:
            return hex(0x7DB7F5);
        case 267:
            return kForeground;
        case 268:
            return hex(0x9C9C9C);
        default:
            break;
    }
    if (index >= 259 && index <= 266) {
        Rgb base = kAnsi[static_cast<size_t>(index - 259)];
        auto dim = [](uint8_t v) { return uint8_t(double(v) * 0.66); };
        return Rgb{dim(base.r), dim(base.g), dim(base.b)};
    }
    return kForeground;
}

Rgb query_color(int index, const std::array<std::optional<Rgb>, 269>& overrides) {
    if (index >= 0 && index < 269 && overrides[static_cast<size_t>(index)])
        return *overrides[static_cast<size_t>(index)];
    return default_terminal_color(index);
}

}  // namespace zephrin::terminal_view
