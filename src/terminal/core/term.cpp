#include "terminal/core/term.h"

#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>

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

void unpack_bits(uint32_t bits, VTermScreenCellAttrs& a) {
    bits &= kAttributeBits;
    std::memcpy(&a, &bits, sizeof bits);
}

// Fills `n` cells with `c` as two words a cell: the cell's colours leave bytes the compiler
// will not merge, and a cell-by-cell copy of the struct costs more than the line the row then
// receives.
void fill_cells(StoredCell* cells, size_t n, const StoredCell& c) {
    static_assert(sizeof(StoredCell) == 2 * sizeof(uint64_t));
    uint64_t words[2];
    std::memcpy(words, &c, sizeof words);
    auto* out = reinterpret_cast<unsigned char*>(cells);
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(out + i * sizeof(StoredCell), &words[0], sizeof(uint64_t));
        std::memcpy(out + i * sizeof(StoredCell) + sizeof(uint64_t), &words[1], sizeof(uint64_t));
    }
}

bool same_cell(const StoredCell& a, const StoredCell& b) {
    // Bytes a colour leaves unused may differ between equal cells; that only costs a full fill.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

constexpr uint16_t kAllUsed = UINT16_MAX;

// Where an attribute lies in the packed bits, as the library's own field layout puts it.
struct AttrField {
    uint32_t mask;
    int shift;
};
template <typename Set>
AttrField attr_field(Set set) {
    VTermScreenCellAttrs a{};
    set(a);
    uint32_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    return {bits & kAttributeBits, bits ? __builtin_ctz(bits) : 0};
}
const AttrField kBoldField = attr_field([](VTermScreenCellAttrs& a) { a.bold = 1; });
const AttrField kUnderlineField = attr_field([](VTermScreenCellAttrs& a) { a.underline = 3; });
const AttrField kItalicField = attr_field([](VTermScreenCellAttrs& a) { a.italic = 1; });
const AttrField kBlinkField = attr_field([](VTermScreenCellAttrs& a) { a.blink = 1; });
const AttrField kReverseField = attr_field([](VTermScreenCellAttrs& a) { a.reverse = 1; });
const AttrField kStrikeField = attr_field([](VTermScreenCellAttrs& a) { a.strike = 1; });
const AttrField kFontField = attr_field([](VTermScreenCellAttrs& a) { a.font = 15; });

struct StoredLine {
    // Up to the last cell that shows anything: never-written blanks at the end are left out.
    std::vector<StoredCell> cells;
    // Zero-width characters that follow a cell's base character, by column (rare).
    std::vector<std::pair<uint16_t, std::u32string>> marks;
    bool wraps{false};
    // On the screen, the cells from `used` on are all still `fill`, the blank the row was cleared
    // with: most output covers part of a row, so clearing it again and copying it into the
    // history touch that part only. kAllUsed where nobody keeps count.
    uint16_t used{kAllUsed};
    StoredCell fill{};
    size_t used_cells() const { return std::min<size_t>(used, cells.size()); }
    void mark_used(size_t end) {
        if (end > used)
            used = static_cast<uint16_t>(std::min<size_t>(end, kAllUsed));
    }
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

constexpr uint32_t kSpacer = static_cast<uint32_t>(-1);
// A cell the selective erase leaves alone (DECSCA); outside the attribute bits.
constexpr uint32_t kProtectedBit = 1u << 17;

bool never_written(const StoredCell& c) {
    if (c.ch != 0 || !VTERM_COLOR_IS_DEFAULT_BG(&c.bg))
        return false;
    VTermScreenCellAttrs a{};
    unpack_bits(c.bits, a);
    return !a.reverse && !a.underline && !a.strike;
}

// Copies a screen row into a history slot, up to the last cell that shows anything. The slot's
// storage is reused, so a full history takes lines without allocating.
void store_row(StoredLine& slot, const StoredLine& row) {
    size_t end = never_written(row.fill) ? row.used_cells() : row.cells.size();
    while (end > 0 && never_written(row.cells[end - 1]))
        --end;
    slot.cells.assign(row.cells.begin(), row.cells.begin() + static_cast<long>(end));
    slot.marks.clear();
    for (const auto& mark : row.marks)
        if (mark.first < end)
            slot.marks.push_back(mark);
    slot.wraps = row.wraps;
}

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

}  // namespace

// The screen's grid is kept here, on top of the parser's state machine: the state reports each
// glyph, erase and scroll, and rows scroll by turning a ring instead of moving every cell of the
// screen, so a busy program's output costs about as much per line as the line itself.
struct Term::Impl {
    VTerm* vt{nullptr};
    VTermState* state{nullptr};
    // A one-row parser of its own, asked how wide it takes a character (see zero_width).
    VTerm* width_probe{nullptr};
    Term* owner{nullptr};
    History history;

    // A screen's rows as a ring: row 0 is `rows[top]`. Each row holds exactly `columns` cells and
    // its own wrap mark, so the mark travels with the row.
    struct Buffer {
        std::vector<StoredLine> rows;
        size_t top{0};
        // Every glyph looks its row up: no division on that road.
        size_t index(int r) const {
            const size_t i = top + static_cast<size_t>(r);
            return i < rows.size() ? i : i % rows.size();
        }
        StoredLine& row(int r) { return rows[index(r)]; }
        const StoredLine& row(int r) const { return rows[index(r)]; }
        int height() const { return static_cast<int>(rows.size()); }
        // The rows in order from row 0, the ring straightened.
        void straighten() {
            std::rotate(rows.begin(), rows.begin() + static_cast<long>(top), rows.end());
            top = 0;
        }
    };
    Buffer primary, alternate;
    bool alt_screen{false};
    Buffer& screen() { return alt_screen ? alternate : primary; }
    const Buffer& screen() const { return alt_screen ? alternate : primary; }

    // The pen as the parser last set it.
    // The cell a glyph is written with, its character left out.
    StoredCell pen{};

    // Whether a row wraps into the next is not reported by the parser: it is followed from the
    // glyphs. A glyph written at the start of a row right after one that filled the row above,
    // with no cursor movement between, is the parser wrapping. Writing or erasing a row's last
    // cell clears its mark.
    struct Glyph {
        int row;
        int end;  // the column after it
    };
    std::optional<Glyph> last_glyph;
    // While the rows are laid out again for a new width, the grid is filled from the new layout
    // rather than resized.
    bool reflowing{false};

    StoredCell blank() const { return StoredCell{0, 0, pen.fg, pen.bg}; }
    static StoredCell default_blank() {
        StoredCell c{0, 0, {}, {}};
        vterm_color_indexed(&c.fg, 7);
        c.fg.type |= VTERM_COLOR_DEFAULT_FG;
        vterm_color_indexed(&c.bg, 0);
        c.bg.type |= VTERM_COLOR_DEFAULT_BG;
        return c;
    }
    // Rows scrolled in take the pen's colours; rows a resize adds take the default ones.
    void blank_row(StoredLine& row, int columns, bool with_pen = true) const {
        const StoredCell c = with_pen ? blank() : default_blank();
        const auto width = static_cast<size_t>(columns);
        if (row.cells.size() == width && same_cell(row.fill, c)) {
            fill_cells(row.cells.data(), row.used_cells(), c);
        } else {
            row.cells.resize(width);
            fill_cells(row.cells.data(), width, c);
        }
        row.fill = c;
        row.used = 0;
        row.marks.clear();
        row.wraps = false;
    }
    static void fit_row(StoredLine& row, int columns) {
        const auto width = static_cast<size_t>(columns);
        row.used = kAllUsed;
        if (row.cells.size() > width) {
            row.cells.resize(width);
            // A wide character cut in half goes.
            if (width > 0 && (row.cells[width - 1].bits & kWideBit))
                row.cells[width - 1] = default_blank();
            std::erase_if(row.marks, [&](const auto& m) { return m.first >= width; });
        } else {
            row.cells.resize(width, default_blank());
        }
    }

    void set_wrap(int row, bool on) {
        Buffer& b = screen();
        if (row >= 0 && row < b.height())
            b.row(row).wraps = on;
        else if (row == -1 && on && !alt_screen && history.size() > 0)
            history.back().wraps = true;  // the wrapped row has just scrolled into history
    }

    // A row of the main screen scrolled off its top.
    void push_history(const StoredLine& row) {
        Term& t = *owner;
        const bool dropping = history.full();
        store_row(history.push(), row);
        if (dropping)
            t.history_dropped_line();
        // Keep a scrolled-back view on the same text while output arrives.
        else if (t.display_offset_ > 0)
            ++t.display_offset_;
        t.display_offset_ = std::min(t.display_offset_, history.size());
    }

    // Cells [start, end) of a row were written or erased.
    void touched(int row, int start, int end, bool one_glyph) {
        const int cols = owner->columns_;
        // Most glyphs land inside a row, far from where wraps begin and end.
        if (one_glyph && start != 0 && end < cols - 1) {
            last_glyph.reset();
            return;
        }
        if (one_glyph && start == 0 && last_glyph && last_glyph->row == row - 1 &&
            last_glyph->end + (end - start) > cols)
            set_wrap(last_glyph->row, true);
        if (end >= cols && row >= 0 && row < screen().height())
            screen().row(row).wraps = false;
        if (one_glyph)
            last_glyph = Glyph{row, end};
    }

    // The row the last glyph went to: output fills a row glyph by glyph. Forgotten whenever rows
    // move, change screens or are laid out again.
    int glyph_row{-1};
    StoredLine* glyph_line{nullptr};
    void forget_glyph_row() { glyph_row = -1; }

    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        auto& self = *static_cast<Impl*>(user);
        // Most glyphs are one narrow character over a narrow cell inside a row without marks, far
        // from where wraps begin and end: that road is kept short.
        if (info->width == 1 && pos.col > 0) {
            StoredLine* line = self.glyph_line;
            if (pos.row != self.glyph_row) {
                Buffer& b = self.screen();
                line = pos.row >= 0 && pos.row < b.height() ? &b.row(pos.row) : nullptr;
                self.glyph_row = line ? pos.row : -1;
                self.glyph_line = line;
            }
            const auto col = static_cast<size_t>(pos.col);
            if (line && col + 2 < line->cells.size()) {
                StoredCell& here = line->cells[col];
                if (here.ch != kSpacer && !(here.bits & kWideBit) && line->marks.empty() &&
                    (info->chars[0] == 0 || info->chars[1] == 0)) {
                    self.last_glyph.reset();
                    StoredCell c = self.pen;
                    c.ch = info->chars[0];
                    c.bits |= info->protected_cell ? kProtectedBit : 0;
                    here = c;
                    line->mark_used(col + 1);
                    return 1;
                }
            }
        }
        return self.put_any_glyph(info, pos);
    }

    [[gnu::noinline]] int put_any_glyph(VTermGlyphInfo* info, VTermPos pos) {
        auto& self = *this;
        Buffer& b = self.screen();
        const int cols = self.owner->columns_;
        if (pos.row < 0 || pos.row >= b.height() || pos.col < 0 || pos.col >= cols)
            return 1;
        const int width = std::clamp(info->width, 1, 2);
        // Most glyphs land inside a row, far from where wraps begin and end.
        if (pos.col != 0 && pos.col + width < cols - 1)
            self.last_glyph.reset();
        else
            self.touched(pos.row, pos.col, std::min(pos.col + width, cols), true);
        StoredLine& row = b.row(pos.row);
        auto& cells = row.cells;
        const auto col = static_cast<size_t>(pos.col);
        // Writing over one half of a wide character leaves the other half blank.
        if (cells[col].ch == kSpacer && col > 0 && (cells[col - 1].bits & kWideBit)) {
            cells[col - 1].bits &= ~kWideBit;
            cells[col - 1].ch = 0;
        }
        if ((cells[col].bits & kWideBit) && width == 1 && col + 1 < cells.size() &&
            cells[col + 1].ch == kSpacer)
            cells[col + 1].ch = 0;
        const bool wide = width == 2 && col + 1 < cells.size();
        cells[col] = StoredCell{
            info->chars[0],
            self.pen.bits | (wide ? kWideBit : 0) | (info->protected_cell ? kProtectedBit : 0),
            self.pen.fg, self.pen.bg};
        if (wide) {
            if ((cells[col + 1].bits & kWideBit) && col + 2 < cells.size() &&
                cells[col + 2].ch == kSpacer)
                cells[col + 2].ch = 0;
            cells[col + 1] = StoredCell{kSpacer, self.pen.bits, self.pen.fg, self.pen.bg};
        }
        // The cell after a wide character's spacer may have lost its own wide partner.
        row.mark_used(col + (wide ? 3 : 2));
        if (!row.marks.empty())
            std::erase_if(row.marks, [&](const auto& m) {
                return m.first == col || (wide && m.first == col + 1);
            });
        if (info->chars[0] != 0 && info->chars[1] != 0) {
            std::u32string marks;
            for (int k = 1; k < VTERM_MAX_CHARS_PER_CELL && info->chars[k] != 0; ++k)
                marks.push_back(static_cast<char32_t>(info->chars[k]));
            row.marks.emplace_back(static_cast<uint16_t>(col), std::move(marks));
        }
        return 1;
    }

    // Narrow characters written straight into a row with the pen, none of them in its last
    // column (see Term::print_run). False, writing nothing, for a place outside the screen.
    bool write_run(int row, int column, std::string_view text, bool protect) {
        Buffer& b = screen();
        if (row < 0 || row >= b.height() || column < 0)
            return false;
        StoredLine& line = b.row(row);
        auto& cells = line.cells;
        const auto first = static_cast<size_t>(column);
        const size_t end = first + text.size();
        if (end >= cells.size())
            return false;
        // Writing over one half of a wide character leaves the other half blank.
        if (cells[first].ch == kSpacer && first > 0 && (cells[first - 1].bits & kWideBit)) {
            cells[first - 1].bits &= ~kWideBit;
            cells[first - 1].ch = 0;
        }
        const bool cut_wide = (cells[end - 1].bits & kWideBit) && cells[end].ch == kSpacer;
        StoredCell c = pen;
        c.bits |= protect ? kProtectedBit : 0;
        for (size_t k = 0; k < text.size(); ++k) {
            c.ch = static_cast<unsigned char>(text[k]);
            cells[first + k] = c;
        }
        if (cut_wide)
            cells[end].ch = 0;
        line.mark_used(end + (cut_wide ? 1 : 0));
        if (!line.marks.empty())
            std::erase_if(line.marks,
                          [&](const auto& m) { return m.first >= first && m.first < end; });
        last_glyph.reset();
        return true;
    }

    // Whole rows moving up or down within [start_row, end_row): the ring turns when the whole
    // screen scrolls; rows leaving the top of the main screen go to the history.
    static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
        auto& self = *static_cast<Impl*>(user);
        self.forget_glyph_row();
        Buffer& b = self.screen();
        const int cols = self.owner->columns_;
        if (rightward != 0 || rect.start_col != 0 || rect.end_col < cols || downward == 0)
            return 0;  // the parser moves and erases the cells itself
        const int start = std::max(rect.start_row, 0);
        const int end = std::min(rect.end_row, b.height());
        if (end <= start)
            return 1;
        const int height = end - start;
        const int n = std::min(std::abs(downward), height);
        if (downward > 0) {
            if (start == 0 && !self.alt_screen)
                for (int r = 0; r < n; ++r)
                    self.push_history(b.row(r));
            if (height == b.height()) {
                b.top = (b.top + static_cast<size_t>(n)) % b.rows.size();
            } else {
                for (int r = start; r < end - n; ++r)
                    std::swap(b.row(r), b.row(r + n));
            }
            for (int r = end - n; r < end; ++r)
                self.blank_row(b.row(r), cols);
        } else {
            for (int r = end - 1; r >= start + n; --r)
                std::swap(b.row(r), b.row(r - n));
            for (int r = start; r < start + n; ++r)
                self.blank_row(b.row(r), cols);
        }
        if (self.last_glyph && self.last_glyph->row >= start && self.last_glyph->row < end)
            self.last_glyph->row -= downward;
        return 1;
    }

    // Cells moving within rows (characters inserted or deleted), or rows of part of the width.
    static int moverect(VTermRect dest, VTermRect src, void* user) {
        auto& self = *static_cast<Impl*>(user);
        Buffer& b = self.screen();
        const int rows = src.end_row - src.start_row;
        const int width = src.end_col - src.start_col;
        if (rows <= 0 || width <= 0)
            return 1;
        const int shift = dest.start_col - src.start_col;
        auto move_row = [&](int from, int to) {
            if (from < 0 || to < 0 || from >= b.height() || to >= b.height())
                return;
            StoredLine& s = b.row(from);
            StoredLine& d = b.row(to);
            const auto first = static_cast<long>(src.start_col);
            if (&s == &d) {
                std::memmove(d.cells.data() + dest.start_col, s.cells.data() + src.start_col,
                             static_cast<size_t>(width) * sizeof(StoredCell));
            } else {
                std::copy(s.cells.begin() + first, s.cells.begin() + first + width,
                          d.cells.begin() + dest.start_col);
            }
            if (!s.marks.empty() || !d.marks.empty()) {
                std::vector<std::pair<uint16_t, std::u32string>> moved;
                for (const auto& m : s.marks)
                    if (m.first >= src.start_col && m.first < src.end_col)
                        moved.emplace_back(static_cast<uint16_t>(m.first + shift), m.second);
                std::erase_if(d.marks, [&](const auto& m) {
                    return m.first >= dest.start_col && m.first < dest.end_col;
                });
                for (auto& m : moved)
                    d.marks.push_back(std::move(m));
            }
            d.wraps = false;
            d.used = kAllUsed;
        };
        if (dest.start_row > src.start_row)
            for (int r = rows - 1; r >= 0; --r)
                move_row(src.start_row + r, dest.start_row + r);
        else
            for (int r = 0; r < rows; ++r)
                move_row(src.start_row + r, dest.start_row + r);
        return 1;
    }

    static int erase(VTermRect rect, int selective, void* user) {
        auto& self = *static_cast<Impl*>(user);
        Buffer& b = self.screen();
        const int cols = self.owner->columns_;
        const StoredCell blank = self.blank();
        for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, b.height()); ++r) {
            StoredLine& row = b.row(r);
            const int from = std::clamp(rect.start_col, 0, cols);
            const int to = std::clamp(rect.end_col, 0, cols);
            if (!same_cell(blank, row.fill))
                row.mark_used(static_cast<size_t>(to));
            for (int c = from; c < to; ++c) {
                StoredCell& cell = row.cells[static_cast<size_t>(c)];
                if (selective && (cell.bits & kProtectedBit))
                    continue;
                cell = blank;
            }
            if (!row.marks.empty())
                std::erase_if(row.marks,
                              [&](const auto& m) { return m.first >= from && m.first < to; });
            self.touched(r, from, to, false);
        }
        return 1;
    }

    static int movecursor(VTermPos pos, VTermPos, int, void* user) {
        auto& self = *static_cast<Impl*>(user);
        // The parser reports the cursor after each glyph; only a cursor still right after the
        // last glyph (or on it, when the glyph filled the row) can wrap from it.
        const auto& g = self.last_glyph;
        if (g && !(pos.row == g->row && (pos.col == g->end || (g->end == self.owner->columns_ &&
                                                               pos.col == g->end - 1))))
            self.last_glyph.reset();
        return 1;
    }

    static int setpenattr(VTermAttr attr, VTermValue* val, void* user) {
        auto& self = *static_cast<Impl*>(user);
        // The attributes are set in the packed bits directly: a field written through the
        // library's bit-field struct and read back whole stalls the processor at every change.
        auto set = [&](const AttrField& field, int value) {
            self.pen.bits = (self.pen.bits & ~field.mask) |
                            ((static_cast<uint32_t>(value) << field.shift) & field.mask);
        };
        switch (attr) {
            case VTERM_ATTR_BOLD:
                set(kBoldField, val->boolean);
                break;
            case VTERM_ATTR_UNDERLINE:
                set(kUnderlineField, val->number);
                break;
            case VTERM_ATTR_ITALIC:
                set(kItalicField, val->boolean);
                break;
            case VTERM_ATTR_BLINK:
                set(kBlinkField, val->boolean);
                break;
            case VTERM_ATTR_REVERSE:
                set(kReverseField, val->boolean);
                break;
            case VTERM_ATTR_STRIKE:
                set(kStrikeField, val->boolean);
                break;
            case VTERM_ATTR_FONT:
                set(kFontField, val->number);
                break;
            case VTERM_ATTR_FOREGROUND:
                self.pen.fg = val->color;
                break;
            case VTERM_ATTR_BACKGROUND:
                self.pen.bg = val->color;
                break;
            default:
                break;
        }
        return 1;
    }

    // A new size from the parser: rows leave the top of the main screen for the history as it
    // loses rows (down to the last one written), and come back from it as it gains rows.
    static int resize(int rows, int cols, VTermPos* delta, void* user) {
        auto& self = *static_cast<Impl*>(user);
        self.forget_glyph_row();
        VTermPos cursor;
        vterm_state_get_cursorpos(self.state, &cursor);
        for (Buffer* b : {&self.primary, &self.alternate}) {
            const bool active = b == &self.screen();
            b->straighten();
            auto& r = b->rows;
            const int old_rows = static_cast<int>(r.size());
            if (self.reflowing) {
                r.resize(static_cast<size_t>(rows));
                for (auto& row : r)
                    self.blank_row(row, cols, false);
                continue;
            }
            if (rows < old_rows) {
                int last = active ? cursor.row : -1;
                for (int i = old_rows - 1; i > last; --i)
                    if (!line_is_blank(r[static_cast<size_t>(i)])) {
                        last = i;
                        break;
                    }
                const int pushed = std::clamp(last + 1 - rows, 0, old_rows - rows);
                if (b == &self.primary)
                    for (int i = 0; i < pushed; ++i)
                        self.push_history(r[static_cast<size_t>(i)]);
                r.erase(r.begin(), r.begin() + pushed);
                r.resize(static_cast<size_t>(rows));
                if (active)
                    delta->row = -std::min(pushed, cursor.row);
            } else if (rows > old_rows) {
                int popped = 0;
                if (b == &self.primary) {
                    popped = static_cast<int>(std::min<size_t>(static_cast<size_t>(rows - old_rows),
                                                               self.history.size()));
                    std::vector<StoredLine> back(static_cast<size_t>(popped));
                    for (int i = popped - 1; i >= 0; --i) {
                        back[static_cast<size_t>(i)] = self.history.back();
                        self.history.pop();
                    }
                    r.insert(r.begin(), std::make_move_iterator(back.begin()),
                             std::make_move_iterator(back.end()));
                    self.owner->display_offset_ =
                        std::min(self.owner->display_offset_, self.history.size());
                }
                const size_t old_size = r.size();
                r.resize(static_cast<size_t>(rows));
                for (size_t i = old_size; i < r.size(); ++i)
                    self.blank_row(r[i], cols, false);
                if (active)
                    delta->row = popped;
            }
            for (auto& row : r)
                fit_row(row, cols);
        }
        self.last_glyph.reset();
        return 1;
    }

    static bool line_is_blank(const StoredLine& row) {
        for (const StoredCell& c : row.cells)
            if (!never_written(c))
                return false;
        return true;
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
                // Each screen keeps its own rows, and so its own wraps.
                self->alt_screen = val->boolean;
                self->forget_glyph_row();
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

    static Line unpack(const StoredLine& stored, size_t width) {
        Line line;
        line.reserve(std::max(width, stored.cells.size()));
        bool after_wide = false;
        for (const StoredCell& s : stored.cells) {
            Cell cell;
            if (after_wide) {
                cell.width = 0;
            } else {
                if (s.ch != 0 && s.ch != kSpacer)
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
    while (end > 0 &&
           (line[end - 1].chars.empty() || line[end - 1].chars == U" " || line[end - 1].width == 0))
        --end;
    return end;
}

}  // namespace

Term::Term(uint16_t columns, uint16_t lines, TermEvents events)
    : impl_(std::make_unique<Impl>()),
      events_(std::move(events)),
      scanner_(ModeScanner::Sink{
          [this](ColorQuery q) {
              pending_.push_back({Pending::Kind::ColorQuery, std::move(q), {}, {}});
          },
          [this](TextAreaQuery q) {
              pending_.push_back({Pending::Kind::TextAreaQuery, {}, q, {}});
          },
          [this](std::string reply) {
              pending_.push_back({Pending::Kind::Reply, {}, {}, std::move(reply)});
          },
          [this](std::string bytes) {
              injections_.emplace_back(scanner_.dispatch_end(), std::move(bytes));
          }}),
      columns_(std::max<uint16_t>(columns, 1)),
      lines_(std::max<uint16_t>(lines, 1)) {
    static const VTermStateCallbacks callbacks = [] {
        VTermStateCallbacks c{};
        c.putglyph = &Impl::putglyph;
        c.movecursor = &Impl::movecursor;
        c.scrollrect = &Impl::scrollrect;
        c.moverect = &Impl::moverect;
        c.erase = &Impl::erase;
        c.setpenattr = &Impl::setpenattr;
        c.settermprop = &Impl::settermprop;
        c.bell = &Impl::bell;
        c.resize = &Impl::resize;
        return c;
    }();
    Impl& im = *impl_;
    im.owner = this;
    for (Impl::Buffer* b : {&im.primary, &im.alternate}) {
        b->rows.resize(lines_);
        for (auto& row : b->rows)
            im.blank_row(row, columns_, false);
    }
    im.vt = vterm_new(lines_, columns_);
    vterm_set_utf8(im.vt, 1);
    im.state = vterm_obtain_state(im.vt);
    vterm_state_set_callbacks(im.state, &callbacks, impl_.get());
    vterm_output_set_callback(im.vt, &Impl::output, impl_.get());
    vterm_state_reset(im.state, 1);
    // The parser answers a repeat request (CSI b) by repeating the last character printed, and
    // with none printed yet it never returns. One space printed now gives it one; a second reset
    // clears it from the screen and keeps it as the last character.
    vterm_input_write(im.vt, " \r", 2);
    vterm_state_reset(im.state, 1);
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
    constexpr size_t kKept = 64;
    if (!last_printed_)
        printed_run_.clear();
    printed_run_ += character;
    if (printed_run_.size() > kKept) {
        size_t cut = printed_run_.size() - kKept;
        while (cut < printed_run_.size() &&
               (static_cast<unsigned char>(printed_run_[cut]) & 0xC0) == 0x80)
            ++cut;
        printed_run_.erase(0, cut);
    }
    last_printed_ = true;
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
    std::string_view arguments =
        std::string_view(sequence_held_).substr(std::min<size_t>(2, sequence_held_.size()));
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
                    const bool c1_control =
                        static_cast<unsigned char>(utf8_held_[0]) == 0xC2 && u < 0xA0;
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
            const size_t n = u < 0xE0 ? 2 : u < 0xF0 ? 3 : 4;
            // A whole character within these bytes goes straight on.
            if (i + n <= bytes.size()) {
                bool whole = true;
                for (size_t k = 1; k < n; ++k)
                    whole = whole && (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
                if (whole) {
                    const std::string_view character = bytes.substr(i, n);
                    i += n;
                    if (u == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0)
                        continue;  // a C1 control
                    if (!in_string)
                        note_printed(character);
                    parser_input_ += character;
                    continue;
                }
            }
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
        if (!in_string) {
            if (u < 0x20 || u == 0x7f) {
                note_control(u);
                parser_input_.push_back(bytes[i++]);
                last_printed_ = false;
                continue;
            }
            // A run of printable ASCII, eight bytes at a time while none is a control or above.
            size_t end = i + 1;
            constexpr uint64_t kOnes = 0x0101010101010101ULL;
            constexpr uint64_t kHigh = 0x8080808080808080ULL;
            while (end + 8 <= bytes.size()) {
                uint64_t w;
                std::memcpy(&w, bytes.data() + end, sizeof w);
                const uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
                const uint64_t del_or_above = ((w + kOnes) | w) & kHigh;
                if (below_space | del_or_above)
                    break;
                end += 8;
            }
            while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] < 0x7f)
                ++end;
            print_run(bytes.substr(i, end - i));
            printed_run_.assign(1, bytes[end - 1]);
            last_printed_ = true;
            i = end;
            continue;
        }
        // A string (a title, a device control) ends at BEL, CAN or SUB as well as at an escape.
        auto ends_string = [](char b) { return b == '\x07' || b == '\x18' || b == '\x1a'; };
        if (ends_string(bytes[i])) {
            parser_input_.push_back(bytes[i++]);
            parser_state_ = ParserInputState::Ground;
            return;
        }
        // The string's text: everything up to the next escape, end or byte of a multi-byte
        // sequence. Shifts of the character set act inside it too.
        size_t end = i;
        while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80 &&
               bytes[end] != '\x1b' && !ends_string(bytes[end]))
            note_control(static_cast<unsigned char>(bytes[end++]));
        parser_input_.append(bytes.data() + i, end - i);
        i = end;
    }
}

