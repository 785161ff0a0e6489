/*
 * Holds the editable text of an input together with its selection, undo history, row wrapping,
 * scrolling and input-method state, for plain, auto-growing and code-editor modes. An edit goes
 * through the same stages: the rope is changed, the wrapper re-measures the touched range, the
 * syntax object is told, and then the search panel, row count, version and Change event follow.
 * Positions inside are byte offsets into the rope, while the input-method functions convert from
 * and to UTF-16. Hit testing, caret x and scrolling read the last painted layout, so they fall
 * back to neutral results before the first paint. Scroll offsets are zero or negative, and many
 * changes only request one through pending_scroll. Focus and activation callbacks reach the state
 * through weak handles, because windows can change or outlive it.
 */
#include "components/input/input_state.h"

#include <algorithm>
#include <cmath>

#include "components/input/blink_cursor.h"
#include "components/input/code_editor_mode.h"
#include "components/input/context_menu.h"
#include "components/input/reload.h"
#include "components/input/search_panel.h"
#include "components/input/text_boundaries.h"
#include "gui/window/window.h"

namespace zephrin::components {

namespace {

// Limit in bytes on how far a word movement looks from the caret, so that one key press in a huge
// text costs a bounded scan.
constexpr size_t kWordSearchWindow = 16384;

// Decides whether text inserted directly after an atomic range gets a separating space. A comma or
// a full stop does not count, so punctuation can sit tight against the range.
bool is_word_char_for_spacing(char32_t c) {
    return c == '-' || c == '_' || is_alphanumeric(c);
}

}  // namespace

// The blink cursor and the context menu are entities of their own. The menu gets a weak handle
// back to this input, so the two do not keep each other alive.
InputState::InputState(gui::Window& window, gui::Context<InputState>& cx)
    : history_(std::chrono::seconds(1), cx.app().now()),
      focus_handle_(window.focus_handle()),
      blink_cursor_(cx.app().new_entity<BlinkCursor>(BlinkCursor{})),
      context_menu_(cx.app().new_entity<MouseContextMenu>([&](gui::Context<MouseContextMenu>& mc) {
          return MouseContextMenu(cx.weak_entity(), mc);
      })) {
    focus_handle_.tab_stop(true);
    // Each notification of the blink cursor is passed on as one of this input, so the caret is
    // repainted when its visibility flips.
    subscriptions_.push_back(
        cx.observe(blink_cursor_, [](InputState&, const auto&, auto& c) { c.notify(); }));
    const gui::TextStyle& style = window.text_style();
    wrapper_.configure(style.font(), style.font_size_px(window.rem_size()), std::nullopt, {});
    watch_window(window, cx);
}

InputState::InputState(InputState&&) noexcept = default;
InputState& InputState::operator=(InputState&&) noexcept = default;

InputState::~InputState() {
    // Moving a shared_ptr empties the source, so a moved-from state has a null alive_ here. The
    // flag then belongs to the new object and has to stay true.
    if (alive_)
        *alive_ = false;
    clear_pending_wrap();
}

// Ties this state to one window. The focus listeners return ids that adopt_window uses to remove
// them again; the activation observer has none and relies on the shared alive flag instead.
void InputState::watch_window(gui::Window& window, gui::Context<InputState>& cx) {
    window_id_ = window.id();
    auto weak = cx.weak_entity();
    gui::App& app = cx.app();
    auto alive = alive_;
    auto& focus = window.focus_state();
    focus_listeners_.push_back(focus.listen(
        focus_handle_.id(), gui::FocusEventKind::Focus, [weak, &app](const gui::FocusChange&) {
            (void)weak.update(app, [](InputState& s, auto& c) { s.on_focus_changed(true, c); });
        }));
    focus_listeners_.push_back(focus.listen(
        focus_handle_.id(), gui::FocusEventKind::Blur, [weak, &app](const gui::FocusChange&) {
            (void)weak.update(app, [](InputState& s, auto& c) { s.on_focus_changed(false, c); });
        }));
    // The flag is captured by value as it is at registration. After adopt_window clears it and
    // installs a new one, this callback still sees the old flag and returns.
    window.on_active_changed([weak, alive](gui::Window& w, gui::App& app, bool active) {
        if (!*alive)
            return;
        (void)weak.update(app, [&](InputState& s, gui::Context<InputState>&) {
            // Becoming active restarts the blink only if this input holds the focus. Becoming
            // active without focus changes nothing, and becoming inactive stops the blink in
            // either case.
            s.blink_cursor_.update(app, [&](BlinkCursor& b, gui::Context<BlinkCursor>& bc) {
                if (active && w.is_focused(s.focus_handle_))
                    b.start(bc);
                else if (!active)
                    b.stop(bc);
            });
        });
    });
}

// Moves the state to another window: unhook from the old one, register with the new one, and drop
// what was measured in the old one. Calling it again for the current window costs only an id
// comparison.
void InputState::adopt_window(gui::Window& window, gui::Context<InputState>& cx) {
    if (window.id() == window_id_)
        return;
    // The old window may be gone already. In that case there is nothing to unlisten, and the
    // stored ids are simply forgotten.
    if (gui::Window* old = gui::find_window(cx.app(), window_id_))
        for (uint64_t id : focus_listeners_)
            old->focus_state().unlisten(id);
    focus_listeners_.clear();
    // The old window's activation observer cannot be removed: it finds itself outdated.
    *alive_ = false;
    // The new flag has to exist before watch_window runs, because that function copies alive_ into
    // the activation callback.
    alive_ = std::make_shared<bool>(true);
    watch_window(window, cx);
    context_menu_ = cx.app().new_entity<MouseContextMenu>(
        [&](gui::Context<MouseContextMenu>& mc) { return MouseContextMenu(cx.weak_entity(), mc); });
    // The drag anchor and the painted lines refer to the old window's geometry and must not be
    // used for hit testing in the new one.
    drag_selection = {};
    last_layout_.reset();
    // The listeners report changes only. If the handle already has the focus in the new window, no
    // event would follow, so the focus handling is run by hand.
    if (window.is_focused(focus_handle_))
        on_focus_changed(true, cx);
}

// Turns a focus change into blinking, an event and a repaint. A blur caused by the input's own
// menu is swallowed whole: the blink goes on and no Blur event is sent.
void InputState::on_focus_changed(bool focused, gui::Context<InputState>& cx) {
    if (focused) {
        blink_cursor_.update(cx.app(), [](BlinkCursor& b, auto& bc) { b.start(bc); });
        cx.emit(InputEvent{InputEvent::Focus{}});
    } else {
        if (cx.app().read(context_menu_).open)
            return;  // the focus went to this input's own menu
        blink_cursor_.update(cx.app(), [](BlinkCursor& b, auto& bc) { b.stop(bc); });
        cx.emit(InputEvent{InputEvent::Blur{}});
    }
    cx.notify();
}

// Ends whatever is in progress (blinking, drags, wheel gesture, composition and menu) without
// touching the text or the selection.
void InputState::deactivate(gui::Context<InputState>& cx) {
    blink_cursor_.update(cx.app(), [](BlinkCursor& b, auto& bc) { b.stop(bc); });
    // A button released after this lands on nothing: no drag may resume from a stale anchor.
    end_drag();
    resize_drag.reset();
    wheel_gesture = false;
    wheel_axis_horizontal.reset();
    // The composed text stays as typed; only the input method's hold on it goes.
    marked_range_.reset();
    if (cx.app().read(context_menu_).open)
        context_menu_.update(cx.app(), [](MouseContextMenu& m, auto& mc) { m.close(mc); });
    cx.notify();
}

// ---- Builders

InputState&& InputState::code_editor(std::string language) && {
    // Replaces the whole mode, including any settings an earlier builder call made in it.
    mode_ = CodeEditorMode{std::move(language), true, std::make_shared<CodeEditorSyntax>()};
    searchable_ = true;
    return std::move(*this);
}

// Sets the rope directly, with no history entry and no Change event. A builder has no context to
// parse with, so the syntax pass is left for run_pending_reparse.
InputState&& InputState::default_value(std::string_view text) && {
    text_ = Rope(text);
    reparse_pending = true;
    return std::move(*this);
}

InputState&& InputState::placeholder(std::string text) && {
    placeholder_ = std::move(text);
    return std::move(*this);
}

// Applies to the plain text mode only. After code_editor or auto_grow it has no effect, as those
// modes carry their own answer to is_multi_line.
InputState&& InputState::multi_line() && {
    if (auto* p = std::get_if<PlainTextMode>(&mode_))
        p->multi_line = true;
    return std::move(*this);
}

InputState&& InputState::auto_grow(size_t min_rows, size_t max_rows) && {
    // Keeps the bounds in order, which std::clamp in recompute_auto_grow_rows requires. For
    // example, auto_grow(5, 3) becomes 5 to 5.
    if (min_rows > max_rows)
        max_rows = min_rows;
    mode_ = AutoGrowMode{min_rows, min_rows, max_rows};
    return std::move(*this);
}

// An auto-growing input whose maximum is one row counts as single-line. Modes other than plain and
// auto-grow, such as the code editor, are multi-line.
bool InputState::is_multi_line() const {
    if (auto* p = std::get_if<PlainTextMode>(&mode_))
        return p->multi_line;
    if (auto* a = std::get_if<AutoGrowMode>(&mode_))
        return a->max_rows > 1;
    return true;
}

// Scrolls along one axis per event and reports whether the offset really moved. At the end of the
// content the clamped offset equals the old one, so the result is false and nothing is repainted.
bool InputState::scroll_by_wheel(const gui::ScrollWheelEvent& e, gui::Window& window,
                                 gui::Context<InputState>& cx) {
    float lh = last_layout_ ? last_layout_->line_height
                            : window.text_style().line_height_px(window.rem_size());
    gui::Point<> delta = e.delta;
    bool starts = e.phase == gui::TouchPhase::Started;
    // Wheels that report lines are scaled by the line height. They also drop the axis lock on each
    // event, so the axis is chosen afresh every time.
    if (e.is_lines) {
        delta = {e.delta.x * lh, e.delta.y * lh};
        wheel_axis_horizontal.reset();
        wheel_gesture = starts;
    } else if (starts) {
        wheel_gesture = true;
        wheel_axis_horizontal.reset();
    }
    bool horizontal = std::abs(delta.y) < std::abs(delta.x);
    // In a code editor the first non-zero movement of a gesture fixes the axis. Once it is
    // horizontal, a later delta of (1, 5) still scrolls sideways by 1 instead of jumping down by
    // 5. An opening event with no movement leaves the choice open.
    if (is_code_editor() && wheel_gesture && (delta.x != 0 || delta.y != 0)) {
        if (!wheel_axis_horizontal)
            wheel_axis_horizontal = horizontal;
        else
            horizontal = *wheel_axis_horizontal;
    }
    gui::Point<> from = scroll_handle_.offset();
    gui::Point<> to = clamp_scroll(horizontal ? gui::Point<>{from.x + delta.x, from.y}
                                              : gui::Point<>{from.x, from.y + delta.y});
    if (to == from)
        return false;
    scroll_handle_.set_offset(to);
    // The user's own scroll takes precedence over a requested one that is still waiting.
    pending_scroll.reset();
    cx.notify();
    return true;
}

// Wrapping is given up for single-line inputs and for very large texts. clamp_scroll and scroll_to
// rely on this answer to pin the horizontal offset to 0.
bool InputState::wraps() const {
    return soft_wrap_ && is_multi_line() && text_.len() <= kLargeTextBytes &&
           !wrapper_.large_text();
}

// Limits an offset to the range from view minus content up to 0. With a view of 300 and content of
// 1000, y runs from -700 to 0. With content of 200 the difference is +100, and the min with 0
// turns it into an empty range at 0; without it std::clamp would get reversed bounds.
gui::Point<> InputState::clamp_scroll(gui::Point<> offset) const {
    gui::Size<> view = last_bounds.size;
    float y = is_multi_line()
                  ? std::clamp(offset.y, std::min(view.height - content_size.height, 0.f), 0.f)
                  : 0.f;
    float x =
        wraps() ? 0.f : std::clamp(offset.x, std::min(view.width - content_size.width, 0.f), 0.f);
    return {x, y};
}

// ---- Setters

void InputState::set_placeholder(std::string text, gui::Context<InputState>& cx) {
    if (text == placeholder_)
        return;
    placeholder_ = std::move(text);
    cx.notify();
}

void InputState::set_disabled(bool disabled, gui::Context<InputState>& cx) {
    if (disabled == disabled_)
        return;
    disabled_ = disabled;
    blink_cursor_.update(cx.app(), [&](BlinkCursor& b, auto& bc) { b.set_enabled(!disabled, bc); });
    cx.notify();
}

void InputState::set_highlight_language(std::string language, gui::Context<InputState>& cx) {
    if (auto* c = std::get_if<CodeEditorMode>(&mode_)) {
        c->language = std::move(language);
        // The old syntax state is cleared and then replaced, not reused. on_text_change passes the
        // shared pointer along, so a holder of the old object cannot write into the one for the
        // new language.
        if (c->syntax)
            c->syntax->clear(cx.app());
        c->syntax = std::make_shared<CodeEditorSyntax>();
        reparse_pending = true;
    }
    cx.notify();
}

void InputState::set_atomic_ranges(std::vector<ByteRange> ranges, gui::Context<InputState>& cx) {
    // snap_out_of_atomic runs a binary search on the range ends. Sorting by start also orders the
    // ends as long as the ranges do not overlap, which callers have to ensure.
    std::sort(ranges.begin(), ranges.end(), [](auto& a, auto& b) { return a.start < b.start; });
    atomic_ranges_ = std::move(ranges);
    cx.notify();
}

void InputState::clear_highlight_cache(gui::Context<InputState>& cx) {
    if (auto* c = std::get_if<CodeEditorMode>(&mode_); c && c->syntax)
        c->syntax->clear(cx.app());
    cx.notify();
}

// Carries out the parse that default_value, set_value and set_highlight_language only ask for. The
// empty range with is_edit false marks it as a pass over the text as it stands, not as an edit.
void InputState::run_pending_reparse(gui::Context<InputState>& cx) {
    if (!reparse_pending)
        return;
    reparse_pending = false;
    on_text_change({0, 0}, {}, false, cx);
}

size_t InputState::wrapped_rows_between(size_t a, size_t b) const {
    return wrapper_.wrapped_rows_between(a, b);
}

// Fits the height to the wrapped rows. With bounds 2 and 6, a text of 4 rows gives 4, one of 10
// gives 6 and an empty one gives 2. It has to run after each wrapper change that can alter the row
// count.
void InputState::recompute_auto_grow_rows() {
    if (auto* a = std::get_if<AutoGrowMode>(&mode_); a && a->max_rows > 1)
        a->rows = std::clamp(std::max<size_t>(1, wrapper_.total_rows()), a->min_rows, a->max_rows);
}

// Changes which lines are folded while keeping the line at the top of the view in place. Without a
// painted layout there is no line height, so the ranges are set with no scroll correction.
void InputState::set_collapsed_ranges(std::vector<LineRange> ranges, gui::Context<InputState>& cx) {
    if (ranges == wrapper_.collapsed_ranges())
        return;
    if (!last_layout_ || last_layout_->line_height <= 0) {
        wrapper_.set_collapsed_ranges(std::move(ranges));
    } else {
        float lh = last_layout_->line_height;
        gui::Point<> offset = pending_scroll.value_or(scroll_handle_.offset());
        // Finds the row at the top of the view. With a line height of 20, a padding of 4 and y at
        // -104, it is row 5. The max with 0 comes before the cast because converting a negative
        // float to an unsigned type is undefined.
        auto top = static_cast<size_t>(std::max(0.f, std::floor(-(offset.y + top_padding) / lh)));
        size_t line = wrapper_.line_for_row(top);
        // The byte offset of the line start is taken before the folding changes. Row numbers shift
        // with the new ranges, but this offset still names the same line afterwards.
        size_t at = text_.line_start(line);
        wrapper_.set_collapsed_ranges(std::move(ranges));
        size_t row = wrapper_.row_for_offset(at).row;
        pending_scroll = gui::Point<>{offset.x, -static_cast<float>(row) * lh};
    }
    recompute_auto_grow_rows();
    cx.notify();
}

// Sets spacer rows between lines and shifts the scroll by as many rows as the top line moved.
// Unlike set_collapsed_ranges it adds a difference to the old offset, so a partly scrolled row
// stays partly scrolled.
void InputState::set_spacer_rows(std::vector<std::pair<size_t, size_t>> entries,
                                 gui::Context<InputState>& cx) {
    if (!last_layout_ || last_layout_->line_height <= 0) {
        if (wrapper_.set_spacer_rows(std::move(entries)))
            cx.notify();
        recompute_auto_grow_rows();
        return;
    }
    float lh = last_layout_->line_height;
    gui::Point<> offset = pending_scroll.value_or(scroll_handle_.offset());
    auto top = static_cast<size_t>(std::max(0.f, std::floor(-(offset.y + top_padding) / lh)));
    size_t line = wrapper_.line_for_row(top);
    size_t before = wrapper_.line_first_row(line);
    if (!wrapper_.set_spacer_rows(std::move(entries)))
        return;
    size_t after = wrapper_.line_first_row(line);
    if (after != before) {
        // The rows are converted before subtracting, since an unsigned difference would wrap when
        // the line moves up. Going from row 10 to 13 at 20 px per row gives a dy of -60.
        float dy = -(static_cast<float>(after) - static_cast<float>(before)) * lh;
        pending_scroll = gui::Point<>{offset.x, offset.y + dy};
    }
    recompute_auto_grow_rows();
    cx.notify();
}

// Unfolds the whole collapsed range that holds the offset and announces it with an Expanded event.
// It returns false, changing nothing, when the line is not folded.
bool InputState::expand_collapsed_at(size_t offset, gui::Context<InputState>& cx) {
    size_t line = text_.line_of_offset(offset);
    auto range = wrapper_.collapsed_range_of(line);
    if (!range)
        return false;
    auto ranges = wrapper_.collapsed_ranges();
    std::erase(ranges, *range);
    wrapper_.set_collapsed_ranges(std::move(ranges));
    recompute_auto_grow_rows();
    cx.emit(InputEvent{InputEvent::Expanded{*range}});
    cx.notify();
    return true;
}

// ---- Focus

void InputState::focus(gui::Window& window, gui::Context<InputState>& cx) {
    window.focus(focus_handle_);
    blink_cursor_.update(cx.app(), [](BlinkCursor& b, auto& bc) { b.start(bc); });
}

bool InputState::is_focused(gui::Window& window) const {
    return window.is_focused(focus_handle_);
}

// ---- Text changes

ByteRange InputState::range_from_utf16(gui::Utf16Range range) const {
    // UTF-16 units and bytes drift apart after the first non-ASCII character. In "aé😀b" the units
    // 1 to 4 cover "é😀", which are the bytes 1 to 7. A reversed range is put in order.
    size_t a = offset_from_utf16(range.start), b = offset_from_utf16(range.end);
    return ByteRange{a, b}.normalized();
}

std::string InputState::text_for_range(gui::Utf16Range& range) const {
    ByteRange r = range_from_utf16(range);
    // The range is also an output: it is rewritten to describe the text that is really returned,
    // which can differ from the request after conversion.
    range = range_to_utf16(r);
    return text_.substr(r.start, r.end);
}

std::optional<gui::Utf16Range> InputState::ime_marked_range() const {
    if (!marked_range_)
        return std::nullopt;
    return range_to_utf16(*marked_range_);
}

void InputState::pause_blink(gui::App& app) {
    blink_cursor_.update(app, [](BlinkCursor& b, auto& bc) { b.pause(bc); });
}

// Passes a text change to the syntax object; the other modes have none and return at once. text_
// must already hold the new text, while old_range refers to the text before the change.
void InputState::on_text_change(ByteRange old_range, std::string_view inserted, bool is_edit,
                                gui::Context<InputState>& cx) {
    auto* c = std::get_if<CodeEditorMode>(&mode_);
    if (!c)
        return;
    if (!c->syntax)
        c->syntax = std::make_shared<CodeEditorSyntax>();
    // This local copy keeps the syntax object alive during the call even if the mode's pointer is
    // replaced meanwhile. It is also passed as the last argument, so the callee can hold on to it.
    auto syntax = c->syntax;
    syntax->on_text_change(c->language, text_, old_range, inserted, is_edit, cx, syntax);
}

void InputState::replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                       gui::Context<InputState>& cx) {
    if (disabled_)
        return;
    // An explicit range wins, then the text being composed, then the selection. Plain typing
    // during a composition therefore replaces the composed text.
    ByteRange r = range ? range_from_utf16(*range) : marked_range_.value_or(selected_range_);
    replace_bytes(r, text, cx);
}

