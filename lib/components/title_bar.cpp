/*
 * Builds the title bar element and turns pointer events on it into requests to the native window.
 * A left press sets a flag, the first move over the bar with the flag set starts the system move,
 * and a release or a press outside clears it. The flag lives in element state, so handlers built
 * for a later frame still see a press from an earlier one.
 */
#include "components/title_bar.h"

#include <memory>

#include "gui/window/window.h"

namespace zephrin::components {
namespace {

struct TitleBarSlot {
    // Made together with the slot, so the handlers never meet a null state.
    std::shared_ptr<TitleBarState> state = std::make_shared<TitleBarState>();
};

}  // namespace

gui::AnyElement TitleBar::render(gui::Window& window, gui::App&) && {
    window.push_element_id("title-bar");
    // Copying the shared_ptr gives each handler its own share of the state instead of a reference
    // into the window's slot.
    auto state = window.element_state<TitleBarSlot>().state;
    window.pop_element_id();
    bool fullscreen = window.native().is_fullscreen();

    auto bar =
        gui::div()
            .id("title-bar")
            .flex_row()
            .items_center()
            .justify_between()
            .h(gui::px(34))
            .pl(gui::px(80))
            .on_mouse_down(gui::MouseButton::Left,
                           [state](const gui::MouseDownEvent&, gui::Window&, gui::App&) {
                               state->should_move = true;
                           })
            .on_mouse_up(gui::MouseButton::Left, [state](const gui::MouseUpEvent&, gui::Window&,
                                                         gui::App&) { state->should_move = false; })
            .on_mouse_down_out([state](const gui::MouseDownEvent&, gui::Window&, gui::App&) {
                state->should_move = false;
            })
            .on_hovered_mouse_move([state](const gui::MouseMoveEvent&, gui::Window& w, gui::App&) {
                if (!state->should_move)
                    return;
                // Cleared before the move starts, so later moves of the same press don't ask for a
                // second one.
                state->should_move = false;
                w.native().start_window_move();
            })
            .on_mouse_up(gui::MouseButton::Left,
                         [](const gui::MouseUpEvent& e, gui::Window& w, gui::App&) {
                             if (e.click_count == 2)
                                 w.native().titlebar_double_click();
                         });
    // Runs after the defaults above, so the caller can replace values such as the 34 px height.
    if (style_)
        bar = style_(std::move(bar));
    auto inner = gui::div()
                     .id("bar")
                     .flex_1()
                     .h_full()
                     .min_w(gui::px(0))
                     .flex_row()
                     .items_center()
                     .justify_between()
                     .when(fullscreen, [](gui::Div d) { return std::move(d).pl(gui::px(10.5f)); });
    for (auto& c : children_)
        inner = std::move(inner).child(std::move(c));
    return std::move(bar).child(std::move(inner));
}

}  // namespace zephrin::components
