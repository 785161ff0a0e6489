/*
 * Lays out the find bar and words its match counter. Buttons and key actions take the same path:
 * each is turned into a FindBarAction and passed to the owner's callback. Nothing here moves the
 * current match or changes the count, so a press shows a new result only once the owner has
 * updated its state and built another bar.
 */
#include "components/find_bar.h"

#include "components/button/button.h"
#include "components/glass.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::components {

// The order of the checks matters. Having no matches is decided first, so "No results" appears
// even when the count is hidden. current counts from 0, so 2 with 12 matches reads "3 of 12"; the
// caller must keep it below match_count.
std::string FindBar::counter_text(size_t match_count, bool show_count,
                                  std::optional<size_t> current, bool query_empty) {
    if (match_count == 0)
        return query_empty ? std::string() : std::string("No results");
    if (!show_count)
        return {};
    if (!current)
        return std::to_string(match_count);
    return std::to_string(*current + 1) + " of " + std::to_string(match_count);
}

gui::AnyElement FindBar::render(gui::Window& window, gui::App& app) && {
    const auto& theme = theme::Theme::global(app);
    float rem = window.rem_size();
    float radius = 0.5f * rem;
    // The query text is read only when there are no matches. Otherwise the flag is false whatever
    // the text, which does no harm because counter_text looks at it only for a count of 0.
    bool query_empty = match_count_ == 0 && app.read(query_).text().empty();
    std::string counter = counter_text(match_count_, show_count_, current_, query_empty);

    // A copy, so that the changed opacities stay in this bar and the theme's own glass is left as
    // it was. The indexes count from 0, so these are the third and fourth layers.
    theme::Glass glass = theme.glass;
    glass.layers[2] = glass.layers[2].opacity(0.45f);
    glass.layers[3] = glass.layers[3].opacity(0.45f);

    // The handlers run after this bar is gone, so they capture a copy of the shared pointer and
    // not the bar. icon_button itself may capture by reference because it is called only within
    // render.
    auto on_action = on_action_;
    auto icon_button = [&](const char* id, const char* icon, FindBarAction action, bool disabled) {
        return button::Button(id, button::ButtonVariant::ghost(), ComponentSize::medium())
            .icon(icon_base().path(icon))
            .disabled(disabled)
            .style([](gui::Div d) { return std::move(d).size(gui::rems(1.5f)); })
            .on_click([on_action, action](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                (*on_action)(action, w, app);
            })
            .render(window, app);
    };
    bool no_matches = match_count_ == 0;
    // Enter and Escape are handled on the bar, around the query input. Unlike the arrow buttons
    // they do not depend on no_matches, so the owner can receive Next or Previous with nothing to
    // step through. In a narrow bar the query and the counter may both shrink, and the counter's
    // text is cut short rather than wrapped.
    return gui::div()
        .id("find-bar")
        .key_context("FindBar")
        .flex_row()
        .items_center()
        .w_full()
        .max_w(gui::rems(22.5f))
        .min_w(gui::px(0))
        .pt(gui::rems(0.25f))
        .pr(gui::rems(0.25f))
        .pb(gui::rems(0.25f))
        .pl(gui::rems(0.375f))
        .gap(gui::rems(0.125f))
        .rounded(gui::abs_px(radius))
        .relative()
        .shadow({gui::BoxShadow{role::card_shadow, {0, 4}, 6, -1},
                 gui::BoxShadow{role::card_shadow, {0, 2}, 4, -2}})
        .on_action<input::Enter>([on_action](const input::Enter& e, gui::Window& w, gui::App& app) {
            (*on_action)(e.secondary ? FindBarAction::Previous : FindBarAction::Next, w, app);
        })
        .on_action<input::Escape>([on_action](const input::Escape&, gui::Window& w, gui::App& app) {
            (*on_action)(FindBarAction::Close, w, app);
        })
        .child(glass_surface(radius, glass))
        .child(gui::div()
                   .flex_grow()
                   .flex_basis(gui::length(gui::rems(7.5f)))
                   .min_w(gui::px(0))
                   .max_w(gui::fraction(1))
                   .child(Input(query_)))
        .child(gui::div()
                   .min_w(gui::px(0))
                   .max_w(gui::fraction(1))
                   .pl(gui::rems(0.375f))
                   .pr(gui::rems(0.375f))
                   .overflow_x_hidden()
                   .text_size(gui::abs_rems(0.75f))
                   .text_color(theme.muted_foreground)
                   .whitespace_nowrap()
                   .truncate()
                   .child(counter))
        .child(
            icon_button("find-previous", "icons/up-fill.svg", FindBarAction::Previous, no_matches))
        .child(icon_button("find-next", "icons/down-fill.svg", FindBarAction::Next, no_matches))
        .child(icon_button("find-close", "icons/close-line.svg", FindBarAction::Close, false));
}

}  // namespace zephrin::components
