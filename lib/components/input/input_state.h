#pragma once

// InputState: the one state object behind every text field and code editor. It owns the text (a
// rope addressed by UTF-8 byte offsets), the selection, the undo history, the display rows and the
// code-editor mode, and it is the view that draws them (render). Owners create it in an entity,
// configure it with the builders, keep the handle and put an `Input` (input.h) in their tree.
//
// Every text change goes through replace_text_in_range, apply_text_change or apply_edits: each
// raises `version` by one and emits one InputEvent::Change. Every caret placement goes through
// move_to, every keyboard extension of a selection through select_to.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "components/highlighter/syntax_highlighter.h"
#include "components/input/history.h"
#include "components/input/rope.h"
#include "components/input/text_range.h"
#include "components/input/text_wrapper.h"
#include "gui/app/app.h"
#include "gui/core/color.h"
#include "gui/element/div.h"
#include "gui/input/focus_handle.h"
#include "gui/platform/input_handler.h"
#include "gui/text/line_layout.h"

namespace gui {
class Window;
class TextSystem;
}  // namespace gui

namespace zephrin::components {

class BlinkCursor;
class CodeEditorSyntax;
class SearchPanel;
class MouseContextMenu;
struct EditList;

// What an input tells its subscribers; the kinds in this order.
struct InputEvent {
    // The text changed: old_range in the text before, new_range in the text after.
    struct Change {
        ByteRange old_range;
        ByteRange new_range;
        uint64_t version{0};
        friend bool operator==(const Change&, const Change&) = default;
    };
    // The selection or caret moved without a text change.
    struct SelectionChange {
        friend bool operator==(const SelectionChange&, const SelectionChange&) = default;
    };
    // A collapsed line range was expanded to show a position.
    struct Expanded {
        LineRange lines;
        friend bool operator==(const Expanded&, const Expanded&) = default;
    };
    struct PressEnter {
        bool secondary{false};
        friend bool operator==(const PressEnter&, const PressEnter&) = default;
    };
    struct Focus {
        friend bool operator==(const Focus&, const Focus&) = default;
    };
    struct Blur {
        friend bool operator==(const Blur&, const Blur&) = default;
    };

    std::variant<Change, SelectionChange, Expanded, PressEnter, Focus, Blur> kind;

    template <typename T>
    const T* as() const {
        return std::get_if<T>(&kind);
    }
    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

struct TextChange {
    ByteRange old_range;
    ByteRange new_range;
    uint64_t version{0};
};

// How the text behaves: a plain field, a field growing with its rows, or a code editor.
struct PlainTextMode {
    bool multi_line{false};
};
struct AutoGrowMode {
    size_t rows{1};
    size_t min_rows{1};
    size_t max_rows{1};
};
struct CodeEditorMode {
    std::string language;
    bool line_numbers{true};
    // The parsed syntax state and the pending reparse (code_editor_mode.h).
    std::shared_ptr<CodeEditorSyntax> syntax;
};
using InputMode = std::variant<PlainTextMode, AutoGrowMode, CodeEditorMode>;

enum class DragSelectionKind { None, Char, Word, Line, All };
struct DragSelection {
    DragSelectionKind kind{DragSelectionKind::None};
    ByteRange anchor;
};

enum class ScrollDirection { Up, Down, Any };

// The field's metrics (the Input's size option, copied into the state at each render).
enum class InputSizeKind { Pixels, Rems, Small, Medium };
struct InputSize {
    InputSizeKind kind{InputSizeKind::Medium};
    float value{0};
    static InputSize small() { return {InputSizeKind::Small, 0}; }
    static InputSize medium() { return {InputSizeKind::Medium, 0}; }
    static InputSize pixels(float s) { return {InputSizeKind::Pixels, s}; }
    static InputSize rems(float s) { return {InputSizeKind::Rems, s}; }
    friend bool operator==(const InputSize&, const InputSize&) = default;
};

// The scroll offset of an input's content (at most 0 on each axis), shared with its element,
// which clamps it to the content at every layout.
class InputScroll {
public:
    gui::Point<> offset() const { return *offset_; }
    void set_offset(gui::Point<> offset) { *offset_ = offset; }

private:
    std::shared_ptr<gui::Point<>> offset_ = std::make_shared<gui::Point<>>();
};

// One painted text line of the last frame: its shaped rows and where it sits.
struct PaintedLine {
    size_t line{0};
    size_t start{0};  // byte offset of the line in the text
    size_t len{0};
    float top{0};  // window y of the line's first row (spacer rows included)
    size_t spacer_rows{0};
    size_t first_row{0};  // index within the line of the first shaped row
    size_t row_count{1};
    struct Row {
        size_t start{0};  // relative to the line start
        size_t end{0};
        std::shared_ptr<const gui::LineLayout> layout;
    };
    std::vector<Row> rows;
    // For masked text: byte offset in the real text of each shown mask character.
    std::vector<size_t> mask_offsets;
};

struct LastLayout {
    std::vector<PaintedLine> lines;
    float line_height{0};
    float gutter_width{0};
    std::optional<gui::Bounds<>> cursor_bounds;
};

class InputState {
public:
    // Creates the focus handle (a tab stop), the blink cursor and the subscriptions.
    InputState(gui::Window& window, gui::Context<InputState>& cx);
    InputState(InputState&&) noexcept;
    InputState& operator=(InputState&&) noexcept;
    ~InputState();

