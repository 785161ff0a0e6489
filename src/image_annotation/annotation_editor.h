#pragma once

// ImagePreview: the annotation editor, shown over the whole window on one chat image. With an
// owner's change callback it is editable: the pen draws freehand strokes, the rectangle draws
// rectangles, the eraser removes (or cuts) strokes, the text tool places labels typed in a text
// box; undo and redo step through the drawing's history; Done renders the marks and hands the
// attachment back; Copy puts the annotated picture on the clipboard. Without a callback it only
// shows the picture (Copy, Done and Escape still work). The marks live in the shared
// `AnnotationState`, so what the editor draws is what the chat shows and sends.
//
// Opening: `open_annotation_editor` puts an editor over a window; the window's chat draws it with
// `render_annotation_editor_overlay` (one per window) until the editor is dismissed.
//
// Each concern has its file: construction (annotation_editor.cpp), the pointer and the tools
// (editor_pointer.cpp), the text box, finishing, menus, the toolbar, the view and the overlay
// (editor_*.cpp).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/core/geometry.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "gui/scene/primitives.h"
#include "image_annotation/service_names.h"

namespace gui {
class Window;
struct ClickEvent;
}  // namespace gui
namespace zephrin::components {
class InputState;
}
namespace zephrin::popup {
class PopupHost;
}

namespace zephrin::image_annotation {

class MarkPaths;

enum class AnnotationTool : uint8_t { Pen = 0, Rectangle = 1, Eraser = 2, Text = 3 };

// The editor's colours, in menu order: red, blue, yellow.
inline constexpr uint32_t kInkPalette[3] = {0xF05252, 0x3B9EFF, 0xFFD43B};
inline constexpr float kPenWidth = 3;        // logical pixels
inline constexpr float kEraserWidth = 20;    // logical pixels
inline constexpr float kLabelFontSize = 18;  // logical pixels
// The text box takes at most this many characters: a label holds 256, and a paste of a whole
// file must not become a draft of megabytes.
inline constexpr size_t kTextBoxMaxCharacters = 4096;

using OnAnnotationChange =
    std::function<void(const std::shared_ptr<AnnotationState>& state, gui::App& app)>;

class ImagePreview {
public:
    ImagePreview(std::shared_ptr<AnnotationState> state,
                 std::optional<OnAnnotationChange> on_change, gui::Window& window,
                 gui::Context<ImagePreview>& cx);

    struct Loading {};
    struct Failed {
        std::string message;
    };
    using ImageLoad = std::variant<Loading, std::shared_ptr<const gui::ImageData>, Failed>;

    // A drag of the text box's move handle or of one of its corners; positions in picture pixels.
    struct TextDrag {
        enum class Kind { Move, Resize };
        Kind kind = Kind::Move;
        drawing::Point pointer_start;
        // Move: the box origin at the start. Resize: the corner that stays put.
        drawing::Point anchor;
        // Resize: from the anchor to the dragged corner.
        drawing::Point diagonal;
        float font_size = 0;
    };
    struct TextBox {
        std::optional<size_t> index;
        std::shared_ptr<gui::Entity<components::InputState>> input;
        std::shared_ptr<gui::Subscription> subscription;
        drawing::Point origin;
        float font_size = 0;
        uint32_t color = 0;
        // Width and height in picture pixels, kept by the view from the typed text.
        drawing::Point size{};
        // Where the input sits in the box, so its glyphs line up with the label they become.
        float baseline = 1;
        std::optional<TextDrag> drag{};
    };

    const std::shared_ptr<AnnotationState>& state() const { return state_; }
    bool editable() const { return on_change_.has_value(); }
    bool busy() const { return pending_task_.has_value(); }
    AnnotationTool tool() const { return tool_; }
    uint32_t ink() const { return ink_; }
    const std::optional<std::string>& status() const { return status_; }
    const ImageLoad& image() const { return image_; }
    const std::optional<TextBox>& text_box() const { return text_box_; }
    bool copied() const { return copied_task_.has_value(); }
    const gui::FocusHandle& focus_handle() const { return focus_; }
    // Where the picture was last painted, in window coordinates.
    gui::Bounds<> image_bounds() const { return *image_bounds_; }

    // A window point in picture pixels, clamped `margin` logical pixels inside the picture, and
    // the picture pixels per logical pixel; none before the picture is decoded and painted.
    std::optional<std::pair<drawing::Point, float>> view_to_image(gui::Point<> at,
                                                                  float margin) const;