// The common path for typed, pasted and programmatic edits. It cleans and aligns the input,
// splices the rope, updates wrapper and syntax, places the caret, records history and finishes in
// text_change_tail. A disabled input ignores the call.
void InputState::replace_bytes(ByteRange range, std::string_view raw_text,
                               gui::Context<InputState>& cx) {
    if (disabled_)
        return;
    pause_blink(cx.app());
    std::string text = sanitize_utf8(raw_text);
    range = range.normalized();
    range.start = text_.clamp_to_char_boundary(range.start);
    // The start rounds down and the end rounds up, so a range that cuts through a multi-byte
    // character takes in the whole character and the rope stays valid UTF-8.
    range.end = text_.clamp_to_char_boundary(std::max(range.start, range.end), true);

    // Separating spaces next to atomic ranges.
    bool lead = false, trail = false;
    // A deletion inserts nothing and so never gains a space.
    if (!text.empty()) {
        Rope probe(text);
        char32_t first = probe.char_at(0);
        char32_t last = probe.char_at(probe.prev_char_boundary(probe.len()));
        // With an atomic range at 0..5, typing "x" at 5 inserts " x". Typing "x" directly before
        // the range inserts "x ". In front of a range any last character but white space gets the
        // gap, while behind one only word characters do.
        for (const auto& a : atomic_ranges_) {
            if (a.end == range.start && is_word_char_for_spacing(first))
                lead = true;
            if (a.start == range.end && !is_white_space(last))
                trail = true;
        }
    }
    std::string inserted = (lead ? " " : "") + text + (trail ? " " : "");

    // Selection and rope are saved before the splice, because undo restores exactly this pair.
    SelectionSnapshot before{selected_range_.start, selected_range_.end, selection_reversed_};
    Rope old_text = text_;
    text_.replace(range.start, range.end, inserted);
    // The caret goes after the typed text but before an added trailing space, so further typing
    // continues the word. Inserting "x " at 0 leaves it at 1.
    size_t caret = range.start + inserted.size() - (trail ? 1 : 0);
    caret = text_.clamp_to_char_boundary(caret, true);
    // The new text can merge with its neighbour into one grapheme, for instance a letter placed
    // before a combining mark. The caret then moves forward past the whole cluster.
    if (caret != 0 && caret != text_.len())
        caret = snap_to_grapheme(text_, caret, true);
    // Wrapper and syntax need the new text together with the old range, so both are called after
    // the splice.
    wrapper_.update(text_, range.start, range.end, inserted.size());
    on_text_change(range, inserted, true, cx);
    selected_range_ = {caret, caret};
    selection_reversed_ = false;
    ByteRange new_range{range.start, range.start + inserted.size()};
    // The ignore flag is raised by set_value, undo and redo. The merge flag, which a composition
    // raises, is lowered only after the push, so the committed text is still recorded under it and
    // later typing is not.
    if (!history_.ignore) {
        history_.push(
            HistoryEntry{old_text, text_, before, {caret, caret, false}, range, new_range, 0},
            cx.app().now());
        history_.merge = false;
    }
    marked_range_.reset();
    text_change_tail(range, new_range, cx);
}

