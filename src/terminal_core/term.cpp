#include "terminal_core/term.h"

#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "base/utf8.h"

namespace zephrin::terminal_core {

namespace {

// A history cell as the parser gave it, packed: busy output pushes hundreds of thousands of
// lines a second through the history, so a pushed line costs one copy of small cells and no
// allocation once the ring is full.
struct StoredCell {
    uint32_t ch;    // the base character; 0 for a cell never written
    uint32_t bits;  // attributes (see `pack_bits`)
    VTermColor fg, bg;
};

constexpr uint32_t kWideBit = 1u << 16;
constexpr uint32_t kAttributeBits = (1u << 14) - 1;
static_assert(sizeof(VTermScreenCellAttrs) == sizeof(uint32_t));

// The attribute bits as the parser lays them out, and the wide-character mark.
uint32_t pack_bits(const VTermScreenCell& c) {
    uint32_t bits;
    std::memcpy(&bits, &c.attrs, sizeof bits);
    return (bits & kAttributeBits) | (c.width == 2 ? kWideBit : 0);
}

void unpack_bits(uint32_t bits, VTermScreenCellAttrs& a) {
    bits &= kAttributeBits;
    std::memcpy(&a, &bits, sizeof bits);
}

struct StoredLine {
    // Up to the last cell that shows anything: never-written blanks at the end are left out.
    std::vector<StoredCell> cells;
    // Zero-width characters that follow a cell's base character, by column (rare).
    std::vector<std::pair<uint16_t, std::u32string>> marks;
    bool wraps{false};
};

// The newest lines scrolled off the top of the main screen, oldest first; the oldest line's slot
// is reused for the newest once the ring is full.
class History {
public:
    size_t size() const { return size_; }
    bool full() const { return size_ == kScrollbackLines; }
    const StoredLine& at(size_t i) const { return ring_[(head_ + i) % kScrollbackLines]; }
    StoredLine& back() { return ring_[(head_ + size_ - 1) % kScrollbackLines]; }

    // A slot for the newest line, taken from the oldest when full (it then drops out).
    StoredLine& push() {
        if (size_ < kScrollbackLines) {
            // Until the ring first fills, its slots are in order from the start.
            if (ring_.size() <= size_)
                ring_.emplace_back();
            ++size_;
            return back();
        }
        head_ = (head_ + 1) % kScrollbackLines;
        return back();
    }
    // Takes the newest line away; its slot stays allocated.
    void pop() { --size_; }
    // Forgets every line; the slots stay allocated.
    void clear() {
        size_ = 0;
        head_ = 0;
    }

private:
    std::vector<StoredLine> ring_;
    size_t head_{0};
    size_t size_{0};
};

bool never_written(const VTermScreenCell& c) {
    return c.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && !c.attrs.reverse &&
           !c.attrs.underline && !c.attrs.strike;
}

// Keeps a row's cells up to the last one that shows anything, with the zero-width characters
// that follow their base characters.
void store_row(StoredLine& line, int cols, const VTermScreenCell* cells) {
    line.cells.clear();
    line.marks.clear();
    int end = cols;
    while (end > 0 && never_written(cells[end - 1]))
        --end;
    line.cells.reserve(static_cast<size_t>(end));
    for (int i = 0; i < end; ++i) {
        const VTermScreenCell& c = cells[i];
        line.cells.push_back(StoredCell{c.chars[0], pack_bits(c), c.fg, c.bg});
        if (c.chars[0] != 0 && c.chars[0] != static_cast<uint32_t>(-1) && c.chars[1] != 0) {
            std::u32string marks;
            for (int k = 1; k < VTERM_MAX_CHARS_PER_CELL && c.chars[k] != 0; ++k)
                marks.push_back(static_cast<char32_t>(c.chars[k]));
            line.marks.emplace_back(static_cast<uint16_t>(i), std::move(marks));
        }
    }
}

constexpr uint32_t kSpacer = static_cast<uint32_t>(-1);

// Lines of text cut into rows of `width` cells: a row that runs on into the next one wraps. A
// wide character that does not fit at a row's end starts the next row.
class Rewrapper {
public:
    explicit Rewrapper(size_t width) : width_(std::max<size_t>(width, 1)) {}