    // ---- Builders (chain on the new value before it goes into its entity)
    InputState&& code_editor(std::string language) &&;
    InputState&& default_value(std::string_view text) &&;
    InputState&& placeholder(std::string text) &&;
    InputState&& multi_line() &&;
    InputState&& auto_grow(size_t min_rows, size_t max_rows) &&;
    InputState&& masked(bool on = true) && {
        masked_ = on;
        return std::move(*this);
    }
    InputState&& searchable(bool on = true) && {
        searchable_ = on;
        return std::move(*this);
    }
    InputState&& soft_wrap(bool on) && {
        soft_wrap_ = on;
        return std::move(*this);
    }
    // The text as a rope, shared rather than copied (a document's file, read in the background).
    InputState&& default_text(Rope text) && {
        text_ = std::move(text);
        reparse_pending = true;
        return std::move(*this);
    }

    // ---- Reading
    const Rope& text() const { return text_; }
    std::string text_string() const { return text_.to_string(); }
    const InputMode& mode() const { return mode_; }
    bool is_code_editor() const { return std::holds_alternative<CodeEditorMode>(mode_); }
    bool is_multi_line() const;
    ByteRange selected_range() const { return selected_range_; }
    bool selection_reversed() const { return selection_reversed_; }
    std::optional<ByteRange> marked_range() const { return marked_range_; }
    uint64_t version() const { return version_; }
    const std::optional<TextChange>& last_change() const { return last_change_; }
    const std::string& placeholder_text() const { return placeholder_; }
    bool disabled() const { return disabled_; }
    bool is_masked() const { return masked_; }
    bool is_searchable() const { return searchable_; }
    bool soft_wraps() const { return soft_wrap_; }
    const History& history() const { return history_; }
    History& history() { return history_; }
    const gui::FocusHandle& focus_handle() const { return focus_handle_; }
    const gui::Entity<BlinkCursor>& blink_cursor() const { return blink_cursor_; }
    const gui::Entity<MouseContextMenu>& context_menu() const { return context_menu_; }
    size_t head() const {
        return selection_reversed_ ? selected_range_.start : selected_range_.end;
    }
    size_t anchor() const {
        return selection_reversed_ ? selected_range_.end : selected_range_.start;
    }
    const TextWrapper& text_wrapper() const { return wrapper_; }
    TextWrapper& text_wrapper() { return wrapper_; }
    const std::optional<LastLayout>& last_layout() const { return last_layout_; }
    InputScroll& scroll_handle() { return scroll_handle_; }
    const InputScroll& scroll_handle() const { return scroll_handle_; }
    const std::vector<ByteRange>& atomic_ranges() const { return atomic_ranges_; }
    std::optional<float> cursor_x() const { return cursor_x_; }