// The shared end of a text change. The version rises before last_change_ and the event are built,
// so both carry the same number. Callers pass update_cursor as false when they handle the caret's
// x themselves.
void InputState::text_change_tail(ByteRange old_range, ByteRange new_range,
                                  gui::Context<InputState>& cx, bool update_cursor) {
    if (update_cursor)
        update_cursor_x();
    if (search_panel) {
        Rope text = text_;
        cx.app().update(*search_panel, [&](SearchPanel& p, gui::Context<SearchPanel>& pc) {
            p.set_text(text, pc);
        });
    }
    recompute_auto_grow_rows();
    ++version_;
    last_change_ = TextChange{old_range, new_range, version_};
    cx.emit(InputEvent{InputEvent::Change{old_range, new_range, version_}});
    cx.notify();
}

// Replaces the content as if loading it: the edit still emits Change but is not recorded, and a
// disabled input is enabled for its duration because replace_bytes would refuse otherwise. The old
// undo stacks remain, which apply_history_group has to cope with.
void InputState::set_value(std::string_view text, gui::Context<InputState>& cx) {
    history_.ignore = true;
    bool was_disabled = disabled_;
    disabled_ = false;
    replace_bytes({0, text_.len()}, text, cx);
    clear_highlight_cache(cx);
    disabled_ = was_disabled;
    history_.ignore = false;
    // A multi-line input shows its beginning, while a single-line one puts the caret at the end,
    // ready for more typing.
    size_t caret = is_multi_line() ? 0 : text_.len();
    selected_range_ = {caret, caret};
    selection_reversed_ = false;
    if (is_code_editor())
        reparse_pending = true;
    scroll_handle_.set_offset({0, 0});
    cx.notify();
}