    // Starts a line of text; its cells come with `add`.
    void begin_line() {
        rows_.emplace_back();
        line_cells_ = 0;
    }
    // Appends a row's cells to the current line. Returns the index in the line of its first cell.
    size_t add(const StoredLine& row) {
        const size_t first = line_cells_;
        for (size_t i = 0; i < row.cells.size(); ++i) {
            const StoredCell& c = row.cells[i];
            if (c.ch == kSpacer && i > 0 && (row.cells[i - 1].bits & kWideBit))
                continue;  // placed with its wide character
            const bool wide = (c.bits & kWideBit) != 0;
            const size_t cells = wide ? 2 : 1;
            StoredLine* out = &rows_.back();
            if (!out->cells.empty() && out->cells.size() + cells > width_) {
                out->wraps = true;
                rows_.emplace_back();
                out = &rows_.back();
            }
            positions_.emplace_back(rows_.size() - 1, out->cells.size());
            for (const auto& [column, marks] : row.marks)
                if (column == i)
                    out->marks.emplace_back(static_cast<uint16_t>(out->cells.size()), marks);
            out->cells.push_back(c);
            if (wide) {
                StoredCell spacer = c;
                spacer.ch = kSpacer;
                spacer.bits &= ~kWideBit;
                out->cells.push_back(spacer);
                positions_.emplace_back(rows_.size() - 1, out->cells.size() - 1);
                line_cells_ += 1;
                if (i + 1 < row.cells.size() && row.cells[i + 1].ch == kSpacer)
                    ++i;
            }
            ++line_cells_;
        }
        return first;
    }
    // Where the cell at `offset` of the current line now is (row, column); past the line's end,
    // on its last row, held within the width.
    std::pair<size_t, size_t> position(size_t offset) const {
        const size_t line_first = positions_.size() - line_cells_;
        if (offset < line_cells_)
            return positions_[line_first + offset];
        const size_t row = rows_.size() - 1;
        const size_t column = rows_.back().cells.size() + (offset - line_cells_);
        return {row, std::min(column, width_ - 1)};
    }
    // Adds a row as it stands, cut to the width or padded, as a line of its own that runs on into
    // the next as it did before. A wide character whose right half would be cut goes with it.
    void add_as_is(const StoredLine& row) {
        StoredLine out;
        out.wraps = row.wraps;
        size_t end = std::min(row.cells.size(), width_);
        if (end > 0 && end < row.cells.size() && (row.cells[end - 1].bits & kWideBit))
            --end;
        out.cells.assign(row.cells.begin(), row.cells.begin() + static_cast<long>(end));
        for (const auto& mark : row.marks)
            if (mark.first < end)
                out.marks.push_back(mark);
        rows_.push_back(std::move(out));
        line_cells_ = 0;
    }
    std::vector<StoredLine>& rows() { return rows_; }

private:
    size_t width_;
    std::vector<StoredLine> rows_;
    std::vector<std::pair<size_t, size_t>> positions_;
    size_t line_cells_{0};
};

// The SGR sequence that sets the pen as the parser holds it now.
std::string pen_sequence(VTermState* state) {
    auto get = [&](VTermAttr attr) {
        VTermValue v{};
        vterm_state_get_penattr(state, attr, &v);
        return v;
    };
    std::string out = "\x1b[0";
    if (get(VTERM_ATTR_BOLD).boolean)
        out += ";1";
    switch (get(VTERM_ATTR_UNDERLINE).number) {
        case 1: out += ";4"; break;
        case 2: out += ";21"; break;
        case 3: out += ";4:3"; break;
        default: break;
    }
    if (get(VTERM_ATTR_ITALIC).boolean)
        out += ";3";
    if (get(VTERM_ATTR_BLINK).boolean)
        out += ";5";
    if (get(VTERM_ATTR_REVERSE).boolean)
        out += ";7";
    if (get(VTERM_ATTR_STRIKE).boolean)
        out += ";9";
    if (int font = get(VTERM_ATTR_FONT).number; font > 0 && font < 10)
        out += ";" + std::to_string(10 + font);
    auto color = [&](VTermAttr attr, bool foreground) {
        VTermColor c = get(attr).color;
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
            return;
        const int base = foreground ? 30 : 40;
        if (VTERM_COLOR_IS_INDEXED(&c)) {
            const int i = c.indexed.idx;
            if (i < 8)
                out += ";" + std::to_string(base + i);
            else if (i < 16)
                out += ";" + std::to_string(base + 60 + i - 8);
            else
                out += ";" + std::to_string(base + 8) + ";5;" + std::to_string(i);
        } else {
            out += ";" + std::to_string(base + 8) + ";2;" + std::to_string(c.rgb.red) + ";" +
                   std::to_string(c.rgb.green) + ";" + std::to_string(c.rgb.blue);
        }
    };
    color(VTERM_ATTR_FOREGROUND, true);
    color(VTERM_ATTR_BACKGROUND, false);
    return out + "m";
}

}  // namespace

struct Term::Impl {
    VTerm* vt{nullptr};
    VTermScreen* screen{nullptr};
    // A one-row parser of its own, asked how wide it takes a character (see zero_width).
    VTerm* width_probe{nullptr};
    Term* owner{nullptr};
    History history;

    // Which of the screen's rows wrap into the next one. The parser keeps no such mark, so it is
    // followed from what the parser reports: a glyph written at the start of a row right after
    // one that filled the row above, with no cursor movement between, is the parser wrapping.
    // The mark belongs to the row's last cell: writing or erasing that cell clears it.
    std::vector<uint8_t> wraps;
    std::vector<uint8_t> primary_wraps;  // the main screen's marks while the alternate one shows
    struct Glyph {
        int row;
        int end;  // the column after it
    };
    std::optional<Glyph> last_glyph;
    int pushed_in_scroll{0};               // lines pushed to history by the scroll under way
    // While resizing, the parser reports whole areas as damaged that it only moved or padded.
    bool resizing{false};
    std::optional<bool> popped_wrap;       // a history line coming back, until it is on row 0
    bool alt_screen{false};
    // While the rows are laid out again for a new width, lines the parser pushes are dropped
    // (their text is already in the new layout), and the screen's new rows come back from
    // `reflow_rows` (the bottom one last).
    bool reflowing{false};
    std::vector<StoredLine> reflow_rows;

    static Cell convert(const VTermScreenCell& c) {
        Cell cell;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
            if (c.chars[i] == static_cast<uint32_t>(-1))
                break;
            cell.chars.push_back(static_cast<char32_t>(c.chars[i]));
        }
        cell.width = static_cast<uint8_t>(std::max<int>(c.width, 1));
        set_attributes(cell, c.attrs);
        cell.fg = color(c.fg, true);
        cell.bg = color(c.bg, false);
        return cell;
    }

    static void set_attributes(Cell& cell, const VTermScreenCellAttrs& a) {
        cell.bold = a.bold;
        cell.italic = a.italic;
        cell.inverse = a.reverse;
        cell.strike = a.strike;
        cell.blink = a.blink;
        cell.underline = static_cast<Underline>(a.underline);
        if (a.font == 0)
            return;
        const PenExtras extras = PenExtras::from_font(a.font);
        cell.dim = extras.dim;
        cell.hidden = extras.hidden;
        if (cell.underline == Underline::Single && extras.underline != ExtraUnderline::None)
            cell.underline =
                extras.underline == ExtraUnderline::Dotted ? Underline::Dotted : Underline::Dashed;
    }

    static CellColor color(const VTermColor& c, bool foreground) {
        CellColor out;
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
            return out;
        if (VTERM_COLOR_IS_INDEXED(&c)) {
            out.kind = CellColor::Kind::Indexed;
            out.index = c.indexed.idx;
        } else {
            out.kind = CellColor::Kind::Rgb;
            out.rgb = Rgb{c.rgb.red, c.rgb.green, c.rgb.blue};
        }
        return out;
    }

    static Line convert_cells(int cols, const VTermScreenCell* cells) {
        Line line;
        line.reserve(static_cast<size_t>(cols));
        bool after_wide = false;
        for (int i = 0; i < cols; ++i) {
            Cell cell = convert(cells[i]);
            if (after_wide) {
                cell.width = 0;
                cell.chars.clear();
            }
            after_wide = cells[i].width == 2;
            line.push_back(std::move(cell));
        }
        return line;
    }

    static Line unpack(const StoredLine& stored, size_t width) {
        Line line;
        line.reserve(std::max(width, stored.cells.size()));
        bool after_wide = false;
        for (const StoredCell& s : stored.cells) {
            Cell cell;
            if (after_wide) {
                cell.width = 0;
            } else {
                if (s.ch != 0 && s.ch != static_cast<uint32_t>(-1))
                    cell.chars.push_back(static_cast<char32_t>(s.ch));
                cell.width = s.bits & kWideBit ? 2 : 1;
            }
            after_wide = s.bits & kWideBit;
            VTermScreenCellAttrs attrs{};
            unpack_bits(s.bits, attrs);
            set_attributes(cell, attrs);
            cell.fg = color(s.fg, true);
            cell.bg = color(s.bg, false);
            line.push_back(std::move(cell));
        }
        for (const auto& [column, marks] : stored.marks)
            if (column < line.size() && line[column].width != 0)
                line[column].chars += marks;
        if (line.size() < width)
            line.resize(width);
        return line;
    }

