/*
 * Maps a colour index from 0 to 268 to RGB: an override if one is set, otherwise a default from
 * the theme or computed from the index.
 */
#include "terminal/paint/terminal_palette.h"

#include "components/theme/roles.h"

namespace zephrin::terminal_paint {

namespace {
using terminal_core::Rgb;

constexpr Rgb hex(uint32_t v) {
    return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

constexpr std::array<Rgb, 16> kAnsi = [] {
    std::array<Rgb, 16> out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = hex(role::ansi[i]);
    return out;
}();
constexpr Rgb kForeground = hex(role::terminal_foreground);
}  // namespace

Rgb default_terminal_color(int index) {
    if (index >= 0 && index < 16)
        return kAnsi[static_cast<size_t>(index)];
    if (index >= 16 && index <= 231) {
        int n = index - 16;
        // The six cube levels are 0, 95, 135, 175, 215 and 255. Index 208 gives n = 192, digits 5,
        // 2, 0 and so the colour 255, 135, 0.
        auto c = [](int v) { return uint8_t(v == 0 ? 0 : 55 + 40 * v); };
        return Rgb{c(n / 36), c((n / 6) % 6), c(n % 6)};
    }
    if (index >= 232 && index <= 255) {
        // Runs from 8 at 232 to 238 at 255, so the cast cannot overflow.
        auto v = uint8_t(8 + 10 * (index - 232));
        return Rgb{v, v, v};
    }
    switch (index) {
        case 256:
            return kForeground;
        case 257:
            return hex(role::terminal_background);
        case 258:
            return hex(role::terminal_cursor);
        case 267:
            return kForeground;
        case 268:
            return hex(role::terminal_dim_foreground);
        default:
            break;
    }
    // These eight are the first eight ANSI colours at 0.66, fraction dropped.
    if (index >= 259 && index <= 266) {
        Rgb base = kAnsi[static_cast<size_t>(index - 259)];
        auto dim = [](uint8_t v) { return uint8_t(double(v) * 0.66); };
        return Rgb{dim(base.r), dim(base.g), dim(base.b)};
    }
    // An index outside the table, negative ones included, gets the foreground.
    return kForeground;
}

Rgb query_color(int index, const std::array<std::optional<Rgb>, 269>& overrides) {
    // The range check has to come before the array access; an index outside it goes on to the
    // default lookup.
    if (index >= 0 && index < 269 && overrides[static_cast<size_t>(index)])
        return *overrides[static_cast<size_t>(index)];
    return default_terminal_color(index);
}

}  // namespace zephrin::terminal_paint
