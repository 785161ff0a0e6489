#pragma once

// PreviewView: the markdown preview in a document's pane. It owns the model (preview.h) over the
// document's editor, the row list, the caret's blink and the delayed whole-text rebuild, draws
// the rows with their markup hidden except around the caret, and turns keys, clicks and input
// method text into the model's edits.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "components/input/input_state.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/core/input_events.h"
#include "gui/element/element.h"
#include "gui/element/list.h"
#include "gui/executor/dispatcher.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "markdown_preview/code_highlight.h"
#include "markdown_preview/images.h"
#include "markdown_preview/preview.h"
#include "markdown_preview/row_layout.h"

namespace gui {
class TextSystem;
}

namespace zephrin::markdown_preview {

// The document's editor state as the model's editor.
class InputEditor final : public EditorPort {
public:
    InputEditor(gui::WeakEntity<components::InputState> input, gui::App& app)
        : input_(std::move(input)), app_(app) {}
    size_t length() const override;
    std::string text() const override;
    std::string slice(Range range) const override;
    uint64_t version() const override;
    std::optional<EditorChange> last_change() const override;
    void replace(Range range, std::string_view text) override;
    void start_new_undo_step() override;
    void undo() override;
    void redo() override;
    size_t anchor() const override;
    size_t head() const override;
    void select(size_t anchor, size_t head) override;
    // The editor's text as a cheap, shareable copy (for the background rebuild).
    std::optional<components::Rope> snapshot() const;

private:
    const components::InputState* read() const;
    gui::WeakEntity<components::InputState> input_;
    gui::App& app_;
};

// The base widths of a table's columns (its widest word, at the header's weight, plus room),
// shaped once per table and body size rather than per frame.
struct ColumnWidthCache {
    float body{0};
    std::map<const void*, std::pair<std::weak_ptr<const void>, std::vector<float>>> widths;
};

// What every row's style derives from, brought up to date by each draw: the body size, the
// list's width, the text system and rem size of the window the rows are drawn in, and the
// tables' column widths.
struct RowStyle {
    float body{14};
    float list_width{0};
    gui::TextSystem* text_system{nullptr};
    float rem{16};
    std::shared_ptr<ColumnWidthCache> column_widths = std::make_shared<ColumnWidthCache>();
};

// What a row drew last: its text's layout (with the window position of the text), the row's
// bounds, what it showed, and its task box.
struct RowPaint {
    RowTextLayout layout;
    gui::Bounds<> bounds;
    VisibleText visible;
    std::optional<gui::Bounds<>> task_box;
    // The space the row's list item keeps above the row (the first row's line of air).
    float lead{0};
};
using RowPaints = std::map<size_t, RowPaint>;

class PreviewView {
public:
    PreviewView(gui::WeakEntity<components::InputState> input, gui::Window& window,
                gui::Context<PreviewView>& cx);
    PreviewView(PreviewView&&) noexcept = default;
    PreviewView& operator=(PreviewView&&) noexcept = default;

    MarkdownPreview& model() { return *model_; }
    const MarkdownPreview& model() const { return *model_; }
    const gui::FocusHandle& focus_handle() const { return focus_; }
    bool caret_visible() const { return caret_visible_; }
    const RowPaints& row_paints() const { return *paints_; }