    void set_wrap(int row, bool on) {
        if (row >= 0 && static_cast<size_t>(row) < wraps.size())
            wraps[static_cast<size_t>(row)] = on;
        else if (row == -1 && on && history.size() > 0)
            history.back().wraps = true;  // the wrapped row has just scrolled into history
    }

    static int damage(VTermRect rect, void* user) {
        auto& self = *static_cast<Impl*>(user);
        if (self.resizing)
            return 1;
        const int cols = self.owner->columns_;
        const int width = rect.end_col - rect.start_col;
        const bool one_glyph = rect.end_row - rect.start_row == 1 && width <= 2;
        // Most glyphs land inside a row, far from where wraps begin and end.
        if (one_glyph && rect.start_col != 0 && rect.end_col < cols - 1) {
            self.last_glyph.reset();
            return 1;
        }
        if (one_glyph && rect.start_col == 0 && self.last_glyph &&
            self.last_glyph->row == rect.start_row - 1 && self.last_glyph->end + width > cols)
            self.set_wrap(self.last_glyph->row, true);
        if (rect.end_col >= cols)
            for (int row = std::max(rect.start_row, 0);
                 row < rect.end_row && static_cast<size_t>(row) < self.wraps.size(); ++row)
                self.wraps[static_cast<size_t>(row)] = 0;
        if (one_glyph)
            self.last_glyph = Glyph{rect.start_row, rect.end_col};
        return 1;
    }

    static int moverect(VTermRect dest, VTermRect src, void* user) {
        auto& self = *static_cast<Impl*>(user);
        self.pushed_in_scroll = 0;
        const int delta = dest.start_row - src.start_row;
        const bool full_width = dest.start_col == 0 && dest.end_col >= self.owner->columns_;
        auto& w = self.wraps;
        auto in_range = [&](int row) { return row >= 0 && static_cast<size_t>(row) < w.size(); };
        if (!full_width) {
            for (int row = dest.start_row; row < dest.end_row; ++row)
                if (in_range(row))
                    w[static_cast<size_t>(row)] = 0;
            return 1;
        }
        const int rows = src.end_row - src.start_row;
        if (rows > 0 && in_range(src.start_row) && in_range(src.end_row - 1) &&
            in_range(dest.start_row) && in_range(dest.start_row + rows - 1))
            std::memmove(&w[static_cast<size_t>(dest.start_row)],
                         &w[static_cast<size_t>(src.start_row)], static_cast<size_t>(rows));
        if (self.last_glyph && self.last_glyph->row >= src.start_row &&
            self.last_glyph->row < src.end_row)
            self.last_glyph->row += delta;
        return 1;
    }

    static int movecursor(VTermPos pos, VTermPos, int, void* user) {
        auto& self = *static_cast<Impl*>(user);
        // The parser reports the cursor after each run of text; only a cursor still right after
        // the last glyph (or on it, when the glyph filled the row) can wrap from it.
        const auto& g = self.last_glyph;
        if (g && !(pos.row == g->row &&
                   (pos.col == g->end || (g->end == self.owner->columns_ && pos.col == g->end - 1))))
            self.last_glyph.reset();
        return 1;
    }

    static int sb_pushline(int cols, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Impl*>(user);
        Term& t = *self->owner;
        if (self->reflowing)
            return 1;
        const bool dropping = self->history.full();
        StoredLine& line = self->history.push();
        store_row(line, cols, cells);
        const int row = self->pushed_in_scroll++;
        line.wraps = row < static_cast<int>(self->wraps.size()) && self->wraps[static_cast<size_t>(row)];
        if (dropping)
            t.history_dropped_line();
        // Keep a scrolled-back view on the same text while output arrives.
        else if (t.display_offset_ > 0)
            ++t.display_offset_;
        t.display_offset_ = std::min(t.display_offset_, self->history.size());
        return 1;
    }

    static int sb_popline(int cols, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Impl*>(user);
        Term& t = *self->owner;
        // Rows laid out again for a new width come from their own list, and only from it.
        const bool reflowed = self->reflowing;
        if (reflowed ? self->reflow_rows.empty() : self->history.size() == 0)
            return 0;
        const StoredLine& line = reflowed ? self->reflow_rows.back() : self->history.back();
        if (!reflowed) {
            // The line popped before this one has reached row 0 by now.
            self->place_popped_wrap();
            self->popped_wrap = line.wraps;
        }
        for (int i = 0; i < cols; ++i) {
            VTermScreenCell& c = cells[i];
            c = VTermScreenCell{};
            c.width = 1;
            vterm_color_indexed(&c.fg, 7);
            c.fg.type |= VTERM_COLOR_DEFAULT_FG;
            vterm_color_indexed(&c.bg, 0);
            c.bg.type |= VTERM_COLOR_DEFAULT_BG;
            if (static_cast<size_t>(i) >= line.cells.size())
                continue;
            const StoredCell& s = line.cells[static_cast<size_t>(i)];
            c.chars[0] = s.ch == static_cast<uint32_t>(-1) ? 0 : s.ch;
            c.width = s.bits & kWideBit ? 2 : 1;
            unpack_bits(s.bits, c.attrs);
            c.fg = s.fg;
            c.bg = s.bg;
        }
        for (const auto& [column, marks] : line.marks)
            if (column < cols)
                for (size_t k = 0; k < marks.size() && k + 1 < VTERM_MAX_CHARS_PER_CELL; ++k)
                    cells[column].chars[k + 1] = marks[k];
        if (reflowed)
            self->reflow_rows.pop_back();
        else
            self->history.pop();
        t.display_offset_ = std::min(t.display_offset_, self->history.size());
        return 1;
    }