    // ---- Setters
    // Stores the placeholder; notifies only when it differs.
    void set_placeholder(std::string text, gui::Context<InputState>& cx);
    void set_disabled(bool disabled, gui::Context<InputState>& cx);
    void set_highlight_language(std::string language, gui::Context<InputState>& cx);
    // Switches line wrapping at the element's width on or off.
    void set_soft_wrap(bool on, gui::Context<InputState>& cx) {
        if (soft_wrap_ == on)
            return;
        soft_wrap_ = on;
        cx.notify();
    }
    void set_atomic_ranges(std::vector<ByteRange> ranges, gui::Context<InputState>& cx);
    void set_selection_color(std::optional<gui::Hsla> color) { selection_color_ = color; }
    void set_collapsed_ranges(std::vector<LineRange> ranges, gui::Context<InputState>& cx);
    void set_spacer_rows(std::vector<std::pair<size_t, size_t>> entries,
                         gui::Context<InputState>& cx);
    bool expand_collapsed_at(size_t offset, gui::Context<InputState>& cx);
    // Replaces the full-width backgrounds behind whole lines; notifies only when they differ.
    void set_line_backgrounds(std::vector<std::pair<LineRange, gui::Hsla>> backgrounds,
                              gui::Context<InputState>& cx) {
        if (backgrounds == line_backgrounds)
            return;
        line_backgrounds = std::move(backgrounds);
        cx.notify();
    }
    // Rows of text lines a..b-1, spacer rows excluded.
    size_t wrapped_rows_between(size_t a, size_t b) const;

    // ---- Focus
    void focus(gui::Window& window, gui::Context<InputState>& cx);
    // The input is shown in `window` now: focus, blur and activation come from there, it gets a
    // fresh context menu and forgets the last frame of the window it left.
    void adopt_window(gui::Window& window, gui::Context<InputState>& cx);
    bool is_focused(gui::Window& window) const;
    // The input is put away (its document closed or released, its comparison gone): the caret
    // stops blinking and is hidden, and whatever a gesture or an input method left half done is
    // dropped (a drag selecting text or resizing the field, a wheel gesture, the composing range,
    // an open context menu). The text, the selection and the scroll position stay.
    void deactivate(gui::Context<InputState>& cx);

    // ---- Text changes
    // Replaces a UTF-16 range (else the marked text, else the selection) by `text`.
    void replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                               gui::Context<InputState>& cx);
    // The same over a byte range.
    void replace_bytes(ByteRange range, std::string_view text, gui::Context<InputState>& cx);
    // Replaces the whole text without an undo step; the caret goes to 0 (multi-line) or the end.
    void set_value(std::string_view text, gui::Context<InputState>& cx);
    void clear(gui::Context<InputState>& cx) { set_value({}, cx); }
    // Swaps in `new_text`, which differs from the current text only in old_range/new_range.
    void apply_text_change(const Rope& new_text, ByteRange old_range, ByteRange new_range,
                           gui::Context<InputState>& cx);
    // Replaces the whole text as one undo step of its own (replace-all).
    void replace_all_text(const Rope& new_text, gui::Context<InputState>& cx);
    bool apply_edits(const EditList& edits, gui::Context<InputState>& cx);
    void reload_text(const Rope& new_text, gui::Context<InputState>& cx);
    void undo(gui::Context<InputState>& cx);
    void redo(gui::Context<InputState>& cx);
    void clear_highlight_cache(gui::Context<InputState>& cx);

    // ---- UTF-16 at the platform boundary
    size_t offset_from_utf16(size_t utf16) const { return text_.utf16_to_offset(utf16); }
    gui::Utf16Range range_to_utf16(ByteRange range) const {
        return {text_.offset_to_utf16(range.start), text_.offset_to_utf16(range.end)};
    }
    // Ordered, clamped byte range of a UTF-16 range.
    ByteRange range_from_utf16(gui::Utf16Range range) const;
    std::string text_for_range(gui::Utf16Range& range) const;

    // ---- Platform text input (input methods)
    std::optional<std::string> ime_text_in_range(gui::Utf16Range& range) const {
        return text_for_range(range);
    }
    gui::Utf16Selection ime_selected_range() const {
        return {range_to_utf16(selected_range_), selection_reversed_};
    }
    std::optional<gui::Utf16Range> ime_marked_range() const;
    void ime_unmark() { marked_range_.reset(); }
    void ime_replace_and_mark(std::optional<gui::Utf16Range> range, std::string_view text,
                              std::optional<gui::Utf16Range> new_selected,
                              gui::Context<InputState>& cx);
    std::optional<gui::Bounds<>> ime_bounds_for_range(gui::Utf16Range range) const;
    std::optional<size_t> ime_index_for_point(gui::Point<> point) const;

