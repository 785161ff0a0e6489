/*
 * Lays out and draws the full-window picture editor and routes its mouse and key input to
 * ImagePreview. A frame starts in render, which computes the layout, and goes through
 * render_surface for the picture and its marks to render_text_box when a label is being typed.
 * Text box geometry is stored in picture pixels and multiplied by the display scale for drawing,
 * so lay_out_text_box has to run before the box is drawn. Handlers reach the editor through weak
 * handles, and presses are stopped at the innermost element that takes them, because a left press
 * that reaches the backdrop finishes the editor.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "common/view_actions.h"
#include "components/icon.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/popup/popup_host.h"
#include "components/spinner.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "image_annotation/annotation_editor.h"
#include "image_annotation/mark_paths.h"

// The editor drawn over the window: the dimmed backdrop, the picture with its marks, the eraser's
// ring, the open text box with its handles.

namespace zephrin::image_annotation {

namespace {

// The toolbar's nine buttons, each 36 px with 4 px between them, in 8 px of padding and a 16 px
// margin on each side: as many per row as the window's width holds.
constexpr int kToolbarItems = 9;

// Where the editor puts the picture and the toolbar floating under it, for a window of W × H px
// at `rem` px per rem. The picture keeps twice (toolbar + 2.25 rem) free in total, half above and
// half below, so it stays centred while the toolbar floats beneath; a view-only editor has no
// toolbar and keeps 3 rem on each side.
struct EditorLayout {
    // How many rows the toolbar's buttons wrap into at this window width.
    int rows = 1;
    float toolbar_height = 0;  // px
    gui::Size<> room;          // the most the picture may take, px
};

// Works in units of a 16 px rem and scales by s16. With a rem of 16 and a window of 1000 × 800,
// the toolbar is one row of 52 px and an editable picture gets 904 × 624; a view-only one gets 904
// × 704.
EditorLayout editor_layout(gui::Size<> window, float rem, bool editable) {
    EditorLayout out;
    const float s16 = rem / 16;
    // The 48 is two margins of 16 and two paddings of 8; the 4 is added back because the last
    // button in a row has no gap after it. A 400 px window gives (400 - 48 + 4) / 40 = 8.9, so 8
    // buttons per row and 2 rows. The clamp keeps at least one per row, so the division below
    // cannot be by zero in a tiny window.
    const int per_row =
        std::clamp(int(std::floor((window.width / s16 - 48 + 4) / 40)), 1, kToolbarItems);
    out.rows = (kToolbarItems + per_row - 1) / per_row;
    // Each row takes 36 px plus a 4 px gap, less the one gap too many, plus 16 px of padding: 40 ×
    // rows - 4 + 16. Two rows make 92 px.
    out.toolbar_height = float(out.rows * 40 + 12) * s16;
    // What an editable picture gives up beyond the 6 rem that are taken off in either case. The 6
    // rem cancel out below, leaving the height minus twice (toolbar + 2.25 rem).
    const float reserved = editable ? 2 * (out.toolbar_height + 2.25f * rem) - 6 * rem : 0;
    // At least 1 px each way, so that a very small window never yields a zero or negative size.
    out.room = {std::max(window.width - 6 * rem, 1.f),
                std::max(window.height - 6 * rem - reserved, 1.f)};
    return out;
}

// The picture fitted into the room, never enlarged; the room itself before it is decoded.
gui::Size<> displayed_size(const std::shared_ptr<const gui::ImageData>* decoded, gui::Size<> room) {
    // The outer pointer is null when the image variant holds something other than a picture, the
    // inner one when it holds an empty pointer. Both fall back to the room.
    if (!decoded || !*decoded)
        return room;
    // Raised to at least 1 so that the scale below never divides by zero.
    const float w = float(std::max((*decoded)->width, 1)),
                h = float(std::max((*decoded)->height, 1));
    // The smaller ratio keeps the whole picture visible and its proportions intact; the 1 stops
    // enlargement. A 1600 × 1200 picture in a room of 904 × 624 gets min(0.565, 0.52, 1) = 0.52
    // and shows as 832 × 624, while one of 400 × 300 stays as it is.
    const float k = std::min({room.width / w, room.height / h, 1.f});
    return {w * k, h * k};
}

// The copy and close buttons float over the picture and the dim area: a raised square.
gui::Div floating_button_box(gui::Div d) {
    return std::move(d)
        .w(gui::rems(2))
        .h(gui::rems(2))
        .bg(gui::rgb(role::raised_surface))
        .rounded(gui::abs_rems(0.5f));
}

// The pointer over an editable picture says what a press does: nothing while the drawing is
// being saved, the eraser's own ring instead of a pointer, a text caret where a press starts a
// label, a crosshair for the strokes.
gui::CursorStyle canvas_cursor(bool busy, AnnotationTool tool) {
    // Tested before the tool, so the arrow shows during a save whichever tool is selected.
    if (busy)
        return gui::CursorStyle::Arrow;
    switch (tool) {
        case AnnotationTool::Eraser:
            // The paint callback of the surface draws the ring at the hover position, so a system
            // pointer would only cover it.
            return gui::CursorStyle::None;
        case AnnotationTool::Text:
            return gui::CursorStyle::IBeam;
        case AnnotationTool::Pen:
        case AnnotationTool::Rectangle:
            return gui::CursorStyle::Crosshair;
    }
    return gui::CursorStyle::Crosshair;
}

}  // namespace

// Returns one of three things: the failure message, a spinner while there is no decoded picture,
// or the picture with its marks, text box and copy button. The first two fill the whole room,
// since displayed_size has no picture to fit.
gui::AnyElement ImagePreview::render_surface(gui::Window& window, gui::Context<ImagePreview>& cx) {
    const auto* decoded = std::get_if<std::shared_ptr<const gui::ImageData>>(&image_);
    const EditorLayout layout =
        editor_layout(window.viewport_size(), window.rem_size(), editable());
    const gui::Size<> shown = displayed_size(decoded, layout.room);
    if (const auto* failed = std::get_if<Failed>(&image_))
        return gui::div()
            .id("image-preview-error")
            .w(gui::px(shown.width))
            .h(gui::px(shown.height))
            .flex()
            .items_center()
            .justify_center()
            .text_center()
            .text_color(gui::rgb(role::text))
            .child(gui::text(failed->message));
    if (!decoded || !*decoded)
        return gui::div()
            .id("image-preview-loading")
            .w(gui::px(shown.width))
            .h(gui::px(shown.height))
            .flex()
            .items_center()
            .justify_center()
            .child(components::spinner().render(window, cx.app()));
    // The paint callback runs after this method has returned, so it is given a copy of the width
    // instead of this reference.
    const gui::ImageData& picture = **decoded;
    const float shown_w = shown.width, shown_h = shown.height;

    auto weak = cx.weak_entity();
    // The mark that the open text box stands for, passed to the painter. It is empty when no box
    // is open and also when the open box has no mark index.
    const std::optional<size_t> hidden = text_box_ ? text_box_->index : std::nullopt;
    const bool rectangle_drag =
        state_->drawing().gesture() && state_->drawing().gesture()->tool == GestureTool::Rectangle;
    // The marks are read when the surface paints, not copied into it: nothing but the drawing
    // holds a stroke being drawn, so the pen grows it in place and its kept paths stay its own.
    auto surface = gui::canvas(
        [cell = image_bounds_](gui::Bounds<> bounds, gui::Window&, gui::App&) { *cell = bounds; },
        [annotation = std::weak_ptr<AnnotationState>(state_), paths = mark_paths_, hidden,
         rectangle_drag, width = float(picture.width), ring = eraser_hover_, weak,
         app = &cx.app()](gui::Bounds<> bounds, gui::Window& w, gui::App&) {
            // Set only when painting the marks fails; it is reported after the content mask has
            // been popped, so push and pop stay paired on the failing path too.
            std::optional<std::string> failure;
            // The drawing is held weakly, so a frame waiting to be painted does not prolong its
            // life. Once it is gone, no marks are painted.
            if (auto state = annotation.lock()) {
                // Clips the marks to the picture, so that a stroke running past the edge does not
                // spill onto the backdrop.
                w.push_content_mask(bounds);
                // Whole pieces of long strokes are painted from pixels of their own: a frame of
                // the pen strokes only the piece under the pointer.
                failure = paths->paint(
                    state->marks(),
                    {hidden, rectangle_drag, bounds, width, w.native().scale_factor()}, w.scene());
                w.pop_content_mask();
            }
            if (failure) {
                const std::string notice = "Cannot display drawing: " + *failure;
                // The editor is not updated in the middle of painting; the change is put off until
                // the current work is done.
                app->defer([weak, notice](gui::App& a) {
                    (void)weak.update(a, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                        // A failing drawing fails again at the next paint. Without this comparison
                        // each failure would ask for another frame, which would fail in turn, and
                        // the editor would redraw without end.
                        if (p.status_ != notice) {
                            p.status_ = notice;
                            c.notify();
                        }
                    });
                });
            }
            // The ring position is a copy made at render, so it may lie outside the picture by now
            // and is checked against the current bounds, edges included. The picture's mask is
            // already popped, so it does not cut a ring close to the edge.
            if (ring && ring->x >= bounds.origin.x && ring->y >= bounds.origin.y &&
                ring->x <= bounds.origin.x + bounds.size.width &&
                ring->y <= bounds.origin.y + bounds.size.height) {
                if (auto outer = circle_path(*ring, 11))
                    w.scene().paint_path({*outer, gui::PathStroke{role::ink_outline, 1}});
                if (auto inner = circle_path(*ring, 10))
                    w.scene().paint_path({*inner, gui::PathStroke{gui::rgb(role::white), 1}});
            }
        });

    auto area =
        gui::div()
            .id("image-preview-image")
            .relative()
            .flex_none()
            .w(gui::px(shown_w))
            .h(gui::px(shown_h))
            .when(editable(),
                  [&](gui::Div d) { return std::move(d).cursor(canvas_cursor(busy(), tool_)); })
            .on_mouse_down(gui::MouseButton::Left,
                           [weak](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                               // Keeps the press from the column and the backdrop behind the
                               // picture.
                               w.stop_propagation();
                               (void)weak.update(
                                   app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                       p.press(e.position, w, c);
                                   });
                           })
            .on_mouse_down(gui::MouseButton::Right,
                           [weak](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                               (void)weak.update(
                                   app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                       // Returns before stopping the event, so in a view-only
                                       // editor a right press on the picture carries on to
                                       // whatever lies further out.
                                       if (!p.editable())
                                           return;
                                       w.stop_propagation();
                                       p.open_image_context_menu(e.position, w, c);
                                   });
                           })
            .on_hover([weak](bool hovered, gui::Window&, gui::App& app) {
                // Only leaving the picture matters here; the hover position is not set on entry.
                if (hovered)
                    return;
                (void)weak.update(app, [](ImagePreview& p, gui::Context<ImagePreview>& c) {
                    // Clears the ring when the pointer leaves. The notify is needed because the
                    // painted ring is a copy from the last render, and the test spares a redraw
                    // when there was no ring.
                    if (p.eraser_hover_) {
                        p.eraser_hover_.reset();
                        c.notify();
                    }
                });
            })
            .child(gui::img(*decoded).size(gui::fraction(1.f)).rounded(gui::abs_rems(0.5f)))
            .child(std::move(surface).absolute_fill());
    if (text_box_) {
        // Window pixels per picture pixel. A picture 1600 wide shown at 832 gives 0.52, so a label
        // of size 40 is drawn at 20.8 px.
        const float s = shown_w / picture.width;
        // During a drag the stored geometry is left alone, so measuring and clamping do not fight
        // the pointer. The first frame after the drag fits the box to its text and the picture
        // again.
        if (!text_box_->drag)
            lay_out_text_box(window, s, float(picture.width), float(picture.height));
        area = std::move(area).child(render_text_box(s, shown_h, cx));
    }
    // The copy button sits in the picture's corner, whether or not the picture is editable.
    area = std::move(area).child(
        gui::div()
            .absolute()
            .right(gui::rems(0.5f))
            .bottom(gui::rems(0.5f))
            .child(ui::icon_button("image-preview-copy",
                                   copied() ? "icons/check-line.svg" : "icons/copy-2-line.svg")
                       .disabled(busy())
                       .style(floating_button_box)
                       .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                           w.stop_propagation();
                           (void)weak.update(app, [](ImagePreview& p,
                                                     gui::Context<ImagePreview>& c) { p.copy(c); });
                       })
                       .render(window, cx.app())));
    // The words typed so far belong to the attachment at every frame, whatever the box did.
    if (text_box_)
        publish_draft(cx.app());
    return area;
}

// Fits the box to its text and keeps it inside the picture, writing baseline, font size, size and
// origin back to it. Here w and h are the picture's size and s is the display scale; apart from
// the baseline, what is stored is in picture pixels.
void ImagePreview::lay_out_text_box(gui::Window& window, float s, float w, float h) {
    TextBox& box = *text_box_;
    const float fs = box.font_size;
    // Written as a negated comparison so that NaN is turned away along with zero and negatives.
    // The box then keeps its previous geometry.
    if (!(s > 0) || !(fs > 0))
        return;
    const std::string text = box.input->read(window.app()).text_string();
    gui::TextRun run;
    run.len = text.size();
    run.font = gui::font("Geist");
    run.color = ink_color(box.color);
    float width = 0, ascent = 0.8f * s * fs, descent = 0.2f * s * fs;
    if (!text.empty()) {
        // Shaped at the size shown on screen, s * fs, so the results are in window pixels and the
        // width is divided by s further down.
        if (auto line = window.text_system().shape_line(text, s * fs, std::span(&run, 1))) {
            width = line->width;
            ascent = line->ascent;
            descent = line->descent;
        }
    }
    // Distance from the top of the line to the baseline, in units of the font size. The line is
    // 1.25 font sizes high and the glyphs are centred in it, hence half of 1.25 plus half of
    // ascent minus descent. The default metrics give 0.3 + 0.625 = 0.925. Being a ratio, it still
    // holds if the font shrinks below.
    box.baseline = (ascent - descent) / (2 * s * fs) + 0.625f;
    // A margin of 8 window pixels, expressed in picture pixels: 16 at a scale of 0.5. The corner
    // handles reach 8 px beyond the box, so this keeps them over the picture.
    const float m = 8 / s;
    // The width leaves 1.5 font sizes beside the text and is never under 3, so an empty box can
    // still be seen and grabbed. With fs 40 and text 200 picture pixels wide, the box is 260 × 56.
    const float bw = std::max(1.5f * fs + width / s, 3 * fs), bh = 1.4f * fs;
    // A box that would not fit shrinks with its text rather than overhang the picture.
    const float q = std::min({std::max(w - 2 * m, 1.f) / bw, std::max(h - 2 * m, 1.f) / bh, 1.f});
    // The reduced size is stored, so the next frame starts from it, and deleting words does not
    // bring the old size back here. With 284 px available for a box of 400, q is 0.71 and a font
    // of 40 becomes 28.4.
    box.font_size = fs * q;
    box.size = {bw * q, bh * q};
    // std::clamp requires its lower bound not to exceed the upper one. In a picture narrower than
    // two margins the lower bound drops to the middle, and the inner max lifts the upper bound to
    // at least that.
    const float lo_x = std::min(m, w / 2), lo_y = std::min(m, h / 2);
    box.origin = {std::clamp(box.origin.x, lo_x, std::max(w - m - box.size.x, lo_x)),
                  std::clamp(box.origin.y, lo_y, std::max(h - m - box.size.y, lo_y))};
}

namespace {

// Draws one resize handle: a 16 px square that takes the press, centred on the corner, with a
// visible 8 px square in its middle. For a box 200 px wide, the right-hand handles span 192 to
// 208.
gui::AnyElement render_text_box_corner(int corner, float box_w, float box_h,
                                       gui::WeakEntity<ImagePreview> weak) {
    // Corners are numbered 0 top left, 1 top right, 2 bottom left, 3 bottom right. The same number
    // goes to text_corner_press, so the two must agree on the order.
    const bool left = corner == 0 || corner == 2, top = corner == 0 || corner == 1;
    return gui::div()
        .id(gui::ElementId("image-text-corner", int64_t(corner)))
        .absolute()
        .left(gui::px(left ? -8 : box_w - 8))
        .top(gui::px(top ? -8 : box_h - 8))
        .w(gui::px(16))
        .h(gui::px(16))
        .flex()
        .items_center()
        .justify_center()
        .on_mouse_down(gui::MouseButton::Left,
                       [weak, corner](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                           // Otherwise the text box and the picture beneath would get the press as
                           // well.
                           w.stop_propagation();
                           (void)weak.update(app,
                                             [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                                 p.text_corner_press(corner, e.position, w, c);
                                             });
                       })
        .child(gui::div()
                   .w(gui::px(8))
                   .h(gui::px(8))
                   .flex_none()
                   .bg(gui::rgb(role::white))
                   .border(1)
                   .border_color(role::ink_outline));
}

}  // namespace

// Draws the open text box from the geometry stored in it, scaled by s. It dereferences text_box_
// unchecked, so a box must be open; shown_h is the picture's height on screen and limits where the
// move handle can go.
gui::AnyElement ImagePreview::render_text_box(float s, float shown_h,
                                              gui::Context<ImagePreview>& cx) {
    const TextBox& box = *text_box_;
    auto weak = cx.weak_entity();
    const float fs = box.font_size;
    const float box_w = box.size.x * s, box_h = box.size.y * s;
    // Also decides where the move handle goes, which is 28 px high with a 4 px gap. With y = 10, a
    // box 40 high and a picture 300 high, it sits at 44, just below the box. In a picture only 80
    // high it is pulled up to 38 and ends 4 px above the picture's bottom edge.
    const float y = box.origin.y * s;
    const bool moving = box.drag && box.drag->kind == TextDrag::Kind::Move;
    // Above the box when there is room, else just below it, never off the picture.
    const float handle_top =
        y >= 32 ? -32.f : std::max(std::min(box_h + 4, shown_h - y - 32), 4 - y);
    // The glyphs as the label will draw them: its face, size and ink.
    gui::TextStyleRefinement typed;
    typed.font_family = "Geist";
    typed.font_size = gui::abs_px(s * fs);
    // The same 1.25 that lay_out_text_box assumes when it computes the baseline; changing one
    // without the other would shift the typed words up or down.
    typed.line_height = gui::px(1.25f * s * fs);
    typed.color = ink_color(box.color);
    // Presses on the box stop here, so the picture underneath does not take them as presses of the
    // current tool. The input line is placed so that its baseline falls one font size below the
    // top of the box: its top is at (1 - baseline) font sizes, 0.075 for the default metrics.
    auto root =
        gui::div()
            .id("image-text-editor")
            .absolute()
            .left(gui::px(box.origin.x * s))
            .top(gui::px(y))
            .w(gui::px(box_w))
            .h(gui::px(box_h))
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); })
            .child(gui::div()
                       .absolute()
                       .inset(gui::px(0))
                       .border(1)
                       .border_color(gui::rgba(role::text_box_border)))
            .child(gui::div()
                       .absolute()
                       .left(gui::px(0))
                       .top(gui::px(s * fs * (1 - box.baseline)))
                       .w_full()
                       .h(gui::px(1.25f * s * fs))
                       .child(components::Input(*box.input)
                                  .appearance(false)
                                  .bordered(false)
                                  .focus_bordered(false)
                                  .disabled(busy())
                                  .text_style(typed)
                                  .style([s, fs, typed](gui::Style& st) {
                                      // Padding or a different height would move the line inside
                                      // its wrapper and so spoil the baseline computed for it.
                                      st.text = typed;
                                      st.layout.padding = {};
                                      st.layout.size.height = gui::length(gui::px(1.25f * s * fs));
                                  })))
            .child(gui::div()
                       .id("image-text-move")
                       .absolute()
                       .left(gui::px(box_w / 2 - 14))
                       .top(gui::px(handle_top))
                       .w(gui::px(28))
                       .h(gui::px(28))
                       .flex()
                       .items_center()
                       .justify_center()
                       .cursor(moving ? gui::CursorStyle::ClosedHand : gui::CursorStyle::OpenHand)
                       .on_mouse_down(
                           gui::MouseButton::Left,
                           [weak](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                               w.stop_propagation();
                               (void)weak.update(
                                   app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                       // Only starts the move. The pointer is followed by the
                                       // mouse-move and mouse-up handlers on the root element, so
                                       // the drag goes on after the pointer has left this small
                                       // handle.
                                       p.text_move_press(e.position, w, c);
                                   });
                           })
                       .child(components::icon_base()
                                  .path("icons/move-fill.svg")
                                  .color(moving ? gui::rgb(role::text) : role::resting_handle)));
    // Added last, so the handles come after the input and the border in the order of children.
    for (int corner = 0; corner < 4; ++corner)
        root = std::move(root).child(render_text_box_corner(corner, box_w, box_h, weak));
    return root;
}

// Assembles the whole editor: the backdrop with the picture centred in it, then the toolbar, the
// message line, the close button and the menu host. Mouse moves and releases are taken on the
// root, not on the picture.
gui::AnyElement ImagePreview::render(gui::Window& window, gui::Context<ImagePreview>& cx) {
    auto weak = cx.weak_entity();
    // Adapts a callback on the editor to an action handler. The action itself is taken as const
    // auto& and ignored, so one wrapper serves the different action types.
    auto act = [weak](auto f) {
        return [weak, f](const auto&, gui::Window& w, gui::App& app) {
            (void)weak.update(app,
                              [&](ImagePreview& p, gui::Context<ImagePreview>& c) { f(p, w, c); });
        };
    };
    auto tool_action = [&](AnnotationTool tool) {
        return act([tool](ImagePreview& p, gui::Window& w, gui::Context<ImagePreview>& c) {
            p.select_tool(tool, w, c);
        });
    };
    const gui::Size<> viewport = window.viewport_size();
    const float rem = window.rem_size();
    // render_surface computes the same layout from the same inputs. The two have to stay in step,
    // or the column and the toolbar would no longer match the picture's size.
    const EditorLayout layout = editor_layout(viewport, rem, editable());
    const gui::Size<> shown =
        displayed_size(std::get_if<std::shared_ptr<const gui::ImageData>>(&image_), layout.room);
    // Presses inside the picture's column (the picture, the text box, the copy button) never
    // reach the backdrop, which finishes the editor.
    auto column =
        gui::div()
            .id("image-preview-panel")
            .flex()
            .flex_col()
            .w(gui::px(shown.width))
            .max_h(gui::px(std::min(viewport.height, shown.height)))
            .min_h(gui::px(0))
            .max_w(gui::fraction(1.f))
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); })
            .child(render_surface(window, cx));
    // The inner div spans the viewport and centres the column, which is what the toolbar's
    // position relies on.
    auto backdrop =
        gui::div()
            .id("image-preview-backdrop")
            .absolute()
            .inset(gui::px(0))
            .bg(gui::rgba(role::image_editor_backdrop_veil))
            // A press on the dim area around the picture closes the editor, keeping the edits.
            .on_mouse_down(gui::MouseButton::Left,
                           [weak](const gui::MouseDownEvent&, gui::Window& w, gui::App& app) {
                               w.stop_propagation();
                               (void)weak.update(
                                   app, [](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                       p.finish(true, c);
                                   });
                           })
            .child(gui::div()
                       .absolute()
                       .left(gui::px(0))
                       .top(gui::px(0))
                       .w(gui::px(viewport.width))
                       .h(gui::px(viewport.height))
                       .flex()
                       .items_center()
                       .justify_center()
                       .p_x(gui::rems(1.5f))
                       .child(std::move(column)));
    // The toolbar floats under the picture, centred; the message line under the toolbar.
    const float toolbar_top = (viewport.height + shown.height) / 2 + 0.75f * rem;
    // The key context changes while a label is being typed, so key bindings can tell typing from
    // drawing. Tracking the focus here lets the actions below arrive when the editor is focused.
    auto root =
        gui::div()
            .id("image-preview")
            .key_context(text_box_ ? "ImageText" : "ImagePreview")
            .track_focus(focus_)
            .relative()
            .w(gui::px(viewport.width))
            .h(gui::px(viewport.height))
            .font_family("Geist")
            .text_size(gui::abs_rems(0.8125f))
            .block_mouse()
            .on_action<::image_preview::PenTool>(tool_action(AnnotationTool::Pen))
            .on_action<::image_preview::RectangleTool>(tool_action(AnnotationTool::Rectangle))
            .on_action<::image_preview::EraserTool>(tool_action(AnnotationTool::Eraser))
            .on_action<::image_preview::TextTool>(tool_action(AnnotationTool::Text))
            // Enter goes no further than the editor: the views behind it never see it.
            .on_action<input::Enter>([](const auto&, gui::Window&, gui::App&) {})
            .on_action<input::Undo>([weak](const auto&, gui::Window& w, gui::App& app) {
                // Stops the action here, so that views behind the editor do not undo something of
                // their own as well.
                w.stop_propagation();
                (void)weak.update(app, [](ImagePreview& p, gui::Context<ImagePreview>& c) {
                    p.undo_or_redo(false, c);
                });
            })
            .on_action<input::Redo>([weak](const auto&, gui::Window& w, gui::App& app) {
                w.stop_propagation();
                (void)weak.update(app, [](ImagePreview& p, gui::Context<ImagePreview>& c) {
                    p.undo_or_redo(true, c);
                });
            })
            .on_action<input::Escape>([weak](const auto&, gui::Window& w, gui::App& app) {
                w.stop_propagation();
                (void)weak.update(
                    app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) { p.escape(w, c); });
            })
            .on_mouse_move([weak](const gui::MouseMoveEvent& e, gui::Window& w, gui::App& app) {
                // The button field means something only when a button is pressed, so the flag is
                // tested first. Any other button, or none, counts as not held.
                const bool held =
                    e.has_pressed_button && e.pressed_button == gui::MouseButton::Left;
                (void)weak.update(app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                    // Called for moves over the whole window, with or without a button held, so a
                    // stroke or a drag that leaves the picture is still followed.
                    p.move(e.position, held, w, c);
                });
            })
            .on_mouse_up(gui::MouseButton::Left,
                         [weak](const gui::MouseUpEvent& e, gui::Window& w, gui::App& app) {
                             (void)weak.update(app,
                                               [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                                   // Taken on the root for the same reason: a gesture
                                                   // begun on the picture must also end when the button
                                                   // is let go over the backdrop.
                                                   p.release(e.position, w, c);
                                               });
                         })
            .child(std::move(backdrop));
    // A centred picture has its bottom edge at half of window plus picture height. For 800 and 624
    // that is 712, so at a rem of 16 the toolbar starts at 724 and, with one row, ends at 776.
    if (editable())
        root = std::move(root).child(gui::div()
                                         .id("image-preview-toolbar-row")
                                         .absolute()
                                         .top(gui::px(toolbar_top))
                                         .left(gui::px(0))
                                         .w_full()
                                         .flex()
                                         .justify_center()
                                         .p_x(gui::rems(1))
                                         .child(render_toolbar(window, cx)));
    // Half a rem under the toolbar, at 784 in the example above. The toolbar height is computed
    // for a view-only editor too, so the message keeps the same offset there.
    if (status_)
        root = std::move(root).child(
            gui::div()
                .id("image-preview-notice")
                .absolute()
                .top(gui::px(toolbar_top + layout.toolbar_height + 0.5f * rem))
                .left(gui::px(0))
                .w_full()
                .text_center()
                .text_color(gui::rgb(role::text))
                .child(gui::text(*status_)));
    // The menu host is the last child, after the backdrop, the toolbar and the close button, so
    // that open menus lie over them.
    return std::move(root)
        .child(
            gui::div()
                .absolute()
                .top(gui::rems(1))
                .right(gui::rems(1))
                .child(ui::icon_button("image-preview-close", "icons/close-line.svg")
                           .disabled(busy())
                           .style(floating_button_box)
                           .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                               w.stop_propagation();
                               (void)weak.update(
                                   app, [](ImagePreview& p, gui::Context<ImagePreview>& c) {
                                       // Closing takes the same path as Done and as a press on the
                                       // backdrop.
                                       p.finish(true, c);
                                   });
                           })
                           .render(window, cx.app())))
        .child(gui::view(*popup_host_));
}

}  // namespace zephrin::image_annotation