    void place_popped_wrap() {
        if (popped_wrap && !wraps.empty())
            wraps[0] = *popped_wrap;
        popped_wrap.reset();
    }

    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<Impl*>(user);
        Term& t = *self->owner;
        switch (prop) {
            case VTERM_PROP_TITLE:
                if (t.events_.title)
                    t.events_.title(val->string ? std::string(val->string) : std::string());
                break;
            case VTERM_PROP_CURSORVISIBLE:
                t.cursor_.visible = val->boolean;
                break;
            case VTERM_PROP_CURSORBLINK:
                t.cursor_.blinking = val->boolean;
                if (t.events_.cursor_changed)
                    t.events_.cursor_changed();
                break;
            case VTERM_PROP_CURSORSHAPE:
                t.cursor_.shape =
                    val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorState::Shape::Underline
                    : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorState::Shape::Bar
                                                                     : CursorState::Shape::Block;
                break;
            case VTERM_PROP_ALTSCREEN:
                self->alt_screen = val->boolean;
                // Each screen keeps its own rows, and so its own wraps.
                if (val->boolean) {
                    self->primary_wraps = self->wraps;
                    std::fill(self->wraps.begin(), self->wraps.end(), 0);
                } else if (self->primary_wraps.size() == self->wraps.size()) {
                    self->wraps = self->primary_wraps;
                } else {
                    std::fill(self->wraps.begin(), self->wraps.end(), 0);
                }
                self->last_glyph.reset();
                break;
            default:
                break;
        }
        return 1;
    }

    static int bell(void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->owner->events_.bell)
            self->owner->events_.bell();
        return 1;
    }

    static void output(const char* s, size_t len, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->owner->events_.pty_write)
            self->owner->events_.pty_write(std::string(s, len));
    }
};

namespace {

bool is_separator(const Cell& cell) {
    if (cell.width == 0)
        return false;  // the right half of a wide character belongs to it
    if (cell.chars.empty())
        return true;  // a blank cell reads as a space
    return kWordSeparators.find(cell.chars.front()) != std::u32string_view::npos;
}

// Appends cells [from, to) of a row; a blank cell reads as a space.
void append_cells(std::string& out, const Line& line, size_t from, size_t to) {
    for (size_t i = from; i < std::min(to, line.size()); ++i) {
        const Cell& c = line[i];
        if (c.width == 0)
            continue;
        if (c.chars.empty())
            out += ' ';
        for (char32_t ch : c.chars)
            utf8::append(out, ch);
    }
}

// Where a row's text ends: a row that wraps keeps its blanks, except cells never written (left at
// the end when a wide character did not fit); any other row drops its trailing blanks.
size_t text_end(const Line& line, bool wraps) {
    size_t end = line.size();
    if (wraps) {
        while (end > 0 && line[end - 1].chars.empty() && line[end - 1].width != 0)
            --end;
        return end;
    }
    while (end > 0 && (line[end - 1].chars.empty() || line[end - 1].chars == U" " ||
                       line[end - 1].width == 0))
        --end;
    return end;
}

}  // namespace

Term::Term(uint16_t columns, uint16_t lines, TermEvents events)
    : impl_(std::make_unique<Impl>()),
      events_(std::move(events)),
      scanner_(ModeScanner::Sink{[this](ColorQuery q) {
                                     pending_.push_back({Pending::Kind::ColorQuery, std::move(q),
                                                         {},
                                                         {}});
                                 },
                                 [this](TextAreaQuery q) {
                                     pending_.push_back({Pending::Kind::TextAreaQuery, {}, q, {}});
                                 },
                                 [this](std::string reply) {
                                     pending_.push_back(
                                         {Pending::Kind::Reply, {}, {}, std::move(reply)});
                                 },
                                 [this](std::string bytes) {
                                     pending_.push_back(
                                         {Pending::Kind::Inject, {}, {}, std::move(bytes)});
                                 }}),
      columns_(std::max<uint16_t>(columns, 1)),
      lines_(std::max<uint16_t>(lines, 1)) {
    static const VTermScreenCallbacks callbacks = {
        &Impl::damage,       //
        &Impl::moverect,     //
        &Impl::movecursor,   //
        &Impl::settermprop,  //
        &Impl::bell,         //
        nullptr,             // resize
        &Impl::sb_pushline,  //
        &Impl::sb_popline,   //
    };
    impl_->owner = this;
    impl_->wraps.assign(lines_, 0);
    impl_->vt = vterm_new(lines_, columns_);
    vterm_set_utf8(impl_->vt, 1);
    impl_->screen = vterm_obtain_screen(impl_->vt);
    vterm_screen_set_callbacks(impl_->screen, &callbacks, impl_.get());
    vterm_screen_enable_altscreen(impl_->screen, 1);
    vterm_output_set_callback(impl_->vt, &Impl::output, impl_.get());
    vterm_screen_reset(impl_->screen, 1);
    // The parser answers a repeat request (CSI b) by repeating the last character printed, and
    // with none printed yet it never returns. One space printed now gives it one; a second reset
    // clears it from the screen and keeps it as the last character.
    vterm_input_write(impl_->vt, " \r", 2);
    vterm_screen_reset(impl_->screen, 1);
}

Term::~Term() {
    if (impl_->vt)
        vterm_free(impl_->vt);
    if (impl_->width_probe)
        vterm_free(impl_->width_probe);
}

bool Term::zero_width(std::string_view character) {
    Impl& im = *impl_;
    if (!im.width_probe) {
        im.width_probe = vterm_new(1, 8);
        vterm_set_utf8(im.width_probe, 1);
        vterm_state_reset(vterm_obtain_state(im.width_probe), 1);
    }
    const std::string line = "\r" + std::string(character);
    vterm_input_write(im.width_probe, line.data(), line.size());
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(im.width_probe), &pos);
    return pos.col == 0;
}

// Longer sequences are garbage or an argument list the parser cuts anyway.
constexpr size_t kMaxHeldSequence = 64;

void Term::note_printed(std::string_view character) {
    if (!last_printed_)
        lone_mark_.assign(character);
    else if (!lone_mark_.empty() && !zero_width(character))
        lone_mark_.clear();
    note_in_run(character);
    last_printed_ = true;
}

void Term::note_in_run(std::string_view character) {
    constexpr size_t kKept = 64;
    if (!last_printed_)
        printed_run_.clear();
    printed_run_ += character;
    if (printed_run_.size() > kKept) {
        size_t cut = printed_run_.size() - kKept;
        while (cut < printed_run_.size() && (static_cast<unsigned char>(printed_run_[cut]) & 0xC0) == 0x80)
            ++cut;
        printed_run_.erase(0, cut);
    }
}

// The last glyph printed: its base and the marks after it; empty when none is known.
std::string Term::last_glyph() {
    if (printed_run_.empty())
        return {};
    std::vector<std::string_view> characters;
    std::string_view run = printed_run_;
    for (size_t i = 0; i < run.size();) {
        size_t end = i + 1;
        while (end < run.size() && (static_cast<unsigned char>(run[end]) & 0xC0) == 0x80)
            ++end;
        characters.push_back(run.substr(i, end - i));
        i = end;
    }
    size_t base = characters.size();
    while (base > 0 && zero_width(characters[base - 1]))
        --base;
    if (base == 0)
        return {};
    std::string glyph;
    for (size_t i = base - 1; i < characters.size(); ++i)
        glyph += characters[i];
    return glyph;
}

