#include "terminal_core/term.h"

#include "base/utf8.h"

#include <vterm.h>

#include <algorithm>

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
        if (t.scrollback_.size() > kScrollbackLines)
            t.scrollback_.pop_front();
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
                c.attrs.underline = static_cast<unsigned>(src.underline);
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
                t.cursor_.shape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE
                                      ? CursorState::Shape::Underline
                                  : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT
                                      ? CursorState::Shape::Bar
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
}  // namespace

Term::Term(uint16_t columns, uint16_t lines, TermEvents events)
    : impl_(std::make_unique<Impl>()),
      events_(std::move(events)),
      scanner_(ModeScanner::Sink{
          [this](ColorQuery q) {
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
}

Term::~Term() {
    if (impl_->vt)
        vterm_free(impl_->vt);
}

void Term::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        size_t taken = scanner_.feed(bytes);
        vterm_input_write(impl_->vt, bytes.data(), taken);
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
        out += i < scrollback_.size() ? line_text(scrollback_[i])
                                      : line_text(screen_line(static_cast<int>(i - scrollback_.size())));
    }
    return out;
}

}  // namespace zephrin::terminal_core