void Term::note_control(unsigned char c) {
    if (c == 0x0e)
        text_state_.shifted_in = 1;  // SO
    else if (c == 0x0f)
        text_state_.shifted_in = 0;  // SI
}

void Term::note_escape(char final) {
    TextState& t = text_state_;
    if (!escape_intermediates_ && escape_intermediate_ == 0) {
        switch (final) {
            case 'c':
                t = TextState{};
                break;  // a full reset
            case 'n':
                t.shifted_in = 2;
                break;
            case 'o':
                t.shifted_in = 3;
                break;
            case 'N':
            case 'O':
                t.unsure = true;
                break;  // a single shift, for the next character only
            default:
                break;
        }
        return;
    }
    // A character set designated: ASCII only by its own final and no second intermediate.
    switch (escape_intermediate_) {
        case '(':
            t.ascii_set[0] = final == 'B' && !escape_intermediates_;
            break;
        case ')':
            t.ascii_set[1] = final == 'B' && !escape_intermediates_;
            break;
        case '*':
            t.ascii_set[2] = final == 'B' && !escape_intermediates_;
            break;
        case '+':
            t.ascii_set[3] = final == 'B' && !escape_intermediates_;
            break;
        case '-':
            t.ascii_set[1] = false;
            break;
        case '.':
            t.ascii_set[2] = false;
            break;
        case '/':
            t.ascii_set[3] = false;
            break;
        default:
            break;
    }
}

