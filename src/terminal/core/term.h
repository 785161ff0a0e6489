#pragma once

// The terminal state behind one terminal pane: the screen grid and its scrollback (5,000 lines
// for the main screen, none for the alternate one), the display offset while the user scrolls
// back, the mode flags and colour overrides the program set, and the events the program raises
// (title, bell, queries, bytes to send back). The escape-sequence parser and its state machine
// (cursor, pen, modes, margins) are libvterm's; the grid and the history are ours. This class is
// the seam that keeps the rest of the application independent of the library.
//
// Not thread-safe: the session guards it with one lock shared by the reader thread and the UI.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/core/term_modes.h"

namespace zephrin::terminal_core {

// A cell colour as the program chose it.
struct CellColor {
    enum class Kind : uint8_t { Default, Indexed, Rgb };
    Kind kind{Kind::Default};
    uint8_t index{0};
    Rgb rgb;
    bool operator==(const CellColor&) const = default;
};

enum class Underline : uint8_t { None, Single, Double, Curly, Dotted, Dashed };

struct Cell {
    std::u32string chars;  // the base character and its zero-width followers; empty for blank
    uint8_t width{1};      // 2 for the first half of a wide character, 0 for its spacer
    bool bold{false}, italic{false}, inverse{false}, strike{false}, blink{false};
    bool dim{false}, hidden{false};
    Underline underline{Underline::None};
    CellColor fg, bg;
};

using Line = std::vector<Cell>;

// What the program raised while bytes were fed; the session turns these into its channels.
struct TermEvents {
    std::function<void(std::string)> title;  // set; an empty text resets it
    std::function<void()> bell;
    std::function<void(ColorQuery)> color_query;
    std::function<void(TextAreaQuery)> text_area_query;
    std::function<void(std::string)> pty_write;  // answers to send back to the program
    std::function<void()> cursor_changed;
};

struct CursorState {
    int line{0}, column{0};
    bool visible{true};
    bool blinking{false};
    enum class Shape : uint8_t { Block, Underline, Bar } shape{Shape::Block};
};

inline constexpr size_t kScrollbackLines = 5000;

// Which half of a cell a selection end lies in.
enum class Side : uint8_t { Left, Right };
// Character (a drag), word (double-click) or whole lines (triple-click).
enum class SelectionKind : uint8_t { Simple, Semantic, Lines };

// A cell of the grid: line 0 is the top row of the screen, history lines are negative.
struct GridPoint {
    long line{0};
    int column{0};
    auto operator<=>(const GridPoint&) const = default;
};

// The selected cells, ends included, start before end.
struct SelectionRange {
    GridPoint start, end;
    bool contains(GridPoint p) const {
        return p.line >= start.line && p.line <= end.line &&
               (p.line != start.line || p.column >= start.column) &&
               (p.line != end.line || p.column <= end.column);
    }
};

// What ends a word for a double-click.
inline constexpr std::u32string_view kWordSeparators = U",\u2502`|:\"' ()[]{}<>\t";

class Term {
public:
    Term(uint16_t columns, uint16_t lines, TermEvents events);
    ~Term();
    Term(const Term&) = delete;
    Term& operator=(const Term&) = delete;

    // Parses program output.
    void feed(std::string_view bytes);
    // Prints text directly, without the escape-sequence parser: tab, line feed (which also
    // returns the carriage) and printable characters; every other control character is skipped.
    void print_plain(std::u32string_view text);

    void resize(uint16_t columns, uint16_t lines);
    uint16_t columns() const { return columns_; }
    uint16_t lines() const { return lines_; }

    // The visible line `row` (0 at the top of the viewport), honouring the display offset.
    Line viewport_line(int row) const;
    // Lines of history above the screen: how many, and one of them (0 is the oldest) padded with
    // blank cells to the current width.
    size_t history_size() const;
    Line history_line(size_t index) const;
    Line screen_line(int row) const;
    // Whether the text of grid line `line` (negative into history) runs on into the next line:
    // the program's output reached the right edge there and wrapped. A new width lays the main
    // screen's lines and the history out again (the selection goes); the alternate screen's rows
    // are cut or padded and forget their wraps.
    bool line_wraps(long line) const;