// The parser's own repeat breaks rows of wide characters and never ends on a character with a
// mark at the right edge, so a repeat of a known glyph is written out here, as that many copies:
// no more than fill the screen once, as more would only scroll the same rows past.
void Term::repeat(const std::string& glyph) {
    long count = 0;
    std::string_view arguments = std::string_view(sequence_held_).substr(std::min<size_t>(2, sequence_held_.size()));
    for (char d : arguments) {
        if (d < '0' || d > '9')
            break;
        count = std::min<long>(count * 10 + (d - '0'), 1L << 30);
    }
    if (sequence_held_.size() > kMaxHeldSequence)
        count = 1L << 30;
    const long limit = (static_cast<long>(lines_) + 1) * columns_;
    for (long i = std::clamp<long>(count, 1, limit); i > 0; --i)
        parser_input_ += glyph;
}

void Term::raise(const Pending& p) {
    switch (p.kind) {
        case Pending::Kind::ColorQuery:
            if (events_.color_query)
                events_.color_query(p.color);
            break;
        case Pending::Kind::TextAreaQuery:
            if (events_.text_area_query)
                events_.text_area_query(p.area);
            break;
        case Pending::Kind::Reply:
            if (events_.pty_write)
                events_.pty_write(p.bytes);
            break;
        case Pending::Kind::Inject:
            vterm_input_write(impl_->vt, p.bytes.data(), p.bytes.size());
            break;
    }
}

void Term::copy_text_for_parser(std::string_view bytes, size_t& i, bool in_string) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    while (i < bytes.size()) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        if (utf8_needed_ > 0) {
            if ((u & 0xC0) == 0x80) {
                utf8_held_.push_back(bytes[i++]);
                if (--utf8_needed_ == 0) {
                    const bool c1_control = static_cast<unsigned char>(utf8_held_[0]) == 0xC2 && u < 0xA0;
                    if (!c1_control) {
                        if (!in_string)
                            note_printed(utf8_held_);
                        parser_input_ += utf8_held_;
                    }
                    utf8_held_.clear();
                }
                continue;
            }
            utf8_held_.clear();
            utf8_needed_ = 0;
            parser_input_ += kReplacement;
            if (!in_string)
                note_printed_replacement();
        }
        if (u >= 0xC2 && u <= 0xF4) {
            utf8_needed_ = u < 0xE0 ? 1 : u < 0xF0 ? 2 : 3;
            utf8_held_.assign(1, bytes[i++]);
            continue;
        }
        if (u >= 0x80) {  // a continuation on its own, or a byte that never starts one
            parser_input_ += kReplacement;
            if (!in_string)
                note_printed_replacement();
            ++i;
            continue;
        }
        if (u == 0x1b) {
            // An escape ends a string too, and the sequence it starts acts at once: a cursor a
            // shrink left off the screen is put back between them, the string ended by a BEL.
            if (in_string && settle_pending_) {
                parser_input_.push_back('\x07');
                check_cursor_here();
            }
            ++i;
            last_printed_ = false;
            begin_sequence();
            return;
        }
        // A string (a title, a device control) ends at BEL, CAN or SUB as well as at an escape.
        auto ends_string = [in_string](char b) { return in_string && (b == '\x07' || b == '\x18' || b == '\x1a'); };
        if (ends_string(bytes[i])) {
            parser_input_.push_back(bytes[i++]);
            parser_state_ = ParserInputState::Ground;
            return;
        }
        // The common run: everything up to the next escape or byte of a multi-byte sequence.
        size_t end = i + 1;
        while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80 && bytes[end] != '\x1b' &&
               !ends_string(bytes[end]))
            ++end;
        parser_input_.append(bytes.data() + i, end - i);
        if (!in_string) {
            auto printable = [](char b) { return b >= 0x20 && b != 0x7f; };
            for (size_t k = end; k > i; --k)
                if (printable(bytes[k - 1])) {
                    lone_mark_.clear();
                    printed_run_.assign(1, bytes[k - 1]);
                    break;
                }
            last_printed_ = printable(bytes[end - 1]);
        }
        i = end;
    }
}

void Term::begin_sequence() {
    parser_input_.push_back('\x1b');
    parser_state_ = ParserInputState::Escape;
    parser_intermediate_ = false;
    discarding_ = false;
    sequence_held_.assign(1, '\x1b');
}

void Term::check_cursor_here() {
    cursor_checks_.push_back(parser_input_.size());
    settle_pending_ = false;
}

void Term::copy_for_parser(std::string_view bytes) {
    constexpr int kMaxSeparators = 15;
    parser_input_.clear();
    cursor_checks_.clear();
    size_t i = 0;
    while (i < bytes.size()) {
        if (parser_state_ == ParserInputState::Ground) {
            copy_text_for_parser(bytes, i, false);
            continue;
        }
        if (parser_state_ == ParserInputState::String) {
            copy_text_for_parser(bytes, i, true);
            if (parser_state_ == ParserInputState::Ground && settle_pending_)
                check_cursor_here();
            continue;
        }
        char c = bytes[i++];
        const auto u = static_cast<unsigned char>(c);
        // Inside a sequence the parser skips DEL and bytes above ASCII in some places and ends
        // the sequence on them in others; it never sees them, so that where it is stays known.
        if (u >= 0x7f)
            continue;
        if (c == '\x1b') {
            begin_sequence();
            continue;
        }
        bool restores_cursor = false;
        if (parser_state_ == ParserInputState::Escape) {
            // The parser begins a control sequence or a string after intermediates too.
            if (c == '[') {
                parser_state_ = ParserInputState::Arguments;
                parser_separators_ = 0;
                parser_private_ = false;
                parser_intermediate_ = false;
            } else if (u == 0x18 || u == 0x1a) {
                parser_state_ = ParserInputState::Ground;
            } else if (u >= 0x20 && u <= 0x2f) {
                parser_intermediate_ = true;  // e.g. a character set's designation
            } else if (c == ']' || c == 'P') {
                parser_state_ = ParserInputState::String;
            } else if (u > 0x2f) {
                parser_state_ = ParserInputState::Ground;
                restores_cursor = c == '8' && !parser_intermediate_;
            }
            // Other control characters act at once and the sequence goes on.
        } else if (c == ';' || c == ':') {
            if (++parser_separators_ > kMaxSeparators)
                continue;
        } else if (c == '?') {
            parser_private_ = true;
        } else if (u >= 0x20 && u <= 0x2f) {
            parser_intermediate_ = true;
        } else if ((u >= 0x40 && u <= 0x7e) || u == 0x18 || u == 0x1a) {
            parser_state_ = ParserInputState::Ground;  // the final byte, or a cancel
            // The parser repeats a lone zero-width mark forever: such a repeat becomes a
            // sequence it ignores.
            if (c == 'b' && !parser_private_ && !parser_intermediate_ && !discarding_) {
                if (!lone_mark_.empty() && zero_width(lone_mark_)) {
                    c = '~';
                } else if (std::string glyph = last_glyph(); !glyph.empty()) {
                    parser_input_.push_back('~');
                    repeat(glyph);
                    last_printed_ = true;
                    continue;
                }
            }
            // Leaving the alternate screen restores the cursor saved on entering it.
            restores_cursor = parser_private_ && c == 'l';
        }
        // Control characters inside a sequence act at once; the rest is kept until the sequence
        // ends, to begin it again after a resize (see keep_cursor_on_screen).
        if (u >= 0x20 && sequence_held_.size() <= kMaxHeldSequence)
            sequence_held_.push_back(c);
        if (discarding_ && u >= 0x20)
            continue;
        parser_input_.push_back(c);
        if (parser_state_ == ParserInputState::Ground && restores_cursor && saved_cursor_may_be_off_)
            check_cursor_here();
    }
}