// Installs a finished rope. The caller must ensure that new_text equals the current text with
// old_range replaced by the contents of new_range, since wrapper and syntax update only that part.
// Selection and history are left to the caller.
void InputState::apply_text_change(const Rope& new_text, ByteRange old_range, ByteRange new_range,
                                   gui::Context<InputState>& cx) {
    // For very large texts the inserted string is left empty to avoid a big copy, so an empty
    // string here does not mean that nothing was inserted.
    std::string inserted = new_text.len() > kLargeTextBytes
                               ? std::string()
                               : new_text.substr(new_range.start, new_range.end);
    wrapper_.update(new_text, old_range.start, old_range.end, new_range.len());
    text_ = new_text;
    on_text_change(old_range, inserted, true, cx);
    text_change_tail(old_range, new_range, cx, false);
}

void InputState::replace_all_text(const Rope& new_text, gui::Context<InputState>& cx) {
    if (disabled_)
        return;
    SelectionSnapshot before{selected_range_.start, selected_range_.end, selection_reversed_};
    Rope old_text = text_;
    ByteRange old_range{0, text_.len()}, new_range{0, new_text.len()};
    apply_text_change(new_text, old_range, new_range, cx);
    selected_range_ = {0, 0};
    selection_reversed_ = false;
    marked_range_.reset();
    // A new group before and after the push makes the replacement an undo step of its own, not
    // merged with the typing around it.
    history_.start_new_group();
    history_.push(HistoryEntry{old_text, text_, before, {0, 0, false}, old_range, new_range, 0},
                  cx.app().now());
    history_.start_new_group();
    autoscroll_selection.reset();
}