    // How many lines the view is scrolled back; clamped to the history.
    size_t display_offset() const { return display_offset_; }
    void scroll_display(long delta);
    void scroll_to_bottom() { display_offset_ = 0; }

    CursorState cursor() const;
    const TermModes& modes() const { return scanner_.modes(); }
    const std::array<std::optional<Rgb>, 269>& color_overrides() const {
        return scanner_.color_overrides();
    }

    // The selection lives here so that it stays on its text while output scrolls the screen.
    void start_selection(SelectionKind kind, GridPoint point, Side side);
    // Moves the selection's end; nothing without a selection.
    void update_selection(GridPoint point, Side side);
    void clear_selection() { selection_.reset(); }
    bool has_selection() const { return selection_.has_value(); }
    // The cells selected, words and lines expanded; none for an empty selection.
    std::optional<SelectionRange> selection_range() const;
    // The selected text: rows joined by "\n", trailing blanks trimmed, except that a row whose
    // text wraps runs straight on into the next; a line selection ends with "\n". Empty without a
    // selection.
    std::string selection_text() const;
    // The line at grid line `line` (negative into history); empty outside history and screen.
    Line grid_line(long line) const;

    // Every line of history and screen as text: trailing blanks trimmed, lines joined by "\n",
    // except that wrapped lines run on into the next one with their blanks.
    std::string text() const;
    // History and screen lines counted together: history first, then the screen's rows.
    size_t total_lines() const { return history_size() + lines_; }
    // The text of lines [first, last) of that count, as `text` joins them, without a final "\n".
    std::string lines_text(size_t first, size_t last) const;

private:
    struct Impl;
    friend struct Impl;
    // What the scanner raised for the bytes the parser has not seen yet.
    struct Pending {
        enum class Kind : uint8_t { ColorQuery, TextAreaQuery, Reply } kind;
        ColorQuery color{};
        TextAreaQuery area{};
        std::string bytes;
    };
    void raise(const Pending& p);
    // Lays the main screen's text and its history out again at another width.
    void reflow(uint16_t columns, uint16_t lines);
    void keep_cursor_on_screen();

    std::unique_ptr<Impl> impl_;
    TermEvents events_;
    std::vector<Pending> pending_;
    // What the scanner has for the parser, with where in the bytes being fed it goes.
    std::vector<std::pair<size_t, std::string>> injections_;
    ModeScanner scanner_;
    // The bytes handed to the parser, always followed by a NUL: the library's string handling
    // can read past the length it was given until it meets one.
    std::string parser_input_;
    // The parser keeps 16 arguments of a control sequence and writes past its array when it is
    // given more: separators beyond the 15th are left out of what it sees. Sequences can be cut
    // between reads, so where we are in one is kept.
    enum class ParserInputState : uint8_t { Ground, Escape, Arguments, String };
    ParserInputState parser_state_{ParserInputState::Ground};
    // A shrink left the parser's cursor off the screen, or its scroll region past it, while a
    // string was unfinished: both are put right where the string ends.
    bool settle_pending_{false};
    bool region_reset_pending_{false};
    // The unfinished sequence's bytes so far (up to a limit), and whether the rest of one is
    // left out because it was too long to begin again.
    std::string sequence_held_;
    // After a private mode sequence naming several modes: the second and later ones again, one
    // sequence each, for the parser, which takes only the first.
    void repeat_later_private_modes(std::string_view arguments, char final);
    bool discarding_{false};
    void begin_sequence();
    void check_cursor_here();
    // The parser keeps the cursor it saved at the size it had then: after a shrink, restoring it
    // can put the cursor below or right of the screen.
    bool saved_cursor_may_be_off_{false};
    bool parser_private_{false};
    bool parser_intermediate_{false};
    // Places in `parser_input_` after which the cursor must be put back on the screen before
    // anything else reaches the parser (an erase outside the screen writes outside its rows): the
    // end of a sequence a shrink cut, and cursor restores after a shrink.
    std::vector<size_t> cursor_checks_;
    void write_parser_input(size_t from, size_t to);
    // Hands the parser everything collected so far, so that its cursor is where the next byte
    // goes.
    void flush_parser_input();