void Term::write_parser_input(size_t from, size_t to) {
    // The parser reads on to a NUL: one stands at the end of the piece while it is written.
    const char kept = parser_input_[to];
    parser_input_[to] = '\0';
    vterm_input_write(impl_->vt, parser_input_.data() + from, to - from);
    parser_input_[to] = kept;
}

void Term::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        size_t taken = scanner_.feed(bytes);
        copy_for_parser(bytes.substr(0, taken));
        size_t written = 0;
        for (size_t check : cursor_checks_) {
            write_parser_input(written, check);
            written = check;
            settle_cursor();
        }
        write_parser_input(written, parser_input_.size());
        if (settle_pending_)
            keep_cursor_on_screen();
        for (const auto& p : pending_)
            raise(p);
        pending_.clear();
        bytes.remove_prefix(taken);
    }
}

void Term::print_plain(std::u32string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (char32_t c : text) {
        if (c == U'\t')
            bytes += '\t';
        else if (c == U'\n')
            bytes += "\n\r";
        else if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c <= 0x10FFFF &&
                 !(c >= 0xD800 && c <= 0xDFFF))
            utf8::append(bytes, c);
    }
    vterm_input_write(impl_->vt, bytes.data(), bytes.size());
}

void Term::resize(uint16_t columns, uint16_t lines) {
    columns = std::max<uint16_t>(columns, 1);
    lines = std::max<uint16_t>(lines, 1);
    if (columns == columns_ && lines == lines_)
        return;
    if (columns < columns_ || lines < lines_)
        saved_cursor_may_be_off_ = true;
    if (lines < lines_)
        region_reset_pending_ = true;
    // What we hand the parser while resizing stands between the last character and the next: a
    // mark arriving now has nothing to join.
    last_printed_ = false;
    // Text on the main screen is laid out again for another width. The alternate screen's
    // programs draw themselves again; a sequence cut between reads must not be split by the
    // rows being put back.
    if (columns != columns_ && !impl_->alt_screen && parser_state_ == ParserInputState::Ground) {
        reflow(columns, lines);
        keep_cursor_on_screen();
        return;
    }
    auto& wraps = impl_->wraps;
    // The parser moves rows within the larger of the two heights while it resizes.
    wraps.resize(std::max(lines, lines_), 0);
    impl_->last_glyph.reset();
    impl_->pushed_in_scroll = 0;
    const bool same_width = columns == columns_;
    columns_ = columns;
    lines_ = lines;
    impl_->resizing = true;
    vterm_set_size(impl_->vt, lines, columns);
    impl_->resizing = false;
    impl_->place_popped_wrap();
    keep_cursor_on_screen();
    wraps.resize(lines_, 0);
    // Rows are cut or padded, not rewrapped: a wrap at the old width means nothing at the new.
    auto& primary = impl_->primary_wraps;
    primary.resize(lines_, 0);
    if (!same_width) {
        std::fill(wraps.begin(), wraps.end(), 0);
        std::fill(primary.begin(), primary.end(), 0);
    }
    impl_->last_glyph.reset();
    display_offset_ = std::min(display_offset_, history_size());
    if (selection_) {
        int last = columns_ - 1;
        selection_->start.column = std::min(selection_->start.column, last);
        selection_->end.column = std::min(selection_->end.column, last);
    }
}

// When the screen loses rows, the parser pushes rows from the top into the history down to the
// last one with text, and moves the cursor up with them even past the top: the next characters
// would then be written nowhere, and an erase outside the screen's rows. It also keeps the scroll
// region's top, and scrolling a region that starts below the last row moves a negative number of
// cells. So after a shrink the whole screen is the region again, as programs expect after a
// resize, and the cursor goes to the nearest row, as the parser's own bounds would put it at its
// next control sequence. That takes a control sequence of our own: an unfinished one of the
// program's is cancelled and begun again after it (or, when too long to keep, left out); a string
// is left to end first.
void Term::keep_cursor_on_screen() {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    settle_pending_ = false;
    if (pos.row >= 0 && pos.row < lines_ && pos.col < columns_ && !region_reset_pending_)
        return;
    switch (parser_state_) {
        case ParserInputState::Ground:
            settle_cursor();
            break;
        case ParserInputState::String:
            settle_pending_ = true;
            break;
        case ParserInputState::Escape:
        case ParserInputState::Arguments:
            vterm_input_write(impl_->vt, "\x18", 1);
            settle_cursor();
            if (sequence_held_.size() <= kMaxHeldSequence && !discarding_)
                vterm_input_write(impl_->vt, sequence_held_.data(), sequence_held_.size());
            else
                discarding_ = true;
            break;
    }
}

void Term::settle_cursor() {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    std::string seq;
    if (region_reset_pending_) {
        seq = "\x1b[r";  // which also moves the cursor home
        region_reset_pending_ = false;
    } else if (pos.row >= 0 && pos.row < lines_ && pos.col < columns_) {
        return;
    }
    seq += "\x1b[" + std::to_string(std::clamp(pos.row, 0, lines_ - 1) + 1) + ";" +
           std::to_string(std::clamp(pos.col, 0, columns_ - 1) + 1) + "H";
    vterm_input_write(impl_->vt, seq.data(), seq.size());
}

