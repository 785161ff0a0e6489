// Indentation of an input: two spaces, inserted or removed at line starts (or at the caret).

#include "components/input/input_state.h"
#include "components/input/text_boundaries.h"

namespace zephrin::components {

namespace {

// The arithmetic in indent and outdent counts this unit as 2 bytes, or 3 with the line feed, so a
// new width must be changed there too.
constexpr std::string_view kIndentUnit = "  ";

// Pieces of start..end split at line feeds, a last empty piece kept after a final line feed.
std::vector<size_t> piece_lengths(const Rope& text, size_t start, size_t end) {
    std::string s = text.substr(start, end);
    std::vector<size_t> out;
    size_t from = 0;
    while (true) {
        size_t nl = s.find('\n', from);
        if (nl == std::string::npos) {
            out.push_back(s.size() - from);
            return out;
        }
        out.push_back(nl - from);
        from = nl + 1;
    }
}

}  // namespace

bool InputState::indentation_applies() const {
    if (is_code_editor())
        return true;
    auto* p = std::get_if<PlainTextMode>(&mode_);
    return p && p->multi_line;
}

// Steps one grapheme back from the selection's start and takes the line just after it, so a start
// already at a line start stays put. In "one\ntwo" a start of 4 gives at = 3, the line feed, and
// offset 4 lies on the second line.
size_t InputState::selection_line_start() const {
    if (!is_multi_line())
        return 0;
    size_t s = selected_range_.start;
    if (s == 0)
        return 0;
    size_t at = grapheme_boundary(text_, text_.clamp_to_char_boundary(s, true), false);
    auto it = std::upper_bound(atomic_ranges_.begin(), atomic_ranges_.end(), at,
                               [](size_t x, const ByteRange& a) { return x < a.end; });
    if (it != atomic_ranges_.end() && it->start < at)
        at = it->start;
    // CR LF is one grapheme, so `at` can stand on the CR, and at + 1 would still be on the line
    // before.
    if (text_.char_at(at) == '\r')
        ++at;
    // The last line feed at or before `at` ends the line before.
    return text_.line_start(text_.line_of_offset(std::min(at + 1, text_.len())));
}

void InputState::indent(bool block, gui::Context<InputState>& cx) {
    ByteRange sel = selected_range_;
    if (!block && sel.empty()) {
        replace_bytes({sel.start, sel.start}, kIndentUnit, cx);
        selected_range_ = {sel.start + 2, sel.start + 2};
        cx.notify();
        return;
    }
    size_t l = selection_line_start();
    size_t p = l, count = 0;
    // The lengths are taken once, before any edit shifts the text. With 1..7 selected in
    // "aa\nbb\ncc" they are 2, 2 and 1, so p runs 0, 5, 10 and the selection becomes 0..13.
    for (size_t len : piece_lengths(text_, l, sel.end)) {
        replace_bytes({p, p}, kIndentUnit, cx);
        count += 2;
        p += len + 3;
    }
    selected_range_ =
        sel.empty() ? ByteRange{sel.start + count, sel.end + count} : ByteRange{l, sel.end + count};
    cx.emit(InputEvent{InputEvent::SelectionChange{}});
    cx.notify();
}

void InputState::outdent(bool block, gui::Context<InputState>& cx) {
    ByteRange sel = selected_range_;
    size_t l = selection_line_start();
    if (!block && sel.empty()) {
        size_t ls = text_.line_start(text_.line_of_offset(sel.start));
        if (text_.substr(ls, std::min(text_.len(), ls + 2)) == kIndentUnit) {
            replace_bytes({ls, ls + 2}, {}, cx);
            // The caret goes back by two but not past the line start: from offset 1 in "  abc" it
            // lands on 0.
            size_t at = std::max(l, sel.start >= 2 ? sel.start - 2 : 0);
            selected_range_ = {at, at};
            cx.notify();
        }
        return;
    }
    size_t p = l, count = 0;
    for (size_t len : piece_lengths(text_, l, sel.end)) {
        // The last piece ends with the selection, so a line selected for fewer than two bytes
        // keeps its spaces.
        if (len >= 2 && text_.substr(p, p + 2) == kIndentUnit) {
            replace_bytes({p, p + 2}, {}, cx);
            len -= 2;
            count += 2;
        }
        // After a removal len is already two shorter, which matches the text that moved back.
        p += len + 1;
    }
    auto minus = [&](size_t x) { return x >= count ? x - count : 0; };
    selected_range_ = sel.empty() ? ByteRange{minus(sel.start), minus(sel.end)}
                                  : ByteRange{l, std::max(l, minus(sel.end))};
    cx.emit(InputEvent{InputEvent::SelectionChange{}});
    cx.notify();
}

}  // namespace zephrin::components