// Replays the entries in the order given and then takes the selection from the last one. The group
// must not be empty, which undo and redo check before calling.
void InputState::apply_history_group(std::vector<HistoryEntry> group, bool undoing,
                                     gui::Context<InputState>& cx) {
    for (const HistoryEntry& e : group) {
        const Rope& expected = undoing ? e.text_after : e.text_before;
        const Rope& target = undoing ? e.text_before : e.text_after;
        if (!(text_ == expected)) {
            // The text moved on without the history (set_value keeps the stacks): the recorded
            // ranges do not hold here, so the whole text is replaced as one step.
            apply_text_change(target, {0, text_.len()}, {0, target.len()}, cx);
        } else if (undoing) {
            // Undo swaps the ranges. If an edit turned bytes 3..5 into 3..7, undoing it replaces
            // 3..7 and leaves 3..5.
            apply_text_change(target, e.new_range, e.old_range, cx);
        } else {
            apply_text_change(target, e.old_range, e.new_range, cx);
        }
    }
    const HistoryEntry& last = group.back();
    SelectionSnapshot sel = undoing ? last.selection_before : last.selection_after;
    size_t len = text_.len();
    // The recorded selection is limited to the present length, so it cannot point past the end of
    // the text.
    selected_range_ = ByteRange{std::min(sel.start, len), std::min(sel.end, len)}.normalized();
    selection_reversed_ = sel.reversed;
    marked_range_.reset();
    scroll_to(head(), ScrollDirection::Any, cx);
    update_cursor_x();
    cx.emit(InputEvent{InputEvent::SelectionChange{}});
    cx.notify();
}

void InputState::undo(gui::Context<InputState>& cx) {
    history_.ignore = true;
    auto group = history_.take_undo_group();
    if (!group.empty())
        apply_history_group(std::move(group), true, cx);
    history_.ignore = false;
}

void InputState::redo(gui::Context<InputState>& cx) {
    history_.ignore = true;
    auto group = history_.take_redo_group();
    if (!group.empty())
        apply_history_group(std::move(group), false, cx);
    history_.ignore = false;
}