void Term::reflow(uint16_t columns, uint16_t lines) {
    Impl& im = *impl_;
    im.place_popped_wrap();
    const CursorState cursor = this->cursor();

    // The screen's rows down to the cursor or the last one with text, whichever is lower.
    std::vector<StoredLine> screen(lines_);
    std::vector<VTermScreenCell> cells(columns_);
    int last_row = cursor.line;
    for (int row = 0; row < lines_; ++row) {
        for (int col = 0; col < columns_; ++col)
            vterm_screen_get_cell(im.screen, VTermPos{row, col}, &cells[static_cast<size_t>(col)]);
        store_row(screen[static_cast<size_t>(row)], columns_, cells.data());
        screen[static_cast<size_t>(row)].wraps =
            static_cast<size_t>(row) < im.wraps.size() && im.wraps[static_cast<size_t>(row)];
        if (!screen[static_cast<size_t>(row)].cells.empty())
            last_row = std::max(last_row, row);
    }

    // Every line of text, history first, cut again at the new width.
    Rewrapper wrap(columns);
    bool in_line = false;
    std::pair<size_t, size_t> new_cursor{0, 0};
    auto add = [&](const StoredLine& row, std::optional<int> cursor_column) {
        if (!in_line)
            wrap.begin_line();
        const size_t first = wrap.add(row);
        in_line = row.wraps;
        if (cursor_column)
            new_cursor = wrap.position(first + static_cast<size_t>(*cursor_column));
    };
    for (size_t i = 0; i < im.history.size(); ++i)
        add(im.history.at(i), std::nullopt);
    screen[static_cast<size_t>(last_row)].wraps = false;
    // The line the cursor is on keeps its rows. A shell redraws its prompt and input after a
    // resize by going up as many rows as that line took at the old width, clearing them, and
    // writing it again from there: had the line been laid out again, it would start above or below
    // where the shell goes, and the redrawn prompt would land beside pieces of the old one.
    int cursor_first = cursor.line;
    while (cursor_first > 0 && screen[static_cast<size_t>(cursor_first - 1)].wraps)
        --cursor_first;
    int cursor_last = cursor.line;
    while (cursor_last < last_row && screen[static_cast<size_t>(cursor_last)].wraps)
        ++cursor_last;
    for (int row = 0; row <= last_row; ++row) {
        const StoredLine& r = screen[static_cast<size_t>(row)];
        if (row < cursor_first || row > cursor_last) {
            add(r, std::nullopt);
            continue;
        }
        wrap.add_as_is(r);
        in_line = false;
        if (row == cursor.line)
            new_cursor = {wrap.rows().size() - 1,
                          std::min<size_t>(static_cast<size_t>(cursor.column), columns - 1u)};
    }
    std::vector<StoredLine>& rows = wrap.rows();

    // The new screen ends at the text's last row, or starts at the cursor's row when the text
    // below the cursor would push it off the top; the rows above go to the history.
    const size_t end = rows.size();
    size_t top = end > lines ? end - lines : 0;
    top = std::min(top, new_cursor.first);
    rows.resize(std::min<size_t>(end, top + lines));
    rows.back().wraps = false;

    // The parser keeps its modes and pen. It is brought down to one row, which is blanked, then
    // grown back one taller than the new height: the screen's new rows come back above the blank
    // one, which is cut off once the cursor is in its place.
    im.reflowing = true;
    im.resizing = true;
    vterm_set_size(im.vt, 1, columns);
    std::string blank = "\x1b[m\x1b[2K" + pen_sequence(vterm_obtain_state(im.vt));
    vterm_input_write(im.vt, blank.data(), blank.size());
    im.history.clear();
    for (size_t i = 0; i < top; ++i) {
        if (im.history.full())
            history_dropped_line();
        im.history.push() = std::move(rows[i]);
    }
    // Every row of the new screen is handed back as the parser grows: at most `lines`.
    im.reflow_rows.assign(std::make_move_iterator(rows.begin() + static_cast<long>(top)),
                          std::make_move_iterator(rows.end()));
    std::vector<bool> screen_wraps;
    for (const StoredLine& row : im.reflow_rows)
        screen_wraps.push_back(row.wraps);
    columns_ = columns;
    lines_ = static_cast<uint16_t>(lines + 1);
    vterm_set_size(im.vt, lines + 1, columns);
    const std::string place = "\x1b[" + std::to_string(new_cursor.first - top + 1) + ";" +
                              std::to_string(new_cursor.second + 1) + "H";
    vterm_input_write(im.vt, place.data(), place.size());
    lines_ = lines;
    im.reflowing = false;
    im.reflow_rows.clear();
    vterm_set_size(im.vt, lines, columns);
    im.resizing = false;

    // Each row of the screen takes the wrap mark of the row it shows.
    im.popped_wrap.reset();
    im.wraps.assign(lines, 0);
    for (size_t i = 0; i < screen_wraps.size() && i < lines; ++i)
        im.wraps[i] = screen_wraps[i];
    im.primary_wraps.assign(lines, 0);
    im.last_glyph.reset();
    im.pushed_in_scroll = 0;
    display_offset_ = std::min(display_offset_, history_size());
    // Cells of the old layout mean other text now.
    selection_.reset();
}

size_t Term::history_size() const {
    return impl_->history.size();
}

Line Term::history_line(size_t index) const {
    if (index >= impl_->history.size())
        return {};
    return Impl::unpack(impl_->history.at(index), columns_);
}

Line Term::screen_line(int row) const {
    std::vector<VTermScreenCell> cells(columns_);
    for (int col = 0; col < columns_; ++col)
        vterm_screen_get_cell(impl_->screen, VTermPos{row, col}, &cells[static_cast<size_t>(col)]);
    return Impl::convert_cells(columns_, cells.data());
}

bool Term::line_wraps(long line) const {
    long index = static_cast<long>(history_size()) + line;
    if (index < 0 || index >= static_cast<long>(total_lines()))
        return false;
    if (line < 0)
        return impl_->history.at(static_cast<size_t>(index)).wraps;
    return static_cast<size_t>(line) < impl_->wraps.size() &&
           impl_->wraps[static_cast<size_t>(line)];
}

Line Term::viewport_line(int row) const {
    return grid_line(static_cast<long>(row) - static_cast<long>(display_offset_));
}

void Term::scroll_display(long delta) {
    long next = static_cast<long>(display_offset_) + delta;
    next = std::clamp<long>(next, 0, static_cast<long>(history_size()));
    display_offset_ = static_cast<size_t>(next);
}