    // Runs `f` on the model, then does what its changes ask: the list, the caret, the rebuild.
    template <typename F>
    void edit(F f, gui::Context<PreviewView>& cx) {
        f(*model_);
        settle_if_asked(cx);
        restart_blink_if_asked(cx);
        cx.notify();
    }
    // Shown or hidden by the document's toggle.
    void set_shown(bool shown, gui::Context<PreviewView>& cx);
    void on_editor_changed(gui::Context<PreviewView>& cx);
    // Drops what lives only while the preview is shown: a pointer drag, the document's images,
    // the delayed whole-text rebuild, the highlighted code, the caret's blink and the find bar.
    // Hiding the preview does it; so does whoever lets the preview go. No redraw.
    void reset_transient_state();
    size_t highlighted_blocks() const { return cache_->size(); }
    bool rebuild_pending() const { return settle_task_.has_value(); }
    bool blinking() const { return blink_task_.has_value(); }
    // A press at a window position: the caret there (extending with shift), a task box toggled.
    // With the control (or platform) key held, a link under the press is followed instead.
    void press(gui::Point<> position, gui::Modifiers modifiers, int clicks,
               gui::Context<PreviewView>& cx);
    // Follows a link of the document: a heading gets the caret, a file opens in the workspace,
    // a web or mail address goes to the system's opener; anything else is ignored.
    void follow_link(std::string_view url, gui::Context<PreviewView>& cx);
    // Where the document's links to files are opened, and the folder relative ones start from.
    std::function<void(std::string)> open_path;
    std::optional<std::filesystem::path> folder;
    // Extends a pointer selection to a window position, by the unit its press chose; the
    // position is held inside the rows' viewport, so a pointer past an edge selects the row
    // at that edge.
    void drag_to(gui::Point<> position, gui::Context<PreviewView>& cx);
    // The window-wide pointer: a move with the left button held records and extends the drag,
    // one without it (the button went up elsewhere) ends it; a release extends, then ends it.
    void drag_move(gui::Point<> position, bool left_held, gui::Context<PreviewView>& cx);
    void drag_release(gui::Point<> position, gui::Context<PreviewView>& cx);
    void end_drag();
    // One frame of autoscroll while a recorded drag holds the pointer near or past the
    // viewport's top or bottom edge: the list moves 12 lines a second at the edge, faster
    // beyond it. Returns whether it scrolled (another frame is then wanted).
    bool autoscroll_step(bool focused_and_active, gui::Context<PreviewView>& cx);
    bool drag_recording() const { return drag_point_.has_value(); }
    // The find bar: opened (its query focused) by the search key, closed by its close button or
    // Escape, the focus then back in the preview.
    void open_find(gui::Window& window, gui::Context<PreviewView>& cx);
    void find_step(Step step, gui::Window& window, gui::Context<PreviewView>& cx);
    const std::optional<gui::Entity<components::InputState>>& find_query() const {
        return find_query_;
    }
    ImageStore& images() { return *images_; }
    const ImageStore& images() const { return *images_; }
    // The document offset under a window position: in the row laid out there, else the nearest
    // row in view.
    std::optional<size_t> offset_at(gui::Point<> position) const;
    // The same with the caret's affinity there: set at the end of a wrapped line, whose offset
    // is also the next line's start.
    std::optional<CaretPlace> hit(gui::Point<> position) const;
    // Whether a window position lies across a row in view (not the empty area below them).
    bool inside_rows(gui::Point<> position) const;

    gui::AnyElement render(gui::Window& window, gui::Context<PreviewView>& cx);

private:
    void settle_if_asked(gui::Context<PreviewView>& cx);
    // Builds the rows of the whole text in the background after `delay` and applies the result
    // if the text has not changed meanwhile.
    void start_rebuild(std::chrono::milliseconds delay, gui::Context<PreviewView>& cx);
    void restart_blink_if_asked(gui::Context<PreviewView>& cx);
    // Scrolls the list to the caret's row `r` when that row is wholly out of view, or, not yet
    // laid out, unless it is among the rows just replaced and those are in view.
    void reveal_caret_row(size_t r);

    std::unique_ptr<InputEditor> editor_;
    std::shared_ptr<HighlightCache> cache_;
    std::shared_ptr<const components::theme::SyntaxTheme> syntax_;
    std::unique_ptr<TreeSitterHighlighter> highlighter_;
    gui::ListState list_;
    std::shared_ptr<RowPaints> paints_;
    std::shared_ptr<ImageStore> images_ = std::make_shared<ImageStore>();
    std::shared_ptr<RowStyle> row_style_ = std::make_shared<RowStyle>();
    std::unique_ptr<MarkdownPreview> model_;
    std::unique_ptr<RowGeometry> geometry_;
    gui::FocusHandle focus_;
    // The window the preview was made in, where its blink asks who holds the focus.
    uint64_t window_id_{0};
    bool caret_visible_{true};
    bool reveal_caret_{false};
    // A pointer selection in progress: its unit and, for words and lines, the unit the press
    // selected, which a drag keeps selected whichever way it goes.
    enum class DragUnit : uint8_t { Char, Word, Line };
    struct Drag {
        DragUnit unit{DragUnit::Char};
        Range origin;
    };
    std::optional<Drag> drag_;
    std::optional<gui::Point<>> drag_point_;
    std::optional<gui::TimePoint> autoscroll_at_;
    // Set by the model's observer, acted on after each operation.
    std::shared_ptr<bool> settle_asked_ = std::make_shared<bool>(false);
    std::shared_ptr<bool> blink_asked_ = std::make_shared<bool>(false);
    std::optional<gui::Entity<components::InputState>> find_query_;
    std::optional<gui::Task<void>> blink_task_;
    std::optional<gui::Task<void>> settle_task_;
    std::vector<gui::Subscription> subscriptions_;
};

}  // namespace zephrin::markdown_preview