    // Most output is long runs of plain ASCII. The parser costs a call per character for them,
    // so such a run is written into the row here and the parser only moves its cursor over it and
    // prints the last character (which keeps its wrap and combining state its own). That needs
    // what the parser would make of the characters, which is followed here as the bytes go by:
    // the character sets and which one is shifted in, insert mode, protection (DECSCA), origin
    // mode and left and right margins. Whatever is not followed exactly (single shifts, a mode
    // among several arguments) leaves the runs to the parser until a full reset.
    struct TextState {
        std::array<bool, 4> ascii_set{true, true, true, true};  // G0-G3 hold ASCII
        uint8_t shifted_in{0};                                  // GL is G0-G3
        bool insert{false};
        bool protect{false};
        bool origin{false};
        bool margins{false};
        bool unsure{false};
        bool plain() const {
            return !unsure && ascii_set[shifted_in] && !insert && !origin && !margins;
        }
    };
    TextState text_state_;
    // The escape sequence under way: its first intermediate byte, and whether more followed.
    char escape_intermediate_{0};
    bool escape_intermediates_{false};
    void note_control(unsigned char c);
    void note_escape(char final);
    void note_csi(std::string_view body, char final);
    // A run of printable ASCII in ground state, for the parser.
    void print_run(std::string_view run);
    bool last_printed_{false};
    // The characters printed since the last control character or sequence, from the last ASCII
    // one (the last 64 bytes): the glyph a repeat (CSI b) repeats ends it. A run of marks alone
    // has no glyph to repeat.
    std::string printed_run_;
    void note_printed(std::string_view character);
    void note_printed_replacement() { note_printed("\xEF\xBF\xBD"); }
    std::string last_glyph();
    void repeat(const std::string& glyph);
    bool zero_width(std::string_view character);
    // The numbers of the control sequence under way (digits and separators, up to a limit), and
    // whether the margins a CSI r (top and bottom) or CSI s (left and right) asks for lie within
    // the screen with the first before the last.
    std::string csi_arguments_;
    bool margins_fit(char final) const;
    void settle_cursor();
    int parser_separators_{0};
    // The parser's character decoder keeps an unfinished UTF-8 sequence across the control
    // characters and sequences that follow it, and takes the C1 controls U+0080-U+009F for
    // characters that join the previous cell; either can move its cursor left of the first
    // column and write outside the row. So it only ever sees whole sequences: an unfinished one
    // is held here until the rest arrives, and one cut off by anything else becomes U+FFFD.
    std::string utf8_held_;
    int utf8_needed_{0};
    void copy_text_for_parser(std::string_view bytes, size_t& i, bool in_string);
    void copy_for_parser(std::string_view bytes);
    uint16_t columns_;
    uint16_t lines_;
    size_t display_offset_{0};
    CursorState cursor_;

    // Selection ends count lines from the first line ever written, so scrolling output and the
    // history ring dropping its oldest lines do not move them off their text.
    struct Anchor {
        uint64_t line{0};
        int column{0};
        Side side{Side::Left};
    };
    struct Selection {
        SelectionKind kind;
        Anchor start, end;
    };
    uint64_t absolute_line(long grid) const;
    long grid_line_of(uint64_t absolute) const;
    void history_dropped_line();
    std::optional<Selection> selection_;
    uint64_t dropped_lines_{0};
};

// One line's text with its trailing blanks trimmed.
std::string line_text(const Line& line);

}  // namespace zephrin::terminal_core