void Term::note_csi(std::string_view body, char final) {
    if (final != 'h' && final != 'l' && final != 'q' && final != 'p')
        return;
    TextState& t = text_state_;
    char leader = 0;
    if (!body.empty() && body[0] >= 0x3c && body[0] <= 0x3f) {
        leader = body[0];
        body.remove_prefix(1);
    }
    size_t params_end = body.size();
    while (params_end > 0 && body[params_end - 1] >= 0x20 && body[params_end - 1] <= 0x2f)
        --params_end;
    const std::string_view params = body.substr(0, params_end);
    const std::string_view intermediates = body.substr(params_end);
    // The arguments, -1 for one left out; a sub-argument or a stray byte makes them unreadable.
    std::array<long, 16> args{};
    size_t count = 0;
    bool readable = true;
    long value = -1;
    for (char ch : params) {
        if (ch >= '0' && ch <= '9') {
            value = std::min<long>((value < 0 ? 0 : value) * 10 + (ch - '0'), 1L << 20);
        } else if (ch == ';') {
            if (count < args.size())
                args[count++] = value;
            value = -1;
        } else {
            readable = false;
        }
    }
    if (count < args.size())
        args[count++] = value;
    auto mentions = [&](long mode) {
        if (!readable)
            return params.find(std::to_string(mode)) != std::string_view::npos;
        return std::find(args.begin(), args.begin() + static_cast<long>(count), mode) !=
               args.begin() + static_cast<long>(count);
    };
    if (final == 'h' || final == 'l') {
        // Insert mode, origin mode (which holds the cursor to the scroll region as it moves) and
        // left and right margins. The parser takes a mode from the first argument only.
        struct Followed {
            char leader;
            long mode;
            bool TextState::*flag;
        };
        static constexpr Followed kFollowed[] = {{0, 4, &TextState::insert},
                                                 {'?', 6, &TextState::origin},
                                                 {'?', 69, &TextState::margins}};
        for (const Followed& f : kFollowed) {
            if (!mentions(f.mode))
                continue;
            if (readable && intermediates.empty() && f.leader == leader && args[0] == f.mode)
                t.*f.flag = final == 'h';
            else if (f.leader == leader || (leader != 0 && leader != '?'))
                t.unsure = true;
        }
    } else if (final == 'q' && intermediates == "\"") {
        // DECSCA; other values leave protection as it was.
        if (!readable || leader != 0)
            t.unsure = true;
        else if (args[0] == 1)
            t.protect = true;
        else if (args[0] <= 0 || args[0] == 2)
            t.protect = false;
    } else if (final == 'p' && leader == 0 && intermediates == "!" && t.margins) {
        t.unsure = true;  // a soft reset may or may not end the margins
    }
}