// Applies a prepared list of edits while keeping caret, selection and scroll position on the same
// text. It returns false when the list was computed from another rope, since its offsets would not
// fit; an empty list succeeds without any change.
bool InputState::apply_edits(const EditList& edits, gui::Context<InputState>& cx) {
    if (!edits.base.same_storage(text_))
        return false;
    if (edits.steps.empty())
        return true;
    // The steps below update the wrapper incrementally, which needs an existing row table to start
    // from.
    if (!wrapper_.built())
        wrapper_.rebuild(text_);
    size_t h = head(), a = anchor();
    std::optional<float> lh;
    if (last_layout_ && last_layout_->line_height > 0)
        lh = last_layout_->line_height;
    // Remembers what stood at the top of the view: the scroll y, the byte offset where the top row
    // starts, and that row's number. The offset follows the edits, and the row difference then
    // gives the scroll correction.
    struct ScrollAnchor {
        float y;
        size_t offset;
        size_t row;
    };
    auto take_anchor = [&](float y) -> ScrollAnchor {
        size_t total = std::max<size_t>(1, wrapper_.total_rows());
        auto top = static_cast<size_t>(std::max(0.f, std::floor(-(y + top_padding) / *lh)));
        // The scroll position can lie beyond the last row, so the row is limited to the last one
        // before it is looked up.
        top = std::min(top, total - 1);
        size_t off = wrapper_.row_start(top).first;
        return {y, off, wrapper_.row_for_offset(off).row};
    };
    // The current scroll and a pending one can show different places, so each gets its own anchor.
    // Both exist only if lh is set, which is what allows take_anchor and restore to dereference
    // it.
    std::optional<ScrollAnchor> view_anchor, pending_anchor;
    if (lh) {
        view_anchor = take_anchor(scroll_handle_.offset().y);
        if (pending_scroll)
            pending_anchor = take_anchor(pending_scroll->y);
    }
    // Recorded undo entries hold ranges and ropes from before these edits, so the stacks are
    // dropped instead of being carried over.
    history_.clear();
    // A re-wrap in flight was measured on the text before the edits.
    clear_pending_wrap();
    // Steps run from the last change in the text to the first, so the first step's old end and
    // the last step's old start are offsets of the original text.
    size_t first_start = edits.steps.back().old_range.start;
    size_t last_end = edits.steps.front().old_range.end;
    size_t len_at_start = text_.len();
    // Working from the end of the text towards its start keeps the offsets of the remaining steps
    // valid. The length is read before text_ changes, because the offsets are adjusted against the
    // text each step applies to.
    for (const EditStep& step : edits.steps) {
        size_t len_before = text_.len();
        size_t n = step.inserted.len();
        h = adjust_offset(h, step.old_range, n, len_before);
        a = adjust_offset(a, step.old_range, n, len_before);
        if (view_anchor)
            view_anchor->offset = adjust_offset(view_anchor->offset, step.old_range, n, len_before);
        if (pending_anchor)
            pending_anchor->offset =
                adjust_offset(pending_anchor->offset, step.old_range, n, len_before);
        wrapper_.update(step.text_after, step.old_range.start, step.old_range.end, n);
        text_ = step.text_after;
        std::string inserted =
            text_.len() > kLargeTextBytes ? std::string() : step.inserted.to_string();
        on_text_change(step.old_range, inserted, true, cx);
    }
    // Signed, because the text may shrink. If the edits span 10..50 and the text goes from 100 to
    // 95 bytes, the delta is -5 and the new range is 10..45.
    long delta = static_cast<long>(text_.len()) - static_cast<long>(len_at_start);
    marked_range_.reset();
    // An edit can leave an offset inside a character or a grapheme cluster, so both ends are
    // aligned again before they form the selection.
    h = snap_to_grapheme(text_, text_.clamp_to_char_boundary(h), false);
    a = snap_to_grapheme(text_, text_.clamp_to_char_boundary(a), false);
    selected_range_ = ByteRange{std::min(h, a), std::max(h, a)};
    selection_reversed_ = h < a;
    autoscroll_selection = selected_range_;
    cursor_x_.reset();
    drag_selection = {};
    cx.emit(InputEvent{InputEvent::SelectionChange{}});
    // Shifts y by the rows the anchor moved. If its row went from 10 to 14 at 20 px each, a y of
    // -200 becomes -280, and any part of a row that was scrolled away is kept.
    auto restore = [&](const ScrollAnchor& anchor) {
        size_t row = wrapper_.row_for_offset(anchor.offset).row;
        return anchor.y - (static_cast<float>(row) - static_cast<float>(anchor.row)) * *lh;
    };
    if (view_anchor)
        scroll_handle_.set_offset({scroll_handle_.offset().x, restore(*view_anchor)});
    if (pending_anchor)
        pending_scroll = gui::Point<>{pending_scroll->x, restore(*pending_anchor)};
    ByteRange old_range{first_start, last_end};
    ByteRange new_range{first_start, static_cast<size_t>(static_cast<long>(last_end) + delta)};
    text_change_tail(old_range, new_range, cx, false);
    return true;
}

// Goes through a diff against the current text, so that unchanged parts keep the caret and the
// scroll position in place, where replace_all_text would send the caret to 0.
void InputState::reload_text(const Rope& new_text, gui::Context<InputState>& cx) {
    (void)apply_edits(reload_diff_edits(text_, new_text, false), cx);
}

// ---- Input methods

void InputState::ime_replace_and_mark(std::optional<gui::Utf16Range> range,
                                      std::string_view raw_text,
                                      std::optional<gui::Utf16Range> new_selected,
                                      gui::Context<InputState>& cx) {
    if (disabled_)
        return;
    std::string text = sanitize_utf8(raw_text);
    ByteRange r = range ? range_from_utf16(*range) : marked_range_.value_or(selected_range_);
    r.start = text_.clamp_to_char_boundary(r.start);
    r.end = text_.clamp_to_char_boundary(std::max(r.start, r.end), true);
    // The first call of a composition finds no marked range and opens a new undo group. Later
    // calls find one and stay in that group, so the intermediate stages do not each begin a new
    // step.
    if (!marked_range_)
        history_.start_new_group();
    SelectionSnapshot before{selected_range_.start, selected_range_.end, selection_reversed_};
    Rope old_text = text_;
    text_.replace(r.start, r.end, text);
    wrapper_.update(text_, r.start, r.end, text.size());
    on_text_change(r, text, true, cx);
    if (!text.empty()) {
        marked_range_ = ByteRange{r.start, r.start + text.size()};
        // The requested selection counts UTF-16 units from the start of the inserted text, not of
        // the document. With "né" inserted at byte 10, a caret at unit 2 lands on byte 13.
        if (new_selected) {
            Rope inserted(text);
            size_t s = r.start + inserted.utf16_to_offset(new_selected->start);
            size_t e = r.start + inserted.utf16_to_offset(new_selected->end);
            selected_range_ = ByteRange{s, e}.normalized();
        } else {
            selected_range_ = {r.start + text.size(), r.start + text.size()};
        }
    } else {
        // Empty text ends the composition: nothing is marked any more and the caret returns to
        // where it began.
        marked_range_.reset();
        selected_range_ = {r.start, r.start};
    }
    selection_reversed_ = false;
    if (search_panel) {
        Rope snapshot = text_;
        cx.app().update(*search_panel, [&](SearchPanel& p, gui::Context<SearchPanel>& pc) {
            p.set_text(snapshot, pc);
        });
    }
    recompute_auto_grow_rows();
    // Raised before the push so that this entry is recorded as part of the running composition;
    // replace_bytes lowers it again.
    history_.merge = true;
    ByteRange new_range{r.start, r.start + text.size()};
    if (!history_.ignore) {
        history_.push(HistoryEntry{old_text,
                                   text_,
                                   before,
                                   {selected_range_.start, selected_range_.end, false},
                                   r,
                                   new_range,
                                   0},
                      cx.app().now());
    }
    ++version_;
    last_change_ = TextChange{r, new_range, version_};
    cx.emit(InputEvent{InputEvent::Change{r, new_range, version_}});
    cx.notify();
}