    // ---- Selection and caret
    void move_to(size_t offset, ScrollDirection direction, gui::Context<InputState>& cx);
    void select_to(size_t offset, gui::Context<InputState>& cx);
    void select_all(gui::Context<InputState>& cx);
    // Selects columns start..end of `line` and centres it at the next layout.
    void reveal_line_range(size_t line, size_t start_column, size_t end_column,
                           gui::Context<InputState>& cx);
    void extend_drag_selection(size_t offset, gui::Context<InputState>& cx);
    // A mouse button went up: the drag ends; an empty selection is never reversed.
    void end_drag() {
        if (selected_range_.empty())
            selection_reversed_ = false;
        drag_selection = {};
    }
    // Moves the caret by display rows, keeping the remembered caret x.
    void move_vertically(long delta, gui::TextSystem& text_system, gui::Context<InputState>& cx);
    // Extends the selection by display rows from its anchor (nothing moves in a single-line
    // input); the remembered caret x stays.
    void select_vertically(long delta, gui::TextSystem& text_system, gui::Context<InputState>& cx);
    // Where the caret's text line starts and ends (its line feed excluded); the whole text in a
    // single-line input.
    size_t start_of_line() const;
    size_t end_of_line() const;
    void update_cursor_x();
    size_t next_word_end() const;
    // Indentation by two spaces: the caret's position (inline) or every line the selection
    // touches (block); only in code editors and multi-line plain fields.
    bool indentation_applies() const;
    void indent(bool block, gui::Context<InputState>& cx);
    void outdent(bool block, gui::Context<InputState>& cx);
    size_t selection_line_start() const;
    // An offset strictly inside an atomic range moves to its end (moving forward from
    // `reference`), its start (backward), or the nearer end.
    size_t snap_offset_out_of_atomic(size_t c, size_t reference) const {
        return snap_out_of_atomic(c, reference);
    }
    size_t previous_word_start() const;
    // The byte offset under a window position, from the last painted layout.
    size_t index_for_position(gui::Point<> position) const;
    void scroll_to(size_t offset, ScrollDirection direction, gui::Context<InputState>& cx);
    // One wheel or trackpad event over the input: scrolls along one axis (a code editor keeps the
    // axis a gesture started with) within the content. False when the offset could not move.
    bool scroll_by_wheel(const gui::ScrollWheelEvent& event, gui::Window& window,
                         gui::Context<InputState>& cx);
    // Whether display rows wrap at the element's width: a multi-line input with soft wrap on and a
    // text small enough to wrap.
    bool wraps() const;
    // An offset clamped to the content of the last frame (content_size over last_bounds): never
    // past the start, never further than the content reaches; a single-line input never scrolls
    // down, a wrapping one never sideways.
    gui::Point<> clamp_scroll(gui::Point<> offset) const;

    // ---- Rendering (the state's own view)
    gui::AnyElement render(gui::Window& window, gui::Context<InputState>& cx);