void Term::print_run(std::string_view run) {
    // Below this a run costs the parser less than the cursor movement that replaces it.
    constexpr size_t kShortestRun = 8;
    if (run.size() >= kShortestRun && text_state_.plain()) {
        flush_parser_input();
        VTermPos pos;
        vterm_state_get_cursorpos(impl_->state, &pos);
        if (pos.row >= 0 && pos.row < lines_ && pos.col >= 0 &&
            static_cast<size_t>(pos.col) + run.size() <= columns_) {
            const VTermLineInfo* info = vterm_state_get_lineinfo(impl_->state, pos.row);
            if ((!info || (!info->doublewidth && !info->doubleheight)) &&
                impl_->write_run(pos.row, pos.col, run.substr(0, run.size() - 1),
                                 text_state_.protect)) {
                // CSI n C, the digits written out by hand: a formatted print costs more.
                char digits[20];
                char* d = std::end(digits);
                for (size_t n = run.size() - 1; n > 0; n /= 10)
                    *--d = static_cast<char>('0' + n % 10);
                parser_input_ += "\x1b[";
                parser_input_.append(d, static_cast<size_t>(std::end(digits) - d));
                parser_input_.push_back('C');
                parser_input_.push_back(run.back());
                return;
            }
        }
    }
    parser_input_.append(run);
}

