/*
 * Builds the element tree of each modal overlay from the arguments and the current window size,
 * keeping no state between calls. Most cards go through centred_card or hanging_card, which lay
 * them over popup::modal_backdrop and keep presses on the card away from it. Pixel sizes follow
 * the rem size and are capped by the viewport, so the cards shrink with a small window. Choices
 * leave through the callbacks `send`, `quit`, `pick` and `dismiss`, and the caller changes the
 * modal; only the links of the terms prompt act directly.
 */
#include "app/modal_view.h"

#include <algorithm>

#include "app/texts.h"
#include "components/icon.h"
#include "components/popup/popup_host.h"
#include "components/save_dialog/save_dialog.h"
#include "components/text/link_text.h"
#include "components/text/links.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "onboarding/card.h"
#include "workbench/texts.h"

namespace zephrin::app {
namespace {

// Presses on a card stop there: only the backdrop around it takes them.
gui::Div stop_presses(gui::Div card) {
    // Without this a left press inside the card would travel on to the backdrop, and where the
    // backdrop has a dismiss callback it would close the modal being used.
    return std::move(card).on_mouse_down(
        gui::MouseButton::Left,
        [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.stop_propagation(); });
}

// The card centred over the backdrop.
gui::AnyElement centred_card(gui::Window& window, gui::Div card) {
    // No dismiss callback is passed, so a press beside the card closes nothing: the terms prompt
    // and the close confirmation both come through here and need an explicit answer.
    return popup::modal_backdrop(window).child(popup::modal_centre(window.viewport_size())
                                                   .flex_col()
                                                   .child(stop_presses(std::move(card))));
}

// A panel of `width_px` (never wider than the window) holding `content`.
gui::AnyElement dialog(gui::Window& window, const char* id, float width_px,
                       gui::AnyElement content) {
    ui::Panel panel = ui::ui_panel_base();
    // The builder calls consume the element and return it, so the result is assigned back to the
    // panel before render() uses it.
    panel.base = std::move(panel.base).w_full().font_family("Geist").child(std::move(content));
    // The cap matters in narrow windows: a 520 px dialog in a window 400 px wide becomes 400 px
    // wide.
    auto card = gui::div()
                    .id(id)
                    .flex_col()
                    .w(gui::px(std::min(width_px, window.viewport_size().width)))
                    .child(std::move(panel).render());
    return centred_card(window, std::move(card));
}

// Title of the dialogs and of the palette panels. With a rem of 16 px, 0.9375 gives 15 px text,
// against 13 px for the body's 0.8125.
gui::Div heading(std::string text) {
    return gui::div()
        .text_size(gui::abs_rems(0.9375f))
        .font_weight(gui::FontWeight::Semibold)
        .text_color(gui::rgb(role::bright_text))
        .child(gui::text(std::move(text)));
}

// Spacing, size, line height and colour are repeated in terms_body, which needs its own element
// for the links; change both together to keep the dialogs alike.
gui::Div body(std::string text) {
    return gui::div()
        .mt(gui::rems(0.375f))
        .text_size(gui::abs_rems(0.8125f))
        .line_height(gui::fraction(1.5f))
        .text_color(gui::rgb(role::soft_text))
        .child(gui::text(std::move(text)));
}

// The prompt's body with its two links: each is the first occurrence of its label, and a click
// opens it only when pressed and released inside that same link.
gui::AnyElement terms_body() {
    // The ranges below are byte offsets into this string, so it must be the same text that is
    // handed to styled_text.
    std::string body_text = text::kTermsBody;
    std::vector<components::text::LinkRange> links;
    std::vector<gui::Highlight> highlights;
    for (auto [label, address] : {std::pair{text::kTermsLinkLabel, text::kTermsAddress},
                                  std::pair{text::kPrivacyLinkLabel, text::kPrivacyAddress}}) {
        size_t at = body_text.find(label);
        // A label that the body does not contain gets no link and the text still shows. Going on
        // with npos would produce a range outside the string.
        if (at == std::string::npos)
            continue;
        // The end is exclusive: a label of 5 bytes found at 40 gives the range 40 to 45.
        size_t end = at + std::string_view(label).size();
        // The same range goes into both lists: this one makes the label clickable, the highlight
        // only makes it look like a link.
        links.push_back({at, end, address});
        gui::TextStyleRefinement style;
        style.color = gui::rgb(role::accent);
        style.underline = gui::UnderlineStyle{1, gui::rgb(role::accent), false};
        highlights.push_back({at, end, style});
    }
    gui::Text styled = gui::styled_text(body_text, std::move(highlights));
    components::text::LinkText linked(
        std::move(styled), std::move(links),
        [](const std::string& target, gui::Window&, gui::App&) {
            // A failed opener leaves the prompt as it is.
            (void)components::text::open_with_system(target);
        },
        nullptr);
    return gui::div()
        .id("terms-policies")
        .mt(gui::rems(0.375f))
        .text_size(gui::abs_rems(0.8125f))
        .line_height(gui::fraction(1.5f))
        .text_color(gui::rgb(role::soft_text))
        .child(gui::AnyElement(std::move(linked)));
}

}  // namespace

gui::AnyElement render_save_dialog(const gui::Entity<save_dialog::SaveDialog>& dialog,
                                   gui::Window&) {
    // The dialog draws its own backdrop and centres itself in the window.
    return gui::AnyElement(gui::view(dialog));
}

// The palette and the chat history hang from the top of the window: horizontally centred, a
// tenth of the height down (at most 64 px) and never taller than what is left below.
float hanging_offset(gui::Window& window) {
    // A window 500 px high gives 50 px; from 640 px up the result stays at 64.
    return std::min(0.1f * window.viewport_size().height, 64.0f);
}

float hanging_max_height(gui::Window& window, float cap) {
    // With a cap of 440, a window 400 px high has an offset of 40 and leaves 360, which is the
    // result. At 800 px the offset is 64, 736 are left and the cap of 440 wins.
    return std::max(0.0f, std::min(cap, window.viewport_size().height - hanging_offset(window)));
}

// Does not limit the card's height itself: callers set it with hanging_max_height, which subtracts
// the same offset that is used here as top padding. Should the two differ, a tall card could run
// past the bottom of the window.
gui::AnyElement hanging_card(gui::Window& window, gui::Div card,
                             std::function<void(gui::Window&, gui::App&)> dismiss) {
    // Here a press on the backdrop does dismiss, unlike in centred_card.
    return popup::modal_backdrop(window, std::move(dismiss))
        .child(popup::modal_centre(window.viewport_size())
                   .flex_col()
                   .justify_start()
                   .pt(gui::px(hanging_offset(window)))
                   .child(stop_presses(std::move(card))));
}

gui::AnyElement render_hosted(gui::AnyElement view, const char* id, gui::Window& window,
                              std::function<void(gui::Window&, gui::App&)> dismiss) {
    // Sizes are written for a rem of 16 px. At 20 px the scale is 1.25 and the 800 px width
    // becomes 1000, if the window is that wide.
    float scale = window.rem_size() / 16.0f;
    auto card = gui::div()
                    .id(id)
                    .flex_col()
                    .w(gui::px(std::min(800.0f * scale, window.viewport_size().width)))
                    .max_h(gui::px(hanging_max_height(window, 760.0f * scale)))
                    .child(std::move(view));
    return hanging_card(window, std::move(card), std::move(dismiss));
}

namespace {

// The palette's inline error text.
gui::Div palette_error(const std::string& error) {
    return gui::div()
        .id("palette-error")
        .p_x(gui::rems(1))
        .pb(gui::rems(0.625f))
        .text_size(gui::abs_rems(0.75f))
        .text_color(gui::rgb(role::danger))
        .child(gui::text(error));
}

// The palette's panel, 560·s wide, hanging from the top: its title over `content`.
gui::AnyElement palette_card(std::string title, gui::AnyElement content, gui::Window& window,
                             std::function<void(gui::Window&, gui::App&)> dismiss,
                             const std::optional<std::string>& error) {
    float scale = window.rem_size() / 16.0f;
    ui::Panel panel = ui::ui_panel_base();
    // In a flex column an item does not normally shrink below its content; the zero minimum height
    // lets the panel do so and stay within the card's maximum height.
    panel.base = std::move(panel.base)
                     .w_full()
                     .flex_col()
                     .min_h(gui::px(0))
                     .font_family("Geist")
                     .p(gui::rems(0.75f))
                     .gap(gui::rems(0.5f))
                     .child(heading(std::move(title)).p_x(gui::rems(0.75f)))
                     .child(std::move(content));
    // Added last, so it stands below the content. Without an error no element is made, and the
    // panel's gap leaves no empty strip at the bottom.
    if (error)
        panel.base = std::move(panel.base).child(palette_error(*error));
    // The 440·s limit covers the whole card, title and error included; render_palette derives the
    // height of its list from the same number.
    auto card = gui::div()
                    .id("palette")
                    .flex_col()
                    .w(gui::px(std::min(560.0f * scale, window.viewport_size().width)))
                    .max_h(gui::px(hanging_max_height(window, 440.0f * scale)))
                    .child(std::move(panel).render());
    return hanging_card(window, std::move(card), std::move(dismiss));
}

}  // namespace

// Puts no scrolling container around the view, unlike render_palette does for its rows; the card's
// maximum height is the only limit set here.
gui::AnyElement render_palette_view(std::string title, gui::AnyElement view, gui::Window& window,
                                    std::function<void(gui::Window&, gui::App&)> dismiss,
                                    const std::optional<std::string>& error) {
    return palette_card(std::move(title), std::move(view), window, std::move(dismiss), error);
}

gui::AnyElement render_palette_dialog(gui::AnyElement dialog, gui::Window& window,
                                      std::function<void(gui::Window&, gui::App&)> dismiss) {
    float scale = window.rem_size() / 16.0f;
    // Only maximum sizes are set, so the dialog chooses its own width up to that of the window.
    auto card = gui::div()
                    .id("palette")
                    .flex_col()
                    .max_w(gui::px(window.viewport_size().width))
                    .max_h(gui::px(std::min(520.0f * scale, window.viewport_size().height)))
                    .child(std::move(dialog));
    // Built without hanging_card because there is no top padding here. The height is therefore
    // capped by the full viewport and not by what is left below the hanging offset.
    return popup::modal_backdrop(window, std::move(dismiss))
        .child(popup::modal_centre(window.viewport_size())
                   .flex_col()
                   .justify_start()
                   .child(stop_presses(std::move(card))));
}

gui::AnyElement render_palette(std::string title, std::vector<PaletteRow> rows, gui::Window& window,
                               gui::App&, std::function<void(gui::Window&, gui::App&)> dismiss) {
    float scale = window.rem_size() / 16.0f;
    // Must use the same cap as palette_card, or the list would be sized for a card of another
    // height. With a rem of 16 px and a window 800 px high this is 440, and the rows get 440 - 56
    // = 384 px before they scroll. A window 50 px high gives 45 - 56, which the max below turns
    // into 0.
    float height = hanging_max_height(window, 440.0f * scale);
    // The rows scroll below the title and the panel's padding.
    auto list = gui::div()
                    .id("palette-rows")
                    .flex_col()
                    .overflow_y_scroll()
                    .max_h(gui::px(std::max(0.0f, height - 3.5f * window.rem_size())));
    // Taken by reference so that the label, the hint and the callback can be moved out; the rows
    // are not read again afterwards.
    for (auto& row : rows) {
        auto line = gui::div()
                        .id(row.id)
                        .flex_row()
                        .items_center()
                        .p_x(gui::rems(0.75f))
                        .p_y(gui::rems(0.375f))
                        .rounded(gui::abs_px(6))
                        .text_size(gui::abs_rems(0.8125f))
                        .text_color(gui::rgb(row.current ? role::bright_text : role::soft_text))
                        .cursor(gui::CursorStyle::PointingHand)
                        .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
                        .child(gui::div().flex_grow().child(gui::text(std::move(row.label))));
        // The label's box grows and pushes the hint to the far end of the line.
        if (!row.hint.empty())
            line = std::move(line).child(gui::div()
                                             .text_color(gui::rgb(role::hint_text))
                                             .child(gui::text(std::move(row.hint))));
        // The handler owns the callback, since `rows` is gone by the time of a click. `pick` has
        // to be set for each row: an empty std::function cannot be called.
        line = std::move(line).on_click([pick = std::move(row.pick)](const gui::ClickEvent&,
                                                                     gui::Window& w,
                                                                     gui::App& a) { pick(w, a); });
        list = std::move(list).child(std::move(line));
    }
    // A plain list has no error to show; errors come in through render_palette_view.
    return palette_card(std::move(title), std::move(list), window, std::move(dismiss),
                        std::nullopt);
}

gui::AnyElement render_onboarding(uint8_t page, gui::Window& window, gui::App& app,
                                  ModalSend send) {
    // Both this callback and the backdrop's hold their own copy of `send`, because they run after
    // this function has returned.
    onboarding::Card card{[send](uint8_t target, gui::Window&, gui::App&) {
                              // Pages below kFinishedPage are sent on as they are; that value and
                              // anything above becomes the finish, so the receiver is not asked to
                              // show a page past the end.
                              if (target >= onboarding::kFinishedPage)
                                  send(ModalAction::FinishOnboarding, 0);
                              else
                                  send(ModalAction::ShowOnboardingPage, target);
                          },
                          page};
    // A press on the backdrop around the card also finishes the onboarding.
    auto backdrop = popup::modal_backdrop(
        window, [send](gui::Window&, gui::App&) { send(ModalAction::FinishOnboarding, 0); });
    // stop_presses matters most here: without it, pressing the button for the next page would also
    // reach the backdrop and finish the onboarding.
    return std::move(backdrop).child(
        popup::modal_centre(window.viewport_size())
            .flex_col()
            .child(stop_presses(
                gui::div()
                    .id("onboarding")
                    .child(onboarding::render_onboarding_card(std::move(card), window, app)))));
}

gui::AnyElement render_terms(gui::Window& window, gui::App& app, ModalSend send,
                             std::function<void()> quit) {
    float rem = window.rem_size();
    // Quitting has a callback of its own and does not pass through `send`, so it needs no
    // ModalAction.
    auto quit_button =
        ui::dialog_button("terms-quit", text::kTermsQuit, ui::DialogButton::Secondary)
            .on_click([quit](const gui::ClickEvent&, gui::Window&, gui::App&) { quit(); })
            .render(window, app);
    // The click only reports. ModalSlot::show refuses to replace the prompt until it is passed
    // Terms::Accepted, so the receiver has to settle the acceptance before it asks for the next
    // modal.
    auto accept = ui::dialog_button("terms-accept", text::kTermsAccept, ui::DialogButton::Primary)
                      .on_click([send](const gui::ClickEvent&, gui::Window&, gui::App&) {
                          send(ModalAction::AcceptTerms, 0);
                      })
                      .render(window, app);
    // The empty growing box in the button row takes up the free width, which puts both buttons at
    // the right edge.
    auto content = gui::div()
                       .flex_col()
                       .p(gui::rems(1.375f))
                       .child(heading(text::kTermsHeading))
                       .child(terms_body())
                       .child(gui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(gui::rems(0.5f))
                                  .mt(gui::rems(1.375f))
                                  .child(gui::div().flex_grow())
                                  .child(std::move(quit_button))
                                  .child(std::move(accept)));
    // 32.5 rem is 520 px with a rem of 16 px, so the width follows the rem size without a separate
    // scale factor.
    return dialog(window, "terms", rem * 32.5f, gui::AnyElement(std::move(content)));
}

gui::AnyElement render_close_confirmation(const workbench::CloseConfirmation& confirmation,
                                          bool unsaved, const CloseMark& mark, gui::Window& window,
                                          gui::App& app, ModalSend send) {
    // The helper captures by reference because it is used only during this call. The click handler
    // inside it runs later, so it copies `send` and `choice`.
    auto button = [&](const char* id, std::string label, ui::DialogButton kind, uint8_t choice) {
        return ui::dialog_button(id, std::move(label), kind)
            .on_click([send, choice](const gui::ClickEvent&, gui::Window&, gui::App&) {
                send(ModalAction::DialogButton, choice);
            })
            .render(window, app);
    };
    // Discard goes in before the growing box and so stands alone on the left, away from cancel and
    // confirm on the right. The order of the calls is the order on screen.
    auto row = gui::div().flex_row().items_center().gap(gui::rems(0.5f)).mt(gui::rems(1.375f));
    if (confirmation.offers_discard)
        row = std::move(row).child(button("discard-close", workbench::texts::kDontSave,
                                          ui::DialogButton::Secondary, kDiscard));
    row = std::move(row)
              .child(gui::div().flex_grow())
              .child(button("cancel-close", text::kCancel, ui::DialogButton::Secondary, kCancel))
              .child(button("confirm-close", confirmation.confirm, ui::DialogButton::Primary,
                            kConfirm));
    auto header = gui::div().flex_row().items_center().gap(gui::rems(0.5f));
    // The workspace's mark comes first: if both are set, the save icon is not drawn, and with
    // neither the title stands alone.
    if (mark.workspace) {
        const workbench::Chip& chip = *mark.workspace;
        auto tile = gui::div()
                        .id("close-workspace-mark")
                        .flex_none()
                        .size(gui::rems(1.375f))
                        .rounded(gui::abs_rems(0.375f))
                        .bg(gui::rgb(chip.background()))
                        .flex_row()
                        .items_center()
                        .justify_center();
        // The chip's colour tints the icon if there is one; otherwise it fills a dot, round
        // because its radius of 0.25 rem is half its size.
        if (chip.icon)
            tile = std::move(tile).child(
                components::icon_base()
                    .path(*chip.icon)
                    .size(components::ComponentSize::custom_size(gui::abs_rems(0.75f)))
                    .color(gui::rgb(chip.color)));
        else
            tile = std::move(tile).child(gui::div()
                                             .size(gui::rems(0.5f))
                                             .rounded(gui::abs_rems(0.25f))
                                             .bg(gui::rgb(chip.color)));
        header = std::move(header).child(std::move(tile));
    } else if (mark.save) {
        header = std::move(header).child(
            gui::div()
                .id("close-save-icon")
                .flex_none()
                .child(components::icon_base()
                           .path("icons/save-2-fill.svg")
                           .size(components::ComponentSize::custom_size(gui::abs_rems(1.125f)))
                           .color(gui::rgb(role::bright_text))));
    }
    header = std::move(header).child(heading(confirmation.title));
    auto content = gui::div().flex_col().p(gui::rems(1.375f)).child(std::move(header));
    // An empty detail adds no element, so the body's top margin does not appear either.
    if (!confirmation.detail.empty())
        content = std::move(content).child(body(confirmation.detail));
    content = std::move(content).child(std::move(row));
    // `unsaved` decides nothing but the width here: 440 or 344 px, which a rem of 20 px turns into
    // 550 or 430. The discard button follows offers_discard and the save icon follows mark.save,
    // so the caller has to keep the three in agreement.
    const float scale = window.rem_size() / 16.0f;
    return dialog(window, "close-confirmation", (unsaved ? 440.0f : 344.0f) * scale,
                  gui::AnyElement(std::move(content)));
}

}  // namespace zephrin::app