    // Fields the Input view and the element write between frames.
    InputSize size{InputSize::medium()};
    // The owner's text style (`Input::text_style`), which the element applies in each of its walks.
    std::optional<gui::TextStyleRefinement> owner_text_style;
    float top_padding{0};
    DragSelection drag_selection;
    std::optional<ByteRange> autoscroll_selection;
    std::optional<gui::Point<>> pending_scroll;
    std::optional<size_t> center_request;
    std::optional<LastLayout> last_layout_;
    std::optional<gui::Bounds<>> text_bounds;
    gui::Bounds<> last_bounds;
    gui::Size<> content_size;
    size_t gutter_digits{0};
    bool reparse_pending{false};
    // Wheel events: whether the current trackpad gesture is going on, and the axis a code editor
    // keeps for the rest of it (true horizontal, false vertical; none until its first event).
    bool wheel_gesture{false};
    std::optional<bool> wheel_axis_horizontal;
    // The resize handle: the height chosen with it (rems), a drag in progress (pointer y and
    // the input's height when it began, pixels) and the input's bounds at the last paint.
    std::optional<float> custom_height;
    std::optional<std::pair<float, float>> resize_drag;
    gui::Bounds<> outer_bounds;
    std::vector<std::pair<LineRange, gui::Hsla>> line_backgrounds;
    // Extra styling merged over the syntax colours, sorted by start.
    std::vector<std::pair<ByteRange, HighlightStyle>> highlight_ranges;
    std::optional<gui::Hsla> selection_color_;
    // The find-and-replace panel, made by the first input::Search of a searchable input.
    std::optional<gui::Entity<SearchPanel>> search_panel;
    // A background re-wrap in flight (large texts): its parameters and cancel flag.
    struct PendingWrap {
        gui::Font font;
        float font_size{0};
        float wrap_width{0};
        uint64_t text_version{0};
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    std::optional<PendingWrap> pending_wrap;
    // Whole-text re-wraps applied from the background (tests count them).
    size_t background_wraps{0};
    void clear_pending_wrap() {
        if (pending_wrap && pending_wrap->cancelled)
            pending_wrap->cancelled->store(true);
        pending_wrap.reset();
    }
    // Starts the parse a code editor needs before its first paint (reparse_pending).
    void run_pending_reparse(gui::Context<InputState>& cx);

private:
    friend class InputTestAccess;
    friend class InputElement;

    void text_change_tail(ByteRange old_range, ByteRange new_range, gui::Context<InputState>& cx,
                          bool update_cursor = true);
    void on_text_change(ByteRange old_range, std::string_view inserted, bool is_edit,
                        gui::Context<InputState>& cx);
    void apply_history_group(std::vector<HistoryEntry> group, bool undoing,
                             gui::Context<InputState>& cx);
    size_t snap_out_of_atomic(size_t c, size_t r) const;
    size_t normalize_caret(size_t offset, size_t reference) const;
    void pause_blink(gui::App& app);
    void recompute_auto_grow_rows();
    void on_focus_changed(bool focused, gui::Context<InputState>& cx);
    void watch_window(gui::Window& window, gui::Context<InputState>& cx);

    Rope text_;
    InputMode mode_{PlainTextMode{}};
    ByteRange selected_range_;
    bool selection_reversed_{false};
    std::optional<ByteRange> marked_range_;
    uint64_t version_{0};
    std::optional<TextChange> last_change_;
    History history_;
    bool disabled_{false};
    bool masked_{false};
    bool searchable_{false};
    bool soft_wrap_{true};
    std::string placeholder_;
    std::vector<ByteRange> atomic_ranges_;
    gui::FocusHandle focus_handle_;
    gui::Entity<BlinkCursor> blink_cursor_;
    gui::Entity<MouseContextMenu> context_menu_;
    InputScroll scroll_handle_;
    std::optional<float> cursor_x_;
    TextWrapper wrapper_;
    uint64_t window_id_{0};
    // Focus listener ids in the window's focus state; removed on drop or window change.
    std::vector<uint64_t> focus_listeners_;
    std::vector<gui::Subscription> subscriptions_;
    // Shared with the window's activation observer, which cannot be removed: it checks this.
    std::shared_ptr<bool> alive_{std::make_shared<bool>(true)};
};

// The range a click of `granularity` selects at `offset`: 0 or 1 the caret, 2 the word (ASCII
// letters, digits and underscores, or a run of spaces, at most 128 characters each way), 3 the
// line with its line feed, 4 or more the whole text.
ByteRange selection_range_at(const Rope& text, size_t offset, int granularity);

// The whole text as one string (a copy).
inline std::string rope_to_shared_string(const Rope& text) {
    return text.to_string();
}

// The byte range of a UTF-16 range of an input's text, each end clamped to the text.
inline ByteRange utf16_range_to_bytes(const gui::App& app, const gui::Entity<InputState>& input,
                                      gui::Utf16Range range) {
    const InputState& s = app.read(input);
    return {s.offset_from_utf16(range.start), s.offset_from_utf16(range.end)};
}

}  // namespace zephrin::components
