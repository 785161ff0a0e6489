#pragma once

// PreviewView: the markdown preview in a document's pane. It owns the model (preview.h) over the
// document's editor, the row list, the caret's blink and the delayed whole-text rebuild, draws
// the rows with their markup hidden except around the caret, and turns keys, clicks and input
// method text into the model's edits.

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
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "markdown_preview/code_highlight.h"
#include "markdown_preview/images.h"
#include "markdown_preview/preview.h"

namespace gui {
class TextLayout;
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

// What a row drew last: where, with which layout, and what it showed.
struct RowPaint {
    std::shared_ptr<gui::TextLayout> layout;
    gui::Point<> origin;   // of the text
    gui::Bounds<> bounds;  // of the whole row
    VisibleText visible;
    std::optional<gui::Bounds<>> task_box;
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
    void drag_to(gui::Point<> position, gui::Context<PreviewView>& cx);
    void release() { dragging_ = false; }
    // The find bar: opened (its query focused) by the search key, closed by its close button or
    // Escape, the focus then back in the preview.
    void open_find(gui::Window& window, gui::Context<PreviewView>& cx);
    void find_step(Step step, gui::Window& window, gui::Context<PreviewView>& cx);
    const std::optional<gui::Entity<components::InputState>>& find_query() const {
        return find_query_;
    }
    ImageStore& images() { return *images_; }
    // The document offset under a window position.
    std::optional<size_t> offset_at(gui::Point<> position) const;

    gui::AnyElement render(gui::Window& window, gui::Context<PreviewView>& cx);

private:
    void settle_if_asked(gui::Context<PreviewView>& cx);
    void restart_blink_if_asked(gui::Context<PreviewView>& cx);

    std::unique_ptr<InputEditor> editor_;
    std::shared_ptr<HighlightCache> cache_;
    std::shared_ptr<const components::theme::SyntaxTheme> syntax_;
    std::unique_ptr<TreeSitterHighlighter> highlighter_;
    gui::ListState list_;
    std::shared_ptr<RowPaints> paints_;
    std::shared_ptr<ImageStore> images_ = std::make_shared<ImageStore>();
    std::unique_ptr<MarkdownPreview> model_;
    gui::FocusHandle focus_;
    bool caret_visible_{true};
    bool reveal_caret_{false};
    bool dragging_{false};
    // Set by the model's observer, acted on after each operation.
    std::shared_ptr<bool> settle_asked_ = std::make_shared<bool>(false);
    std::shared_ptr<bool> blink_asked_ = std::make_shared<bool>(false);
    std::optional<gui::Entity<components::InputState>> find_query_;
    std::optional<gui::Task<void>> blink_task_;
    std::optional<gui::Task<void>> settle_task_;
    std::vector<gui::Subscription> subscriptions_;
};

}  // namespace zephrin::markdown_preview
