/*
 * Builds a confirmation dialog and the modal frame around it. Confirm::render turns the stored
 * texts into content and hands it to dialog_frame with two callbacks, one for a press on the
 * backdrop and one for keys. Those callbacks and both buttons end in emit_dismiss, so the dialog
 * never closes itself: it emits an event and leaves the closing to whoever listens. dialog_frame
 * knows nothing of Confirm, which is why focus, keys and dismissal are passed in.
 */
#include "components/confirm/confirm.h"

#include <algorithm>

#include "components/popup/popup_host.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/app/dismiss_event.h"
#include "gui/window/window.h"

namespace zephrin::confirm {
namespace {

// The handle is weak so that the callbacks holding it do not keep the dialog entity alive. The
// result of the update is dropped on purpose: callers go on in the same way whether or not the
// event was emitted.
void emit_dismiss(const gui::WeakEntity<Confirm>& weak, gui::App& app) {
    (void)weak.update(app,
                      [](Confirm&, gui::Context<Confirm>& cx) { cx.emit(gui::DismissEvent{}); });
}

}  // namespace

// The action is kept behind a shared pointer, so the click handler built by a render copies a
// pointer and not the function with its captures.
Confirm::Confirm(gui::Context<Confirm>& cx, std::string title, std::optional<std::string> message,
                 std::optional<ui::Mark> icon, std::string confirm_label, ConfirmAction on_confirm)
    : title_(std::move(title)),
      message_(std::move(message)),
      icon_(std::move(icon)),
      focus_handle_(gui::focus_registry(cx.app()).create()),
      confirm_label_(std::move(confirm_label)),
      on_confirm_(std::make_shared<const ConfirmAction>(std::move(on_confirm))) {}

// May run many times for one dialog, so title, message and label are passed on as copies; moving
// them out would leave the next render blank.
gui::AnyElement Confirm::render(gui::Window& window, gui::Context<Confirm>& cx) {
    float rem = window.rem_size();
    auto weak = cx.weak_entity();

    auto content = gui::div().flex_col().p(gui::rems(1.375f));
    if (icon_)
        content = std::move(content).child(icon_->render(rem));
    content = std::move(content).child(gui::div()
                                           .text_size(gui::abs_rems(0.9375f))
                                           .font_weight(gui::FontWeight::Semibold)
                                           .line_height(gui::rems(1.25f))
                                           .text_color(gui::rgb(role::bright_text))
                                           .child(title_));
    // The space above the message belongs to the message's own div, so a dialog without one has no
    // empty strip below its title.
    if (message_) {
        content = std::move(content).child(gui::div()
                                               .mt(gui::rems(0.375f))
                                               .text_size(gui::abs_rems(0.8125f))
                                               .line_height(gui::fraction(1.5f))
                                               .text_color(gui::rgb(role::soft_text))
                                               .child(*message_));
    }
    auto cancel = ui::dialog_button("cancel-confirm", "Cancel", ui::DialogButton::Secondary)
                      .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                          emit_dismiss(weak, app);
                      })
                      .render(window, cx.app());
    auto run = ui::dialog_button("run-confirm", confirm_label_, ui::DialogButton::Primary)
                   .on_click([weak, action = on_confirm_](const gui::ClickEvent&, gui::Window& w,
                                                          gui::App& app) {
                       // The event goes out before the action runs. The handler has its own share
                       // of the action, so the action still exists even if handling the event
                       // releases the dialog.
                       emit_dismiss(weak, app);
                       // An empty action is accepted; the button then just dismisses.
                       if (*action)
                           (*action)(w, app);
                   })
                   .render(window, cx.app());
    // The empty growing div takes up the free width and so pushes both buttons to the right end of
    // the row.
    content = std::move(content).child(gui::div()
                                           .flex_row()
                                           .items_center()
                                           .gap(gui::rems(0.5f))
                                           .mt(gui::rems(1.375f))
                                           .child(gui::div().flex_grow())
                                           .child(std::move(cancel))
                                           .child(std::move(run)));

    return dialog_frame(
        "confirm", 21.5f, std::move(content), focus_handle_,
        [weak](gui::Window&, gui::App& app) { emit_dismiss(weak, app); },
        [weak](const gui::KeyDownEvent& e, gui::KeyPropagation& p, gui::Window&, gui::App& app) {
            // Other keys travel on untouched. Escape is stopped here so that a handler further out
            // does not act on the same press.
            if (e.keystroke.key != "escape")
                return;
            p.stop_propagation();
            emit_dismiss(weak, app);
        },
        window);
}

gui::AnyElement dialog_frame(
    std::string id, float width_rem, gui::AnyElement content, const gui::FocusHandle& focus,
    std::function<void(gui::Window&, gui::App&)> dismiss,
    std::function<void(const gui::KeyDownEvent&, gui::KeyPropagation&, gui::Window&, gui::App&)>
        keys,
    gui::Window& window) {
    const float rem = window.rem_size();
    const gui::Size<> viewport = window.viewport_size();
    // A strip across the top of the panel that fades from the sheen colour to transparent. It is
    // positioned absolutely, so it takes no room from the content, and just its two upper corners
    // are rounded. Two strips of different heights overlap below, which makes the sheen strongest
    // near the top edge.
    auto band = [](float height_rem) {
        return gui::div()
            .absolute()
            .top(gui::px(0))
            .left(gui::px(0))
            .right(gui::px(0))
            .h(gui::rems(height_rem))
            .rounded(gui::Corners<gui::AbsoluteLength>{gui::abs_rems(1), gui::abs_rems(1), {}, {}})
            .bg(gui::LinearGradient{
                180, {role::sheet_sheen, 0}, {role::sheet_sheen.opacity(0), 1}});
    };
    ui::Panel panel = ui::ui_panel_base();
    panel.base = std::move(panel.base)
                     .w_full()
                     .font_family("Geist")
                     .text_size(gui::abs_rems(0.8125f))
                     .child(band(6.875f))
                     .child(band(0.875f))
                     .child(std::move(content));
    // At a rem of 16 pixels a width of 21.5 asks for 344 pixels, and max_w lets a narrower parent
    // reduce that. The height stops at the viewport's, with a negative value taken as 0. Left
    // presses end at the card; if they went on to the backdrop, a click inside the dialog would
    // dismiss it.
    auto card =
        gui::div()
            .id(id + "-card")
            .flex_col()
            .w(gui::px(rem * width_rem))
            .max_w(gui::fraction(1))
            .max_h(gui::px(std::max(viewport.height, 0.f)))
            .min_h(gui::px(0))
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); })
            .child(std::move(panel).render());
    auto centre = popup::modal_centre(viewport).p_x(gui::rems(1.5f)).child(std::move(card));
    // id is moved here, so the card's id, which is derived from it, has to be built earlier.
    return popup::modal_backdrop(window, std::move(dismiss))
        .id(std::move(id))
        .track_focus(focus)
        .on_key_down(std::move(keys))
        .child(std::move(centre));
}

}  // namespace zephrin::confirm