void Term::begin_sequence() {
    parser_input_.push_back('\x1b');
    parser_state_ = ParserInputState::Escape;
    parser_intermediate_ = false;
    escape_intermediate_ = 0;
    escape_intermediates_ = false;
    discarding_ = false;
    sequence_held_.assign(1, '\x1b');
}

void Term::repeat_later_private_modes(std::string_view arguments, char final) {
    // The parser sets or resets only the first private mode a sequence names; xterm, and the
    // mode scanner, take every one: the others follow as sequences of their own.
    size_t at = arguments.find(';');
    while (at != std::string_view::npos) {
        const size_t next = arguments.find(';', at + 1);
        const std::string_view mode = arguments.substr(
            at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        if (!mode.empty() &&
            std::all_of(mode.begin(), mode.end(), [](char d) { return d >= '0' && d <= '9'; })) {
            parser_input_ += "\x1b[?";
            parser_input_ += mode;
            parser_input_ += final;
        }
        at = next;
    }
}

void Term::check_cursor_here() {
    cursor_checks_.push_back(parser_input_.size());
    settle_pending_ = false;
}

void Term::copy_for_parser(std::string_view bytes) {
    constexpr int kMaxSeparators = 15;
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
        // Most control sequences arrive whole and need nothing of what follows: they are copied
        // as they stand. What is held of a sequence only matters while one is unfinished.
        if (parser_state_ == ParserInputState::Escape && bytes[i] == '[' && !discarding_) {
            size_t end = i + 1;
            int separators = 0;
            while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3f) {
                separators += bytes[end] == ';' || bytes[end] == ':';
                ++end;
            }
            if (end < bytes.size() && end - i < kMaxHeldSequence && separators <= kMaxSeparators) {
                const char final = bytes[end];
                if (final >= 0x40 && final <= 0x7e && final != 'b' && final != 'r' &&
                    final != 's' && final != 'u' && final != 'l') {
                    const std::string_view arguments = bytes.substr(i + 1, end - i - 1);
                    note_csi(arguments, final);
                    parser_input_.append(bytes.data() + i, end + 1 - i);
                    if (final == 'h' && !arguments.empty() && arguments[0] == '?')
                        repeat_later_private_modes(arguments.substr(1), final);
                    parser_state_ = ParserInputState::Ground;
                    i = end + 1;
                    continue;
                }
            }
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
        const char* then = nullptr;  // a sequence the parser gets right after this byte
        if (parser_state_ == ParserInputState::Escape) {
            // The parser begins a control sequence or a string after intermediates too.
            if (c == '[') {
                parser_state_ = ParserInputState::Arguments;
                parser_separators_ = 0;
                parser_private_ = false;
                parser_intermediate_ = false;
                csi_arguments_.clear();
            } else if (u == 0x18 || u == 0x1a) {
                parser_state_ = ParserInputState::Ground;
            } else if (u >= 0x20 && u <= 0x2f) {
                parser_intermediate_ = true;  // e.g. a character set's designation
                if (escape_intermediate_ == 0)
                    escape_intermediate_ = c;
                else
                    escape_intermediates_ = true;
            } else if (c == ']' || c == 'P') {
                parser_state_ = ParserInputState::String;
            } else if (u > 0x2f) {
                parser_state_ = ParserInputState::Ground;
                restores_cursor = c == '8' && !parser_intermediate_;
                note_escape(c);
            }
            // Other control characters act at once and the sequence goes on.
        } else if (c == ';' || c == ':') {
            if (csi_arguments_.size() < 24)
                csi_arguments_ += c;
            if (++parser_separators_ > kMaxSeparators)
                continue;
        } else if (u >= '0' && u <= '9') {
            if (csi_arguments_.size() < 24)
                csi_arguments_ += c;
        } else if (c == '?') {
            parser_private_ = true;
        } else if (u >= 0x20 && u <= 0x2f) {
            parser_intermediate_ = true;
        } else if ((u >= 0x40 && u <= 0x7e) || u == 0x18 || u == 0x1a) {
            parser_state_ = ParserInputState::Ground;  // the final byte, or a cancel
            if (u >= 0x40 && !discarding_) {
                if (sequence_held_.size() <= kMaxHeldSequence)
                    note_csi(std::string_view(sequence_held_).substr(2), c);
                else if (c == 'h' || c == 'l' || c == 'q' || c == 'p')
                    text_state_.unsure = true;
            }
            // The parser's own repeat never ends when it took the last character for zero-width
            // (a mark with nothing printed before it, which does not always show from here),
            // breaks rows of wide characters and never ends on a character with a mark at the
            // right edge: every repeat is carried out here, of a glyph with a base, and the
            // parser gets a sequence it ignores.
            if (c == 'b' && !parser_private_ && !parser_intermediate_) {
                c = '~';
                if (!discarding_)
                    if (std::string glyph = last_glyph(); !glyph.empty()) {
                        parser_input_.push_back(c);
                        repeat(glyph);
                        last_printed_ = true;
                        continue;
                    }
            }
            // Margins beyond the screen's edges make the parser's scrolling move memory outside
            // the screen: they become a sequence it ignores, as invalid margins are ignored.
            if ((c == 'r' || (c == 's' && modes().left_right_margins)) && !parser_private_ &&
                !parser_intermediate_ && !margins_fit(c))
                c = '~';
            // Leaving the alternate screen restores the cursor saved on entering it.
            restores_cursor = parser_private_ && c == 'l';
            // Without left and right margins a bare CSI s saves the cursor and CSI u restores
            // it, as ESC 7 and ESC 8 do; the parser takes CSI s for margins and homes the
            // cursor, and ignores CSI u. They become a sequence it ignores and the escape.
            if ((c == 'u' || (c == 's' && !modes().left_right_margins)) && !discarding_ &&
                sequence_held_ == "\x1b[") {
                then = c == 's' ? "\x1b"
                                  "7"
                                : "\x1b"
                                  "8";
                restores_cursor = c == 'u';
                c = '~';
            }
        }
        // Control characters inside a sequence act at once; the rest is kept until the sequence
        // ends, to begin it again after a resize (see keep_cursor_on_screen).
        if (u >= 0x20 && sequence_held_.size() <= kMaxHeldSequence)
            sequence_held_.push_back(c);
        if (discarding_ && u >= 0x20)
            continue;
        if (u < 0x20)
            note_control(u);
        parser_input_.push_back(c);
        if (then)
            parser_input_ += then;
        if (parser_state_ == ParserInputState::Ground && parser_private_ && !parser_intermediate_ &&
            !discarding_ && (c == 'h' || c == 'l'))
            repeat_later_private_modes(csi_arguments_, c);
        if (parser_state_ == ParserInputState::Ground && restores_cursor &&
            saved_cursor_may_be_off_)
            check_cursor_here();
    }
}