// Gives the place of a text range from the painted lines, for example to position a candidate
// window. A start that is not painted falls back to the point 0, 0, and such an end falls back to
// the start, giving zero width.
std::optional<gui::Bounds<>> InputState::ime_bounds_for_range(gui::Utf16Range range) const {
    if (!last_layout_ || !text_bounds)
        return std::nullopt;
    ByteRange r = range_from_utf16(range);
    auto locate = [&](size_t offset) -> std::optional<gui::Point<>> {
        for (const PaintedLine& line : last_layout_->lines) {
            if (offset < line.start || offset > line.start + line.len)
                continue;
            size_t col = offset - line.start;
            float top = line.top + static_cast<float>(line.spacer_rows + line.first_row) *
                                       last_layout_->line_height;
            for (const auto& row : line.rows) {
                // Both ends are inclusive, so an offset on a soft wrap is found at the end of the
                // upper row, not at the start of the lower one.
                if (col >= row.start && (col <= row.end)) {
                    float x = row.layout ? row.layout->x_for_index(col - row.start) : 0;
                    return gui::Point<>{x, top};
                }
                top += last_layout_->line_height;
            }
        }
        return std::nullopt;
    };
    auto s = locate(r.start).value_or(gui::Point<>{0, 0});
    auto e = locate(r.end).value_or(s);
    // line.top already includes the vertical origin, so only x needs the text origin and the
    // gutter. When the range ends further left on a later row, the width is held at 0.
    return gui::Bounds<>{{text_bounds->origin.x + last_layout_->gutter_width + s.x, s.y},
                         {std::max(0.f, e.x - s.x), last_layout_->line_height}};
}

std::optional<size_t> InputState::ime_index_for_point(gui::Point<> point) const {
    if (!last_layout_)
        return std::nullopt;
    const auto& b = last_bounds;
    // A point outside the input yields no index here, whereas index_for_position would return the
    // nearest one.
    if (point.x < b.origin.x || point.y < b.origin.y || point.x > b.origin.x + b.size.width ||
        point.y > b.origin.y + b.size.height)
        return std::nullopt;
    return text_.offset_to_utf16(index_for_position(point));
}

// ---- Selection

size_t InputState::snap_out_of_atomic(size_t c, size_t r) const {
    // Finds the first range that ends after c; c is strictly inside it only if the range also
    // starts before c. For 10..20, c = 12 coming from r = 25 goes to 10, and coming from r = 8
    // goes to 20, so a caret movement crosses the range in one go. With c equal to r the nearer
    // edge wins, and a tie goes to the start.
    auto it = std::upper_bound(atomic_ranges_.begin(), atomic_ranges_.end(), c,
                               [](size_t x, const ByteRange& a) { return x < a.end; });
    if (it == atomic_ranges_.end() || it->start >= c)
        return c;
    if (c < r)
        return it->start;
    if (c > r)
        return it->end;
    return (it->end - c) < (c - it->start) ? it->end : it->start;
}

// Turns any offset into a legal caret position. Limits and character boundaries come first, as the
// grapheme step needs a valid offset, and the atomic step then uses the reference to tell which
// way the caret was moving.
size_t InputState::normalize_caret(size_t offset, size_t reference) const {
    offset = text_.clamp_to_char_boundary(std::min(offset, text_.len()));
    offset = snap_to_grapheme(text_, offset, false);
    return snap_out_of_atomic(offset, reference);
}

void InputState::move_to(size_t offset, ScrollDirection direction, gui::Context<InputState>& cx) {
    // head() has to be read before the selection is overwritten, because the old head tells the
    // direction of the movement.
    size_t at = normalize_caret(offset, head());
    selection_reversed_ = false;
    selected_range_ = {at, at};
    scroll_to(at, direction, cx);
    pause_blink(cx.app());
    update_cursor_x();
    if (cx.app().read(context_menu_).open)
        context_menu_.update(cx.app(), [](MouseContextMenu& m, auto& mc) { m.close(mc); });
    cx.emit(InputEvent{InputEvent::SelectionChange{}});
    cx.notify();
}

// Moves the head and leaves the anchor where it is. With 5..9 selected forwards, selecting to 3
// gives start 5 and end 3; the swap makes it 3..5 and the reversed flag records that the head is
// now at the front.
void InputState::select_to(size_t offset, gui::Context<InputState>& cx) {
    size_t at = normalize_caret(offset, head());
    if (selection_reversed_)
        selected_range_.start = at;
    else
        selected_range_.end = at;
    if (selected_range_.end < selected_range_.start) {
        std::swap(selected_range_.start, selected_range_.end);
        selection_reversed_ = !selection_reversed_;
    }
    if (selected_range_.empty())
        update_cursor_x();
    cx.emit(InputEvent{InputEvent::SelectionChange{}});
    cx.notify();
}

void InputState::select_all(gui::Context<InputState>& cx) {
    // The head stays at the end it was moving: a backward selection ends with it at 0.
    selected_range_ = {0, text_.len()};
    cx.emit(InputEvent{InputEvent::SelectionChange{}});
    cx.notify();
}

void InputState::reveal_line_range(size_t line, size_t start_column, size_t end_column,
                                   gui::Context<InputState>& cx) {
    size_t ls = line < text_.line_count() ? text_.line_start(line) : text_.len();
    size_t le = text_.line_end(line);
    // Columns are bytes from the start of the line and are cut at its end, so a range reported for
    // a longer line does not run into the next one.
    size_t start = std::min(le, ls + start_column), end = std::min(le, ls + end_column);
    // Unfolding comes first, so that the scroll position is computed with the target line visible.
    expand_collapsed_at(start, cx);
    move_to(start, ScrollDirection::Any, cx);
    selection_reversed_ = false;
    select_to(end, cx);
    // If a word or line drag is under way, its anchor moves to the new selection; otherwise the
    // next mouse move would extend from the old one.
    if (drag_selection.kind == DragSelectionKind::Word ||
        drag_selection.kind == DragSelectionKind::Line)
        drag_selection.anchor = selected_range_;
    center_request = start;
    cx.notify();
}

// Stores the head's x within its painted row. It stays empty if nothing is painted or the head
// lies outside the painted lines. At a soft wrap the upper row is tried first.
void InputState::update_cursor_x() {
    cursor_x_.reset();
    if (!last_layout_)
        return;
    size_t h = head();
    for (const PaintedLine& line : last_layout_->lines) {
        if (h < line.start || h > line.start + line.len)
            continue;
        size_t col = h - line.start;
        for (const auto& row : line.rows) {
            if (col >= row.start && col <= row.end && row.layout) {
                cursor_x_ = row.layout->x_for_index(col - row.start);
                return;
            }
        }
    }
}

size_t InputState::next_word_end() const {
    size_t p = text_.clamp_to_char_boundary(head());
    size_t e = text_.clamp_to_char_boundary(std::min(text_.len(), p + kWordSearchWindow));
    if (e != 0 && e != text_.len())
        e = snap_to_grapheme(text_, e, false);
    // Aligning the window's end backwards can put it before the caret when one cluster spans the
    // whole window; the caret then stays where it is.
    if (e < p)
        return p;
    return snap_out_of_atomic(first_word_end(text_, p, e), p);
}

