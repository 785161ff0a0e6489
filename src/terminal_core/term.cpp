#include "terminal_core/term.h"

#include <vterm.h>

#include <algorithm>
#include <tuple>

#include "base/utf8.h"

namespace zephrin::terminal_core {

struct Term::Impl {
    VTerm* vt{nullptr};
    VTermScreen* screen{nullptr};
    Term* owner{nullptr};

    static Cell convert(const VTermScreenCell& c) {
        Cell cell;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
            if (c.chars[i] == static_cast<uint32_t>(-1))
                break;
            cell.chars.push_back(static_cast<char32_t>(c.chars[i]));
        }
        cell.width = static_cast<uint8_t>(std::max<int>(c.width, 1));
        cell.bold = c.attrs.bold;
        cell.italic = c.attrs.italic;
        cell.inverse = c.attrs.reverse;
        cell.strike = c.attrs.strike;
        cell.blink = c.attrs.blink;
        cell.underline = static_cast<Underline>(c.attrs.underline);
        const PenExtras extras = PenExtras::from_font(c.attrs.font);
        cell.dim = extras.dim;
        cell.hidden = extras.hidden;
        if (cell.underline == Underline::Single && extras.underline != ExtraUnderline::None)
            cell.underline =
                extras.underline == ExtraUnderline::Dotted ? Underline::Dotted : Underline::Dashed;
        cell.fg = color(c.fg, true);
        cell.bg = color(c.bg, false);
        return cell;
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

    static int sb_pushline(int cols, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Impl*>(user);
        Term& t = *self->owner;
        t.scrollback_.push_back(convert_cells(cols, cells));
        if (t.scrollback_.size() > kScrollbackLines) {
            t.scrollback_.pop_front();
            t.history_dropped_line();
        }
        // Keep a scrolled-back view on the same text while output arrives.
        else if (t.display_offset_ > 0)
            ++t.display_offset_;
        t.display_offset_ = std::min(t.display_offset_, t.scrollback_.size());
        return 1;
    }

    static int sb_popline(int cols, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Impl*>(user);
        Term& t = *self->owner;
        if (t.scrollback_.empty())
            return 0;
        Line line = std::move(t.scrollback_.back());
        t.scrollback_.pop_back();
        t.display_offset_ = std::min(t.display_offset_, t.scrollback_.size());
        for (int i = 0; i < cols; ++i) {
            VTermScreenCell& c = cells[i];
            c = VTermScreenCell{};
            c.width = 1;
            vterm_color_indexed(&c.fg, 7);
            c.fg.type |= VTERM_COLOR_DEFAULT_FG;
            vterm_color_indexed(&c.bg, 0);
            c.bg.type |= VTERM_COLOR_DEFAULT_BG;
            if (static_cast<size_t>(i) < line.size()) {
                const Cell& src = line[static_cast<size_t>(i)];
                for (size_t k = 0; k < src.chars.size() && k < VTERM_MAX_CHARS_PER_CELL; ++k)
                    c.chars[k] = src.chars[k];
                c.width = static_cast<char>(src.width == 0 ? 1 : src.width);
                c.attrs.bold = src.bold;
                c.attrs.italic = src.italic;
                c.attrs.reverse = src.inverse;
                c.attrs.strike = src.strike;
                PenExtras extras{src.dim, src.hidden, ExtraUnderline::None};
                if (src.underline == Underline::Dotted || src.underline == Underline::Dashed) {
                    extras.underline = src.underline == Underline::Dotted ? ExtraUnderline::Dotted
                                                                          : ExtraUnderline::Dashed;
                    c.attrs.underline = VTERM_UNDERLINE_SINGLE;
                } else {
                    c.attrs.underline = static_cast<unsigned>(src.underline);
                }
                c.attrs.font = extras.font();
                restore(src.fg, c.fg, true);
                restore(src.bg, c.bg, false);
            }
        }
        return 1;
    }