bool Term::margins_fit(char final) const {
    // The first two numbers, 0 when left out; an argument list too long to keep never fits.
    if (csi_arguments_.size() >= 24)
        return false;
    long numbers[2] = {0, 0};
    size_t n = 0;
    for (char d : csi_arguments_) {
        if (d == ';' || d == ':') {
            if (++n == 2)
                break;
        } else {
            // Past any screen's size a number only has to stay past it (and not overflow).
            numbers[n] = std::min<long>(numbers[n] * 10 + (d - '0'), 1L << 20);
        }
    }
    const long size = final == 'r' ? lines_ : columns_;
    const long first = std::max<long>(numbers[0], 1);
    const long last = numbers[1] == 0 ? size : std::min(numbers[1], size);
    return first < last;
}

void Term::write_parser_input(size_t from, size_t to) {
    // The parser reads on to a NUL: one stands at the end of the piece while it is written.
    const char kept = parser_input_[to];
    parser_input_[to] = '\0';
    vterm_input_write(impl_->vt, parser_input_.data() + from, to - from);
    parser_input_[to] = kept;
}

void Term::flush_parser_input() {
    if (parser_input_.empty() && cursor_checks_.empty())
        return;
    size_t written = 0;
    for (size_t check : cursor_checks_) {
        write_parser_input(written, check);
        written = check;
        settle_cursor();
    }
    write_parser_input(written, parser_input_.size());
    parser_input_.clear();
    cursor_checks_.clear();
}

