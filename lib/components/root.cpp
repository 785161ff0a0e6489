/*
 * Draws the themed outermost div around the window's view and moves focus on the tab actions.
 */
#include "components/root.h"

#include "components/actions.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"

namespace zephrin::components {

gui::AnyElement Root::render(gui::Window& window, gui::Context<Root>& cx) {
    const auto& theme = theme::Theme::global(cx.app());
    // Set before the child view is built below, so that view already sees the current rem size.
    window.set_rem_size(theme.font_size);
    auto weak = cx.weak_entity();
    return gui::div()
        .id("root")
        .key_context("Root")
        .size_full()
        .font_family(theme.font_family)
        .text_size(gui::abs_px(theme.text_size))
        .bg(theme.background)
        .text_color(theme.foreground)
        .on_action<root::Tab>([weak](const root::Tab&, gui::Window& w, gui::App&) {
            // A listener from the last frame can outlive its Root; the key then leaves focus
            // alone.
            if (weak.upgrade())
                w.focus_next();
        })
        .on_action<root::TabPrev>([weak](const root::TabPrev&, gui::Window& w, gui::App&) {
            if (weak.upgrade())
                w.focus_previous();
        })
        .child(view_ ? view_(window, cx.app()) : gui::AnyElement());
}

}  // namespace zephrin::components
