#include "app/modal_view.h"

#include <algorithm>

#include "app/texts.h"
#include "components/popup/popup_host.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "workbench/texts.h"

namespace zephrin::app {
namespace {

constexpr uint32_t kHeading = 0xEDEDED;
constexpr uint32_t kBody = 0xBDBDBD;

// The panel centred over the backdrop; presses on the panel stop there.
gui::AnyElement dialog(gui::Window& window, const char* id, float width_px, gui::AnyElement content) {
    gui::Size<> viewport = window.viewport_size();
    ui::Panel panel = ui::ui_panel_base();
    panel.base = std::move(panel.base).w_full().font_family("Geist").child(std::move(content));
    auto card = gui::div()
                    .id(id)
                    .flex_col()
                    .w(gui::px(std::min(width_px, viewport.width)))
                    .on_mouse_down(gui::MouseButton::Left,
                                   [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                                       w.stop_propagation();
                                   })
                    .child(std::move(panel).render());
    return popup::modal_backdrop(window)
        .child(gui::div()
                   .absolute()
                   .top(gui::px(0))
                   .left(gui::px(0))
                   .w(gui::px(viewport.width))
                   .h(gui::px(viewport.height))
                   .flex_col()
                   .items_center()
                   .justify_center()
                   .child(std::move(card)));
}

gui::Div heading(std::string text) {
    return gui::div()
        .text_size(gui::abs_rems(0.9375f))
        .font_weight(gui::FontWeight::Semibold)
        .text_color(gui::rgb(kHeading))
        .child(gui::text(std::move(text)));
}

gui::Div body(std::string text) {
    return gui::div()
        .mt(gui::rems(0.375f))
        .text_size(gui::abs_rems(0.8125f))
        .line_height(gui::fraction(1.5f))
        .text_color(gui::rgb(kBody))
        .child(gui::text(std::move(text)));
}

}  // namespace

gui::AnyElement render_terms(gui::Window& window, gui::App& app, ModalSend send,
                             std::function<void()> quit) {
    float rem = window.rem_size();
    auto quit_button =
        ui::dialog_button("terms-quit", text::kTermsQuit, ui::DialogButton::Secondary)
            .on_click([quit](const gui::ClickEvent&, gui::Window&, gui::App&) { quit(); })
            .render(window, app);
    auto accept =
        ui::dialog_button("terms-accept", text::kTermsAccept, ui::DialogButton::Primary)
            .on_click([send](const gui::ClickEvent&, gui::Window&, gui::App&) {
                send(ModalAction::AcceptTerms, 0);
            })
            .render(window, app);
    auto content = gui::div()
                       .flex_col()
                       .p(gui::rems(1.375f))
                       .child(heading(text::kTermsHeading))
                       .child(body(text::kTermsBody).id("terms-policies"))
                       .child(gui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(gui::rems(0.5f))
                                  .mt(gui::rems(1.375f))
                                  .child(gui::div().flex_grow())
                                  .child(std::move(quit_button))
                                  .child(std::move(accept)));
    return dialog(window, "terms", rem * 32.5f, gui::AnyElement(std::move(content)));
}

gui::AnyElement render_close_confirmation(const workbench::CloseConfirmation& confirmation,
                                          bool wide, gui::Window& window, gui::App& app,
                                          ModalSend send) {
    auto button = [&](const char* id, std::string label, ui::DialogButton kind, uint8_t choice) {
        return ui::dialog_button(id, std::move(label), kind)
            .on_click([send, choice](const gui::ClickEvent&, gui::Window&, gui::App&) {
                send(ModalAction::DialogButton, choice);
            })
            .render(window, app);
    };
    auto row = gui::div().flex_row().items_center().gap(gui::rems(0.5f)).mt(gui::rems(1.375f));
    if (confirmation.offers_discard)
        row = std::move(row).child(
            button("close-discard", workbench::texts::kDontSave, ui::DialogButton::Secondary, kDiscard));
    row = std::move(row)
              .child(gui::div().flex_grow())
              .child(button("close-cancel", text::kCancel, ui::DialogButton::Secondary, kCancel))
              .child(button("close-confirm", confirmation.confirm, ui::DialogButton::Primary, kConfirm));
    auto content = gui::div().flex_col().p(gui::rems(1.375f)).child(heading(confirmation.title));
    if (!confirmation.detail.empty())
        content = std::move(content).child(body(confirmation.detail));
    content = std::move(content).child(std::move(row));
    return dialog(window, "close-confirmation", wide ? 440 : 344, gui::AnyElement(std::move(content)));
}

}  // namespace zephrin::app