void Term::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        injections_.clear();
        size_t taken = scanner_.feed(bytes);
        parser_input_.clear();
        cursor_checks_.clear();
        size_t copied = 0;
        for (const auto& [at, injected] : injections_) {
            copy_for_parser(bytes.substr(copied, at - copied));
            parser_input_ += injected;
            copied = at;
        }
        copy_for_parser(bytes.substr(copied, taken - copied));
        flush_parser_input();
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
    if (lines < lines_ || (columns < columns_ && modes().left_right_margins))
        region_reset_pending_ = true;
    // What we hand the parser while resizing stands between the last character and the next: a
    // mark arriving now has nothing to join.
    last_printed_ = false;
    // Text on the main screen is laid out again for another width. The alternate screen's
    // programs draw themselves again; a sequence cut between reads must not be split by the
    // cursor being put back.
    if (columns != columns_ && !impl_->alt_screen && parser_state_ == ParserInputState::Ground) {
        reflow(columns, lines);
        keep_cursor_on_screen();
        return;
    }
    const bool same_width = columns == columns_;
    columns_ = columns;
    lines_ = lines;
    impl_->forget_glyph_row();
    vterm_set_size(impl_->vt, lines, columns);
    keep_cursor_on_screen();
    // Rows are cut or padded, not rewrapped: a wrap at the old width means nothing at the new.
    if (!same_width)
        for (Impl::Buffer* b : {&impl_->primary, &impl_->alternate})
            for (auto& row : b->rows)
                row.wraps = false;
    impl_->last_glyph.reset();
    display_offset_ = std::min(display_offset_, history_size());
    if (selection_) {
        int last = columns_ - 1;
        selection_->start.column = std::min(selection_->start.column, last);
        selection_->end.column = std::min(selection_->end.column, last);
    }
}

