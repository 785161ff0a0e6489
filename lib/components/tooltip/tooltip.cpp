/*
 * Draws a text tooltip as a view: a padded wrapper around a card with a glass layer behind its
 * text. `text_tooltip` returns a builder that creates a new Tooltip entity each time it runs, and
 * the entity's render then makes the card.
 */
#include "components/tooltip/tooltip.h"

#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/window/window.h"

namespace zephrin::components::tooltip {

gui::Entity<Tooltip> Tooltip::create(std::string text, gui::App& app) {
    return app.new_entity<Tooltip>(Tooltip(std::move(text)));
}

gui::AnyElement Tooltip::render(gui::Window&, gui::Context<Tooltip>& cx) {
    // The theme must be installed before a tooltip is drawn; the card takes its font family from
    // it.
    const theme::Theme& theme = theme::Theme::global(cx.app());
    // The glass of popovers, lighter: its fill at 92 % and its borders at 45 %.
    constexpr ui::GlassLook kTooltipGlass{0.62f * 0.92f, 0.045f * 0.45f, 0.07f * 0.45f};
    // `relative` makes the card the box that the absolutely placed glass fills. The glass is added
    // before the text so that the text is painted over it, and its 0.375 rem radius has to match
    // the card's.
    auto card = gui::div()
                    .id("tooltip-card")
                    .relative()
                    .max_w(gui::rems(20))
                    .p_y(gui::rems(0.25f))
                    .p_x(gui::rems(0.5f))
                    .rounded(gui::abs_rems(0.375f))
                    .shadow({gui::BoxShadow{role::card_shadow, {0, 4}, 6, -1},
                             gui::BoxShadow{role::card_shadow, {0, 2}, 4, -2}})
                    .font_family(theme.font_family)
                    .text_size(gui::abs_rems(0.75f))
                    .line_height(gui::rems(1))
                    .text_color(gui::rgb(role::bright_text))
                    .child(ui::glass_layer(0.375f, kTooltipGlass))
                    .child(text_);
    return gui::div().p(gui::rems(0.5f)).child(std::move(card));
}

std::function<gui::AnyElement(gui::Window&, gui::App&)> text_tooltip(std::string text) {
    // The builder keeps its own text and passes on a copy, so it can run again.
    return [text = std::move(text)](gui::Window&, gui::App& app) -> gui::AnyElement {
        return gui::view(Tooltip::create(text, app));
    };
}

}  // namespace zephrin::components::tooltip
