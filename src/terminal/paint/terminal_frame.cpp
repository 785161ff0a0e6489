/*
 * Turns the visible cells of a terminal into background rectangles and text runs, in one pass from
 * the top row down. Each cell has its colours resolved, then takes the selection, then the block
 * cursor, and the result extends the last rectangle and run or starts new ones. Later steps
 * overwrite earlier ones, so their order decides what shows. Colours come from the palette lookup,
 * where an override wins over the default.
 */
#include "terminal/paint/terminal_frame.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "terminal/paint/terminal_palette.h"

namespace zephrin::terminal_paint {

namespace {

using terminal_core::Cell;
using terminal_core::CellColor;
using Overrides = std::array<std::optional<Rgb>, 269>;

constexpr Rgb kBrightBlackReplacement = rgb_of(role::terminal_bright_black_background);

// A default colour goes through palette slot 256 for text or 257 for background, so an override of
// either slot also reaches cells that carry no colour of their own.
Rgb resolve(const CellColor& color, bool foreground, const Overrides& overrides) {
    switch (color.kind) {
        case CellColor::Kind::Rgb:
            return color.rgb;
        case CellColor::Kind::Indexed:
            return terminal_paint::query_color(color.index, overrides);
        case CellColor::Kind::Default:
            break;
    }
    return terminal_paint::query_color(foreground ? 256 : 257, overrides);
}

// Undoes the sRGB transfer curve, so 0 stays 0 and 255 becomes 1; the darkest values lie on its
// straight segment.
double channel_luminance(uint8_t c) {
    double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(Rgb c) {
    return 0.2126 * channel_luminance(c.r) + 0.7152 * channel_luminance(c.g) +
           0.0722 * channel_luminance(c.b);
}

// A bright-black background that reads poorly against the usual text colours is painted darker.
bool bright_black_unreadable(Rgb background) {
    for (Rgb reference :
         {rgb_of(role::ansi[7]), rgb_of(role::ansi[15]), rgb_of(role::terminal_foreground)}) {
        double c = contrast_ratio(background, reference);
        // A weak contrast counts only if the replacement does better against the same reference;
        // one such reference is enough.
        if (c < 4.5 && c < contrast_ratio(kBrightBlackReplacement, reference))
            return true;
    }
    return false;
}

Rgb dimmed(Rgb c) {
    // The cast drops the fraction: 237 * 0.66 = 156.42 gives 156.
    auto d = [](uint8_t v) { return static_cast<uint8_t>(static_cast<float>(v) * 0.66f); };
    return Rgb{d(c.r), d(c.g), d(c.b)};
}

}  // namespace

double contrast_ratio(Rgb a, Rgb b) {
    double la = luminance(a), lb = luminance(b);
    // The lighter colour has to be the numerator. With the swap the arguments may come in either
    // order and the result is at least 1; white and black give 1.05 / 0.05 = 21.
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

CellColors resolve_cell_colors(const Cell& cell, const Overrides& overrides) {
    Rgb fg = resolve(cell.fg, true, overrides);
    Rgb bg = resolve(cell.bg, false, overrides);
    // Only an indexed background on a pane whose slot 257 has no override is adjusted; an override
    // of the cell's own index also leaves its colour as resolved.
    if (!cell.inverse && cell.bg.kind == CellColor::Kind::Indexed && !overrides[257]) {
        int index = cell.bg.index;
        // In integer arithmetic 232 becomes 5025 / 255 = 19 instead of the ramp's 8, and 240
        // becomes 14625 / 255 = 57 instead of 88.
        if (index >= 232 && index <= 243 && !overrides[static_cast<size_t>(index)]) {
            // The darkest greys of the ramp sit too close to the pane's own background.
            auto v = static_cast<uint8_t>((index * 1200 - 273375) / 255);
            bg = Rgb{v, v, v};
        } else if (index == 8 && !overrides[8] && bright_black_unreadable(bg)) {
            // This has to be compared before the background changes; afterwards the two would
            // differ and the text would show.
            if (fg == bg)
                fg = kBrightBlackReplacement;  // hidden-by-colour text stays hidden
            bg = kBrightBlackReplacement;
        }
    }
    // Dimming comes before the swap, so in an inverse cell the painted background is what gets
    // darker.
    if (cell.dim)
        fg = dimmed(fg);
    if (cell.inverse)
        return {bg, fg};
    return {fg, bg};
}

TerminalFrame build_terminal_frame(const terminal_core::Term& term, bool cursor_shown) {
    TerminalFrame frame;
    const Overrides& overrides = term.color_overrides();
    frame.background = terminal_paint::query_color(257, overrides);
    const auto cursor = term.cursor();
    const long offset = static_cast<long>(term.display_offset());
    const long cursor_view_line = cursor.line + offset;
    const bool show = cursor_shown && cursor_view_line < term.lines();
    if (show) {
        frame.cursor_column = cursor.column;
        frame.cursor_line = static_cast<int>(cursor_view_line);
        frame.cursor_shape =
            !cursor.visible                                                ? CursorShape::Hidden
            : cursor.shape == terminal_core::CursorState::Shape::Bar       ? CursorShape::Bar
            : cursor.shape == terminal_core::CursorState::Shape::Underline ? CursorShape::Underline
                                                                           : CursorShape::Block;
    }
    const bool block_cursor = show && frame.cursor_shape == CursorShape::Block;
    const Rgb cursor_background = terminal_paint::query_color(258, overrides);
    const auto selection = term.selection_range();

    // Consecutive cells usually share their colour description: resolve each pair once.
    std::optional<std::pair<CellColor, CellColor>> last_description;
    CellColors last_colors;

    for (int row = 0; row < term.lines(); ++row) {
        const terminal_core::Line line = term.viewport_line(row);
        // The selection is tested in grid lines, where rows scrolled back into view are negative:
        // row 0 at offset 2 is line -2.
        const long grid_line = row - offset;
        for (int col = 0; col < static_cast<int>(line.size()); ++col) {
            const Cell& cell = line[static_cast<size_t>(col)];
            // The wide cell before this one already covers its column.
            if (cell.width == 0)
                continue;
            CellColors colors;
            auto description = std::pair(cell.fg, cell.bg);
            // The key holds only the two colours, so inverse and dim cells must neither read the
            // cached result nor replace it.
            if (!cell.inverse && !cell.dim && last_description == description) {
                colors = last_colors;
            } else {
                colors = resolve_cell_colors(cell, overrides);
                if (!cell.inverse && !cell.dim) {
                    last_description = description;
                    last_colors = colors;
                }
            }
            // Selection changes the background alone. The cursor comes after it and so wins on a
            // selected cell.
            if (selection && selection->contains({grid_line, col}))
                colors.background = kSelectionBackground;
            if (block_cursor && row == frame.cursor_line && col == frame.cursor_column) {
                colors.background = cursor_background;
                colors.text = kBlockCursorText;
            }
            const int cells = cell.width == 2 ? 2 : 1;
            // Tested after selection and cursor, so a cell gets a rectangle only if its final
            // background differs from the pane's. A skipped cell leaves a column gap, which keeps
            // the rectangles on either side of it apart.
            if (!(colors.background == frame.background)) {
                auto& rects = frame.rects;
                if (!rects.empty() && rects.back().line == row &&
                    rects.back().column + rects.back().cells == col &&
                    rects.back().color == colors.background)
                    rects.back().cells += cells;
                else
                    rects.push_back({row, col, cells, colors.background});
            }
            std::string text;
            bool ascii = true;
            // A blank or hidden cell still contributes a space, so the text of a run stays in step
            // with its columns.
            if (cell.hidden || cell.chars.empty()) {
                text = " ";
            } else {
                for (char32_t c : cell.chars) {
                    ascii = ascii && c < 128;
                    utf8::append(text, c);
                }
            }
            CellStyle style{cell.bold, cell.italic, cell.strike, cell.underline};
            auto& runs = frame.runs;
            // A non-ASCII cell gets a run of its own, and its false `ascii` keeps the next cell
            // from joining it.
            if (ascii && cells == 1 && !runs.empty() && runs.back().ascii &&
                runs.back().line == row && runs.back().column + runs.back().cells == col &&
                runs.back().color == colors.text && runs.back().style == style) {
                runs.back().text += text;
                runs.back().cells += 1;
            } else {
                runs.push_back({std::move(text), row, col, cells, colors.text, style, ascii});
            }
        }
    }
    return frame;
}

}  // namespace zephrin::terminal_paint