// When the screen loses rows, the cursor the parser restores can lie below them: the next
// characters would then be written nowhere, and an erase outside the screen's rows. It also keeps
// the scroll region's top, and scrolling a region that starts below the last row moves a negative
// number of cells. So after a shrink the whole screen is the region again, as programs expect after
// a resize, and the cursor goes to the nearest row, as the parser's own bounds would put it at its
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
        if (modes().left_right_margins)
            seq += "\x1b[s";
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
    const CursorState cursor = this->cursor();

    // The screen's rows down to the cursor or the last one with text, whichever is lower.
    std::vector<StoredLine> screen(lines_);
    int last_row = cursor.line;
    for (int row = 0; row < lines_; ++row) {
        store_row(screen[static_cast<size_t>(row)], im.primary.row(row));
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

    im.history.clear();
    for (size_t i = 0; i < top; ++i) {
        if (im.history.full())
            history_dropped_line();
        im.history.push() = std::move(rows[i]);
    }
    // The parser takes the new size with blank screens; the main one is then filled from the
    // new layout and the cursor put on its character.
    columns_ = columns;
    lines_ = lines;
    im.reflowing = true;
    im.forget_glyph_row();
    vterm_set_size(im.vt, lines, columns);
    im.reflowing = false;
    for (size_t i = top; i < rows.size(); ++i) {
        StoredLine& row = im.primary.row(static_cast<int>(i - top));
        row = std::move(rows[i]);
        Impl::fit_row(row, columns);
    }
    std::string place = "\x1b[r";
    if (modes().left_right_margins)
        place += "\x1b[s";
    place += "\x1b[" + std::to_string(new_cursor.first - top + 1) + ";" +
             std::to_string(new_cursor.second + 1) + "H";
    vterm_input_write(im.vt, place.data(), place.size());

    im.last_glyph.reset();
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
    if (row < 0 || row >= impl_->screen().height())
        return Line(columns_);
    return Impl::unpack(impl_->screen().row(row), columns_);
}

bool Term::line_wraps(long line) const {
    long index = static_cast<long>(history_size()) + line;
    if (index < 0 || index >= static_cast<long>(total_lines()))
        return false;
    if (line < 0)
        return impl_->history.at(static_cast<size_t>(index)).wraps;
    return impl_->screen().row(static_cast<int>(line)).wraps;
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
    // Off the screen only until the unfinished control sequence ends (see keep_cursor_on_screen).
    c.line = std::clamp(pos.row, 0, lines_ - 1);
    c.column = std::clamp(pos.col, 0, columns_ - 1);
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