CursorState Term::cursor() const {
    CursorState c = cursor_;
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    // Off the screen only until an unfinished string ends (see keep_cursor_on_screen).
    c.line = std::clamp(pos.row, 0, lines_ - 1);
    c.column = pos.col;
    return c;
}

uint64_t Term::absolute_line(long grid) const {
    long index = static_cast<long>(history_size()) + grid;
    return dropped_lines_ + static_cast<uint64_t>(std::max<long>(index, 0));
}

long Term::grid_line_of(uint64_t absolute) const {
    return static_cast<long>(absolute - dropped_lines_) - static_cast<long>(history_size());
}

void Term::history_dropped_line() {
    ++dropped_lines_;
    if (!selection_)
        return;
    auto& s = *selection_;
    // The selection's ends are ordered only when its range is built; either may be the older.
    auto& first = s.start.line <= s.end.line ? s.start : s.end;
    auto& last = s.start.line <= s.end.line ? s.end : s.start;
    if (last.line < dropped_lines_) {
        selection_.reset();
    } else if (first.line < dropped_lines_) {
        first = Anchor{dropped_lines_, 0, Side::Left};
    }
}

Line Term::grid_line(long line) const {
    long index = static_cast<long>(history_size()) + line;
    if (index < 0 || index >= static_cast<long>(total_lines()))
        return {};
    if (line < 0)
        return history_line(static_cast<size_t>(index));
    return screen_line(static_cast<int>(line));
}

void Term::start_selection(SelectionKind kind, GridPoint point, Side side) {
    Anchor a{absolute_line(point.line), std::clamp<int>(point.column, 0, columns_ - 1), side};
    selection_ = Selection{kind, a, a};
}

void Term::update_selection(GridPoint point, Side side) {
    if (!selection_)
        return;
    selection_->end =
        Anchor{absolute_line(point.line), std::clamp<int>(point.column, 0, columns_ - 1), side};
}

std::optional<SelectionRange> Term::selection_range() const {
    if (!selection_)
        return std::nullopt;
    Anchor a = selection_->start;
    Anchor b = selection_->end;
    auto key = [](const Anchor& x) { return std::tuple(x.line, x.column, x.side); };
    if (key(b) < key(a))
        std::swap(a, b);
    GridPoint start{grid_line_of(a.line), a.column};
    GridPoint end{grid_line_of(b.line), b.column};
    const int last = columns_ - 1;
    const long first_line = -static_cast<long>(history_size());
    const long last_line = static_cast<long>(lines_) - 1;
    switch (selection_->kind) {
        case SelectionKind::Simple: {
            // Both ends in the same half of one cell, or on the facing halves of two
            // neighbours: nothing lies between them.
            if (a.line == b.line && a.column == b.column && a.side == b.side)
                return std::nullopt;
            if (a.line == b.line && a.side == Side::Right && b.side == Side::Left &&
                a.column + 1 == b.column)
                return std::nullopt;
            if (start == end)
                return SelectionRange{start, end};
            if (b.side == Side::Left) {
                if (end.column == 0) {
                    end = {end.line - 1, last};
                } else {
                    --end.column;
                }
            }
            if (a.side == Side::Right) {
                if (start.column == last) {
                    start = {start.line + 1, 0};
                } else {
                    ++start.column;
                }
            }
            if (end < start)
                return std::nullopt;
            return SelectionRange{start, end};
        }
        case SelectionKind::Semantic: {
            // A word runs on across a wrap.
            Line first = grid_line(start.line);
            auto word_at = [](const Line& l, int column) {
                return static_cast<size_t>(column) < l.size() && !is_separator(l[column]);
            };
            if (word_at(first, start.column)) {
                for (;;) {
                    while (start.column > 0 && word_at(first, start.column - 1))
                        --start.column;
                    if (start.column > 0 || start.line <= first_line || !line_wraps(start.line - 1))
                        break;
                    Line above = grid_line(start.line - 1);
                    if (!word_at(above, last))
                        break;
                    first = std::move(above);
                    start = {start.line - 1, last};
                }
            }
            Line second = grid_line(end.line);
            if (word_at(second, end.column)) {
                for (;;) {
                    while (end.column < last && word_at(second, end.column + 1))
                        ++end.column;
                    if (end.column < last || end.line >= last_line || !line_wraps(end.line))
                        break;
                    Line below = grid_line(end.line + 1);
                    if (!word_at(below, 0))
                        break;
                    second = std::move(below);
                    end = {end.line + 1, 0};
                }
            }
            // A wide character selected by its left half takes its right half along.
            if (static_cast<size_t>(end.column) < second.size() && second[end.column].width == 2 &&
                end.column < last)
                ++end.column;
            return SelectionRange{start, end};
        }
        case SelectionKind::Lines:
            // Whole lines of text: the rows a wrapped line spans go together.
            while (start.line > first_line && line_wraps(start.line - 1))
                --start.line;
            while (end.line < last_line && line_wraps(end.line))
                ++end.line;
            return SelectionRange{{start.line, 0}, {end.line, last}};
    }
    return std::nullopt;
}

std::string Term::selection_text() const {
    auto range = selection_range();
    if (!range)
        return {};
    std::string out;
    for (long l = range->start.line; l <= range->end.line; ++l) {
        Line line = grid_line(l);
        const bool runs_on = l < range->end.line && line_wraps(l);
        size_t from = l == range->start.line ? static_cast<size_t>(range->start.column) : 0;
        size_t to = l == range->end.line ? static_cast<size_t>(range->end.column) + 1 : line.size();
        to = std::min(to, text_end(line, runs_on));
        if (from < to)
            append_cells(out, line, from, to);
        if (!runs_on && l < range->end.line)
            out += '\n';
    }
    if (selection_->kind == SelectionKind::Lines)
        out += '\n';
    return out;
}

std::string line_text(const Line& line) {
    std::string out;
    append_cells(out, line, 0, text_end(line, false));
    return out;
}

std::string Term::text() const {
    return lines_text(0, total_lines());
}

std::string Term::lines_text(size_t first, size_t last) const {
    std::string out;
    last = std::min(last, total_lines());
    const long history = static_cast<long>(history_size());
    for (size_t i = first; i < last; ++i) {
        const long grid = static_cast<long>(i) - history;
        Line line = grid_line(grid);
        const bool runs_on = i + 1 < last && line_wraps(grid);
        append_cells(out, line, 0, text_end(line, runs_on));
        if (!runs_on && i + 1 < last)
            out += '\n';
    }
    return out;
}

}  // namespace zephrin::terminal_core