    void select_tool(AnnotationTool tool, gui::Window& window, gui::Context<ImagePreview>& cx);
    void set_ink(uint32_t color, gui::Context<ImagePreview>& cx);
    // A swatch of the ink menu was clicked: take its colour and close the menu.
    void apply_ink_pick(uint32_t color, gui::Window& window, gui::Context<ImagePreview>& cx);
    // Left presses on the text box's move handle and on its corner handles (0 top-left,
    // 1 top-right, 2 bottom-left, 3 bottom-right); moves and the release then go through
    // `drag_text_box`.
    void text_move_press(gui::Point<> at, gui::Window& window, gui::Context<ImagePreview>& cx);
    void text_corner_press(int corner, gui::Point<> at, gui::Window& window,
                           gui::Context<ImagePreview>& cx);
    void drag_text_box(bool release, gui::Point<> at, gui::Window& window,
                       gui::Context<ImagePreview>& cx);
    // A left press over the picture, a move while it is held, its release.
    void press(gui::Point<> at, gui::Window& window, gui::Context<ImagePreview>& cx);
    void move(gui::Point<> at, bool left_held, gui::Window& window, gui::Context<ImagePreview>& cx);
    void release(gui::Point<> at, gui::Window& window, gui::Context<ImagePreview>& cx);
    void undo_or_redo(bool redo, gui::Context<ImagePreview>& cx);
    void begin_text(drawing::Draft draft, gui::Window& window, gui::Context<ImagePreview>& cx);
    void commit_text(gui::Context<ImagePreview>& cx);
    void cancel_text(gui::Context<ImagePreview>& cx);
    void clear_all(gui::Context<ImagePreview>& cx);
    void toggle_whole_stroke_erase(gui::Context<ImagePreview>& cx);
    void discard_changes(gui::Context<ImagePreview>& cx);
    // Done (close) or Copy: commits the text, renders the marks when they changed, then hands the
    // image back (close) or puts it on the clipboard (copy).
    void finish(bool close, gui::Context<ImagePreview>& cx);
    void escape(gui::Window& window, gui::Context<ImagePreview>& cx);
    // The copy button and the image's context menu: the picture as it came when nothing is drawn
    // and no text is typed, else the annotated picture (rendered first when the marks changed).
    void copy(gui::Context<ImagePreview>& cx);
    // A right press on an editable picture: a menu with "Copy" at the pointer.
    void open_image_context_menu(gui::Point<> at, gui::Window& window,
                                 gui::Context<ImagePreview>& cx);
    // The colour menu (a row of ink swatches) and the drawing menu ("Erase whole strokes", "Clear
    // all", "Discard changes"), opened at `at` from their toolbar buttons.
    void open_ink_menu(gui::Point<> at, gui::Window& window, gui::Context<ImagePreview>& cx);
    void open_drawing_menu(gui::Point<> at, gui::Window& window, gui::Context<ImagePreview>& cx);
    bool menu_open(const gui::App& app) const;

    gui::AnyElement render(gui::Window& window, gui::Context<ImagePreview>& cx);

private:
    void notify_change(gui::App& app);
    void publish_draft(gui::App& app);
    std::optional<drawing::Draft> draft_of_box(const gui::App& app) const;
    void deliver(const agent::ImageAttachment& image, bool close, gui::Context<ImagePreview>& cx);
    void copy_to_clipboard(const agent::ImageAttachment& image, gui::Context<ImagePreview>& cx);
    void apply_text_outlines(Result<std::optional<drawing::Label>> result,
                             gui::Context<ImagePreview>& cx);
    void apply_rendering(bool close, Result<RenderedAnnotation> result,
                         gui::Context<ImagePreview>& cx);
    void limit_notice(gui::Context<ImagePreview>& cx);
    gui::AnyElement render_toolbar(gui::Window& window, gui::Context<ImagePreview>& cx);
    gui::AnyElement render_surface(gui::Window& window, gui::Context<ImagePreview>& cx);
    // Sizes the open text box from its typed text and keeps it inside the picture.
    void lay_out_text_box(gui::Window& window, float scale, float width, float height);
    gui::AnyElement render_text_box(float scale, float shown_height,
                                    gui::Context<ImagePreview>& cx);

    std::shared_ptr<AnnotationState> state_;
    std::optional<OnAnnotationChange> on_change_;
    ImageLoad image_ = Loading{};
    std::optional<gui::Task<void>> load_task_;
    std::shared_ptr<gui::Bounds<>> image_bounds_ = std::make_shared<gui::Bounds<>>();
    // Where the colour and drawing menu buttons were last laid out.
    std::shared_ptr<gui::Bounds<>> ink_button_ = std::make_shared<gui::Bounds<>>();
    std::shared_ptr<gui::Bounds<>> more_button_ = std::make_shared<gui::Bounds<>>();
    // The marks' paths from the last paint, so a frame builds only what changed.
    std::shared_ptr<MarkPaths> mark_paths_;
    AnnotationTool tool_ = AnnotationTool::Pen;
    uint32_t ink_ = kInkPalette[0];
    std::optional<TextBox> text_box_;
    std::optional<std::string> status_;
    std::optional<gui::Task<void>> pending_task_;
    bool done_requested_ = false;
    bool copy_requested_ = false;
    bool pointer_active_ = false;
    std::optional<gui::Point<>> eraser_hover_;
    std::optional<gui::Task<void>> copied_task_;
    gui::FocusHandle focus_;
    // What the editor opened with, for "Discard changes".
    drawing::Marks saved_marks_;
    std::deque<drawing::Marks> saved_undo_;
    std::vector<drawing::Marks> saved_redo_;
    std::optional<drawing::Draft> saved_draft_;
    std::vector<gui::Subscription> subscriptions_;
    std::shared_ptr<gui::Entity<popup::PopupHost>> popup_host_;
};

// Where a toolbar menu opens: at the pointer's release for a pointer click; a click made with the
// keyboard has no pointer, and opens it under the button's left edge (its bottom-left corner).
gui::Point<> menu_anchor(const gui::ClickEvent& click, const gui::Bounds<>& button);

// Opens an editor over `window` (replacing one open there); editable when `on_change` is given.
gui::Entity<ImagePreview> open_annotation_editor(gui::Window& window, gui::App& app,
                                                 std::shared_ptr<AnnotationState> state,
                                                 std::optional<OnAnnotationChange> on_change);
// The editor open over `window`, if any.
std::optional<gui::Entity<ImagePreview>> annotation_editor(const gui::Window& window,
                                                           const gui::App& app);
// Whether an editor is open over any window.
bool any_annotation_editor_open(const gui::App& app);
// The open editor over the whole window, drawn above everything; nothing when none is open or
// it was drawn already this frame.
gui::AnyElement render_annotation_editor_overlay(gui::Window& window, gui::App& app);

}  // namespace zephrin::image_annotation