    static void restore(const CellColor& from, VTermColor& to, bool foreground) {
        if (from.kind == CellColor::Kind::Indexed)
            vterm_color_indexed(&to, from.index);
        else if (from.kind == CellColor::Kind::Rgb)
            vterm_color_rgb(&to, from.rgb.r, from.rgb.g, from.rgb.b);
        else {
            vterm_color_indexed(&to, foreground ? 7 : 0);
            to.type |= foreground ? VTERM_COLOR_DEFAULT_FG : VTERM_COLOR_DEFAULT_BG;
        }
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

}  // namespace

Term::Term(uint16_t columns, uint16_t lines, TermEvents events)
    : impl_(std::make_unique<Impl>()),
      events_(std::move(events)),
      scanner_(ModeScanner::Sink{[this](ColorQuery q) {
                                     pending_.push_back([this, q = std::move(q)] {
                                         if (events_.color_query)
                                             events_.color_query(q);
                                     });
                                 },
                                 [this](TextAreaQuery q) {
                                     pending_.push_back([this, q] {
                                         if (events_.text_area_query)
                                             events_.text_area_query(q);
                                     });
                                 },
                                 [this](std::string reply) {
                                     pending_.push_back([this, reply = std::move(reply)] {
                                         if (events_.pty_write)
                                             events_.pty_write(reply);
                                     });
                                 },
                                 [this](std::string bytes) {
                                     pending_.push_back([this, bytes = std::move(bytes)] {
                                         vterm_input_write(impl_->vt, bytes.data(), bytes.size());
                                     });
                                 }}),
      columns_(std::max<uint16_t>(columns, 1)),
      lines_(std::max<uint16_t>(lines, 1)) {
    static const VTermScreenCallbacks callbacks = {
        nullptr,             // damage: the view reads the grid when it paints
        nullptr,             // moverect
        nullptr,             // movecursor
        &Impl::settermprop,  //
        &Impl::bell,         //
        nullptr,             // resize
        &Impl::sb_pushline,  //
        &Impl::sb_popline,   //
    };
    impl_->owner = this;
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
}

void Term::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        size_t taken = scanner_.feed(bytes);
        parser_input_.assign(bytes.data(), taken);
        vterm_input_write(impl_->vt, parser_input_.data(), taken);
        for (auto& raise : pending_)
            raise();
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
    columns_ = columns;
    lines_ = lines;
    vterm_set_size(impl_->vt, lines, columns);
    display_offset_ = std::min(display_offset_, scrollback_.size());
    if (selection_) {
        int last = columns_ - 1;
        selection_->start.column = std::min(selection_->start.column, last);
        selection_->end.column = std::min(selection_->end.column, last);
    }
}

Line Term::screen_line(int row) const {
    std::vector<VTermScreenCell> cells(columns_);
    for (int col = 0; col < columns_; ++col)
        vterm_screen_get_cell(impl_->screen, VTermPos{row, col}, &cells[static_cast<size_t>(col)]);
    return Impl::convert_cells(columns_, cells.data());
}

Line Term::viewport_line(int row) const {
    long index = static_cast<long>(scrollback_.size()) - static_cast<long>(display_offset_) + row;
    if (index < static_cast<long>(scrollback_.size()))
        return index >= 0 ? scrollback_[static_cast<size_t>(index)] : Line{};
    return screen_line(static_cast<int>(index - static_cast<long>(scrollback_.size())));
}

void Term::scroll_display(long delta) {
    long next = static_cast<long>(display_offset_) + delta;
    next = std::clamp<long>(next, 0, static_cast<long>(scrollback_.size()));
    display_offset_ = static_cast<size_t>(next);
}

CursorState Term::cursor() const {
    CursorState c = cursor_;
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    c.line = pos.row;
    c.column = pos.col;
    return c;
}

uint64_t Term::absolute_line(long grid) const {
    long index = static_cast<long>(scrollback_.size()) + grid;
    return dropped_lines_ + static_cast<uint64_t>(std::max<long>(index, 0));
}

long Term::grid_line_of(uint64_t absolute) const {
    return static_cast<long>(absolute - dropped_lines_) - static_cast<long>(scrollback_.size());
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
    long index = static_cast<long>(scrollback_.size()) + line;
    if (index < 0 || index >= static_cast<long>(total_lines()))
        return {};
    if (index < static_cast<long>(scrollback_.size()))
        return scrollback_[static_cast<size_t>(index)];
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
            Line first = grid_line(start.line);
            if (static_cast<size_t>(start.column) < first.size() &&
                !is_separator(first[start.column]))
                while (start.column > 0 && !is_separator(first[start.column - 1]))
                    --start.column;
            Line second = grid_line(end.line);
            if (static_cast<size_t>(end.column) < second.size() &&
                !is_separator(second[end.column]))
                while (end.column < last && static_cast<size_t>(end.column + 1) < second.size() &&
                       !is_separator(second[end.column + 1]))
                    ++end.column;
            // A wide character selected by its left half takes its right half along.
            if (static_cast<size_t>(end.column) < second.size() && second[end.column].width == 2 &&
                end.column < last)
                ++end.column;
            return SelectionRange{start, end};
        }
        case SelectionKind::Lines:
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
        size_t from = l == range->start.line ? static_cast<size_t>(range->start.column) : 0;
        size_t to = l == range->end.line ? static_cast<size_t>(range->end.column) + 1 : line.size();
        to = std::min(to, line.size());
        std::string row;
        for (size_t i = from; i < to; ++i) {
            const Cell& c = line[i];
            if (c.width == 0)
                continue;
            if (c.chars.empty())
                row += ' ';
            for (char32_t ch : c.chars)
                utf8::append(row, ch);
        }
        while (!row.empty() && (row.back() == ' ' || row.back() == '\t'))
            row.pop_back();
        if (l > range->start.line)
            out += '\n';
        out += row;
    }
    if (selection_->kind == SelectionKind::Lines)
        out += '\n';
    return out;
}

std::string line_text(const Line& line) {
    std::string out;
    size_t end = line.size();
    while (end > 0 && (line[end - 1].chars.empty() || line[end - 1].chars == U" "))
        --end;
    for (size_t i = 0; i < end; ++i) {
        const Cell& c = line[i];
        if (c.width == 0)
            continue;
        if (c.chars.empty())
            out += ' ';
        for (char32_t ch : c.chars)
            utf8::append(out, ch);
    }
    return out;
}

std::string Term::text() const {
    return lines_text(0, total_lines());
}

std::string Term::lines_text(size_t first, size_t last) const {
    std::string out;
    last = std::min(last, total_lines());
    for (size_t i = first; i < last; ++i) {
        if (i > first)
            out += '\n';
        out += i < scrollback_.size()
                   ? line_text(scrollback_[i])
                   : line_text(screen_line(static_cast<int>(i - scrollback_.size())));
    }
    return out;
}

}  // namespace zephrin::terminal_core
