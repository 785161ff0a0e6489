#pragma once

// What one frame of a terminal pane paints, built in one pass over the visible cells while the
// terminal lock is held: merged background rectangles, merged text runs with their colours
// resolved, and the cursor. Painting then works from this value alone.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/theme/roles.h"
#include "terminal/core/term.h"

namespace zephrin::terminal_paint {

using terminal_core::Rgb;

// 0xRRGGBB, as the application's colour roles state it, in the terminal's colour type.
constexpr Rgb rgb_of(uint32_t hex) {
    return Rgb{uint8_t(hex >> 16), uint8_t(hex >> 8), uint8_t(hex)};
}

inline constexpr Rgb kSelectionBackground = rgb_of(role::terminal_selection);
inline constexpr Rgb kBlockCursorText = rgb_of(role::terminal_background);
inline constexpr Rgb kCursorColor = rgb_of(role::terminal_cursor);

struct BackgroundRect {
    int line{0};
    int column{0};
    int cells{1};
    Rgb color;
    bool operator==(const BackgroundRect&) const = default;
};

struct CellStyle {
    bool bold{false}, italic{false}, strike{false};
    terminal_core::Underline underline{terminal_core::Underline::None};
    bool operator==(const CellStyle&) const = default;
};

struct CellRun {
    std::string text;  // UTF-8
    int line{0};
    int column{0};
    int cells{1};
    Rgb color;
    CellStyle style;
    bool ascii{true};  // every character below 128: painted with one advance per cell
};

enum class CursorShape : uint8_t { Block, Underline, Bar, HollowBlock, Hidden };

struct TerminalFrame {
    std::vector<CellRun> runs;
    std::vector<BackgroundRect> rects;
    int cursor_column{0};
    int cursor_line{0};
    std::optional<CursorShape> cursor_shape;  // none when no cursor is drawn
    Rgb background;
};

// Walks the viewport of `term` (locked by the caller). `cursor_shown` is the view's decision
// (focused, shell running); the cursor is also left out when it lies below the viewport.
TerminalFrame build_terminal_frame(const terminal_core::Term& term, bool cursor_shown);

// A cell's text and background colours, as painted before selection and cursor.
struct CellColors {
    Rgb text;
    Rgb background;
};
CellColors resolve_cell_colors(const terminal_core::Cell& cell,
                               const std::array<std::optional<Rgb>, 269>& overrides);

// The WCAG 2 contrast ratio of two colours (1 to 21).
double contrast_ratio(Rgb a, Rgb b);

}  // namespace zephrin::terminal_paint