// Searches back from the start of the selection, whereas next_word_end searches forward from the
// head. The window's start is aligned forwards, so the scan begins on a whole cluster.
size_t InputState::previous_word_start() const {
    size_t p = text_.clamp_to_char_boundary(selected_range_.start);
    size_t w = p > kWordSearchWindow ? p - kWordSearchWindow : 0;
    w = text_.clamp_to_char_boundary(w, true);
    if (w != 0 && w != text_.len())
        w = snap_to_grapheme(text_, w, true);
    if (w > p)
        return p;
    return snap_out_of_atomic(last_word_start(text_, w, p), p);
}

// Maps a point to the nearest caret offset by walking the painted lines from top to bottom. Points
// above a line or in its spacer rows give the line's start. With no text or no layout the result
// is 0.
size_t InputState::index_for_position(gui::Point<> position) const {
    if (!text_bounds || !last_layout_ || text_.empty() || last_layout_->lines.empty())
        return 0;
    const LastLayout& layout = *last_layout_;
    float x = position.x - text_bounds->origin.x - layout.gutter_width;
    float lh = layout.line_height;
    size_t offset = layout.lines.front().start;
    bool found = false;
    for (const PaintedLine& line : layout.lines) {
        float y = position.y - line.top;
        if (y < 0) {
            offset = line.start;
            found = true;
            break;
        }
        float spacer = lh * static_cast<float>(line.spacer_rows);
        if (y < spacer) {
            offset = line.start;
            found = true;
            break;
        }
        for (size_t k = 0; k < line.rows.size(); ++k) {
            // Only part of a long line may be painted, so the k-th painted row is really row
            // first_row + k of the line.
            float band = spacer + lh * static_cast<float>(line.first_row + k);
            if (y >= band && y < band + lh) {
                const auto& row = line.rows[k];
                size_t idx = row.layout ? row.layout->closest_index_for_x(x) : 0;
                size_t col = row.start + idx;
                bool last_row = line.first_row + k + 1 >= line.row_count;
                // The end of a wrapped row is the same offset as the start of the next, where the
                // caret could show up one row too low. A click far right on an ASCII row 0..40
                // therefore gives 39, not 40. The last row keeps its true end.
                if (!last_row && col >= row.end && col > row.start)
                    col = text_.prev_char_boundary(line.start + row.end) - line.start;
                // In a masked line the painted glyphs do not match the text's bytes, so the glyph
                // index is translated through the table, limited to its last entry.
                if (!line.mask_offsets.empty()) {
                    size_t mi = std::min(idx, line.mask_offsets.size() - 1);
                    offset = line.mask_offsets[mi];
                } else {
                    offset = line.start + col;
                }
                found = true;
                break;
            }
        }
        if (found)
            break;
        // The point lies below this line, so the best guess moves past its line break. After the
        // last painted line this guess is the result, limited to the text's length.
        offset = std::min(text_.len(), line.start + line.len + 1);
    }
    offset = text_.clamp_to_char_boundary(std::min(offset, text_.len()));
    offset = snap_to_grapheme(text_, offset, false);
    // A click has no direction of movement, so it goes to the nearer edge of an atomic range, and
    // to the start on a tie.
    for (const auto& a : atomic_ranges_) {
        if (offset > a.start && offset < a.end)
            return (a.end - offset) < (offset - a.start) ? a.end : a.start;
    }
    return offset;
}

void InputState::scroll_to(size_t offset, ScrollDirection direction, gui::Context<InputState>& cx) {
    // Before the first paint there is nothing to measure against: the element brings the caret
    // into view when it first lays out.
    if (!last_layout_ || !text_bounds || last_layout_->line_height <= 0)
        return;
    const LastLayout& layout = *last_layout_;
    const float lh = layout.line_height;
    offset = text_.clamp_to_char_boundary(std::min(offset, text_.len()));
    const gui::Point<> now = scroll_handle_.offset();
    // From here on the scroll is counted as positive distances; the sign is turned back when
    // pending_scroll is set.
    float across = -now.x, down = -now.y;

    // Sideways, 10 px of margin, when the offset's line was laid out.
    size_t line = text_.line_of_offset(offset);
    for (const PaintedLine& painted : layout.lines) {
        if (painted.line != line || offset > painted.start + painted.len)
            continue;
        size_t column = offset - painted.start;
        for (const auto& row : painted.rows) {
            if (column < row.start || column > row.end || !row.layout)
                continue;
            float x = row.layout->x_for_index(column - row.start);
            float width = text_bounds->size.width - layout.gutter_width;
            // With 400 px of width and no scroll, an x of 450 gives a scroll of 60, which shows
            // the caret at 390 and leaves the 10 px free.
            if (x - 10 < across)
                across = x - 10;
            else if (x + 10 > width + across)
                across = x + 10 - width;
            break;
        }
        break;
    }

    // Up and down: a line of margin; a code editor moving by rows keeps two more rows in view; a
    // huge unwrapped text keeps at least 64 px.
    const float row_top = lh * static_cast<float>(wrapper_.row_for_offset(offset).row);
    // The margin includes the target row itself: one line height brings the row flush with the
    // edge, and three leave two further rows visible beyond it.
    float margin = lh;
    if (text_.len() > kLargeTextBytes)
        margin = std::max(lh, 64.f);
    else if (is_code_editor() && direction != ScrollDirection::Any)
        margin = 3 * lh;
    // Stays at the present scroll when the row is already in view. For a row top of 600 with a 20
    // px margin, no padding and a view of 400, it becomes 220, which puts the row at the bottom
    // edge.
    float wanted = down;
    if (row_top + lh - margin < down)
        wanted = row_top + lh - margin;
    else if (top_padding + row_top + margin > text_bounds->size.height + down)
        wanted = top_padding + row_top + margin - text_bounds->size.height;
    // A movement in one direction may scroll only that way, so going up never pushes the view down
    // just to restore a margin.
    if (direction == ScrollDirection::Up)
        down = std::min(down, wanted);
    else if (direction == ScrollDirection::Down)
        down = std::max(down, wanted);
    else
        down = wanted;

    // Only the lower limit is applied here, so the requested offset may still exceed what the
    // content allows.
    across = wraps() ? 0.f : std::max(across, 0.f);
    down = std::max(down, 0.f);
    pending_scroll = gui::Point<>{-across, -down};
    cx.notify();
}

}  // namespace zephrin::components
