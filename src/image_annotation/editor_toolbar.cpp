/*
 * Builds the row of buttons for the picture editor and turns their clicks into calls on
 * ImagePreview. A render reads the editor's tool, ink, busy state and undo history to decide how
 * the buttons look; clicks arrive later through a weak handle and change the editor, and the next
 * render shows the result. The ink and drawing-menu buttons also write their bounds into shared
 * cells as frames are drawn, and menu_anchor uses those when a menu is opened without a pointer
 * position.
 */
#include <algorithm>
#include <unordered_map>

#include "components/icon.h"
#include "components/spinner.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"
#include "image_annotation/annotation_editor.h"
#include "image_annotation/mark_paths.h"

// The toolbar floating under the picture: the tools, the ink and drawing menus, undo and redo,
// copy and Done.

namespace zephrin::image_annotation {

// Picks the window position where a menu opens. A keyboard click is recognised by its press and
// release both lying exactly at the window origin; a click with only one of them there still
// counts as a mouse click.
gui::Point<> menu_anchor(const gui::ClickEvent& click, const gui::Bounds<>& button) {
    const bool keyboard =
        click.down.position == gui::Point<>{} && click.up.position == gui::Point<>{};
    if (!keyboard)
        return click.up.position;
    // The button's lower left corner: for a button at (100, 700) that is 36 high, the menu opens
    // at (100, 736).
    return {button.origin.x, button.origin.y + button.size.height};
}

// Selected, disabled and ink states are read once, here, so a change to the tool, the ink, the
// history or the busy state reaches the buttons only with the next render.
gui::AnyElement ImagePreview::render_toolbar(gui::Window& window, gui::Context<ImagePreview>& cx) {
    auto weak = cx.weak_entity();
    // Adapts a callback on the editor to a click handler. The handler holds the editor weakly, so
    // a button cannot keep it alive, and the result of the update is dropped because a click has
    // nobody to report to.
    auto on = [weak](auto f) {
        return [weak, f](const gui::ClickEvent& e, gui::Window& w, gui::App& app) {
            (void)weak.update(
                app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) { f(p, e, w, c); });
        };
    };
    // Every item is 36 px square and, while the marks are being rendered, disabled: nothing may
    // change the drawing that is being saved.
    const auto sized = [](gui::Div d) {
        return std::move(d).w(gui::px(36)).h(gui::px(36)).flex_none();
    };
    // A button whose bounds are kept at every frame, for a menu it opens from the keyboard.
    const auto measured = [](gui::AnyElement button, const std::shared_ptr<gui::Bounds<>>& cell) {
        // The canvas fills the relative wrapper, which is as large as the button, so the bounds it
        // is given are the button's. It paints nothing; only its first callback matters, and that
        // writes to the cell shared with the click handler.
        return gui::div()
            .relative()
            .flex_none()
            .child(std::move(button))
            .child(gui::canvas([cell](gui::Bounds<> b, gui::Window&, gui::App&) { *cell = b; },
                               [](gui::Bounds<>, gui::Window&, gui::App&) {})
                       .absolute_fill());
    };
    // Returns the builder before it is rendered, so that a caller can still add a tooltip to it.
    auto tool_button = [&](const char* id, const char* icon, AnnotationTool tool) {
        return ui::icon_button(id, icon)
            .selected(tool_ == tool)
            .disabled(busy())
            .style(sized)
            .on_click(on([tool](ImagePreview& p, const gui::ClickEvent&, gui::Window& w,
                                gui::Context<ImagePreview>& c) { p.select_tool(tool, w, c); }));
    };
    // Undo and redo step whole mark lists; neither reaches into the words of an open text box.
    auto history_button = [&](const char* id, const char* icon, const char* tip, bool redo,
                              bool nothing_to_step) {
        // An open text box disables both buttons even when there are steps to take. The caller
        // tests the list that matches the direction: undo steps for undo, redo steps for redo.
        return ui::icon_button(id, icon)
            .tooltip(tip)
            .disabled(busy() || text_box_.has_value() || nothing_to_step)
            .style(sized)
            .on_click(on([redo](ImagePreview& p, const gui::ClickEvent&, gui::Window&,
                                gui::Context<ImagePreview>& c) { p.undo_or_redo(redo, c); }))
            .render(window, cx.app());
    };
    // Built ahead of the chain below, which moves it into the Done button: a spinner while the
    // marks are being saved, a check mark otherwise.
    gui::AnyElement done_content =
        busy() ? components::spinner()
                     .style([](gui::Div d) {
                         return std::move(d).w(gui::rems(1)).h(gui::rems(1)).flex_none();
                     })
                     .render(window, cx.app())
               : gui::AnyElement(gui::div().flex_none().child(
                     components::icon_base()
                         .path("icons/check-line.svg")
                         .size(components::ComponentSize::custom_size(gui::abs_px(14)))));
    return gui::div()
        .id("image-preview-toolbar")
        .flex()
        .flex_row()
        .flex_wrap()
        .items_center()
        .max_w(gui::fraction(1.f))
        .bg(gui::rgb(role::raised_surface))
        .rounded(gui::abs_rems(0.5f))
        .p(gui::rems(0.5f))
        .gap(gui::rems(0.25f))
        .text_color(gui::rgb(role::text))
        .child(tool_button("image-pen", "icons/pencil-fill.svg", AnnotationTool::Pen)
                   .tooltip("Pen")
                   .render(window, cx.app()))
        .child(tool_button("image-rectangle", "icons/square-line.svg", AnnotationTool::Rectangle)
                   .render(window, cx.app()))
        .child(tool_button("image-text", "icons/font-line.svg", AnnotationTool::Text)
                   .render(window, cx.app()))
        .child(tool_button("image-eraser", "icons/eraser-fill.svg", AnnotationTool::Eraser)
                   .tooltip("Eraser")
                   .render(window, cx.app()))
        .child(measured(
            ui::ghost_button("image-color")
                .disabled(busy())
                .style([sized](gui::Div d) {
                    return sized(std::move(d))
                        .flex()
                        .items_center()
                        .justify_center()
                        .p(gui::rems(0.25f))
                        .rounded(gui::abs_rems(0.49f));
                })
                .child(gui::div()
                           .id("image-ink-current")
                           .size(gui::rems(1.75f))
                           .flex_none()
                           .rounded(gui::abs_rems(0.49f))
                           .bg(ink_color(ink_)))
                .on_click(on([bounds = ink_button_](ImagePreview& p, const gui::ClickEvent& e,
                                                    gui::Window& w, gui::Context<ImagePreview>& c) {
                    // The handler captured the shared cell, not a copy of the rectangle, so
                    // reading it at click time gives the place measured in the latest frame. A
                    // copy taken at render would hold the bounds of a frame before.
                    p.open_ink_menu(menu_anchor(e, *bounds), w, c);
                }))
                .render(window, cx.app()),
            ink_button_))
        .child(history_button("image-undo", "icons/back-2-fill.svg", "Undo", false,
                              state_->drawing().undo_steps().empty()))
        .child(history_button("image-redo", "icons/forward-2-fill.svg", "Redo", true,
                              state_->drawing().redo_steps().empty()))
        .child(measured(ui::icon_button("image-drawing-more", "icons/more-1-line.svg")
                            .disabled(busy())
                            .style(sized)
                            .on_click(on([bounds = more_button_](
                                             ImagePreview& p, const gui::ClickEvent& e,
                                             gui::Window& w, gui::Context<ImagePreview>& c) {
                                p.open_drawing_menu(menu_anchor(e, *bounds), w, c);
                            }))
                            .render(window, cx.app()),
                        more_button_))
        .child(ui::ghost_button("image-drawing-done")
                   .disabled(busy())
                   .tooltip(busy() ? "Saving\u2026" : "Done")
                   .style([sized](gui::Div d) {
                       return sized(std::move(d)).flex().items_center().justify_center();
                   })
                   .child(std::move(done_content))
                   .on_click(on([](ImagePreview& p, const gui::ClickEvent&, gui::Window&,
                                   gui::Context<ImagePreview>& c) { p.finish(true, c); }))
                   .render(window, cx.app()));
}

}  // namespace zephrin::image_annotation
