/*
 * Builds the row, label and search elements that lists share, mostly by adding layout and handlers
 * to more general builders. The two clickable builders keep what they need inside their handlers:
 * a weak pointer to the input, or the caller's callback.
 */
#include "components/list/shared_rows.h"

#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "components/ui/working_title.h"
#include "gui/element/svg.h"

namespace zephrin::components::list {

gui::Div ui_list_row_base() {
    return ui::ui_list_row_base();
}

gui::Div ui_muted_label(std::string text, gui::App&) {
    return ui::ui_muted_label(std::move(text));
}

// A null input still yields the full row with its icon, but with an empty slot and no mouse
// handler. The slot's zero minimum width lets it shrink in a narrow row.
gui::Div ui_search_input_row(std::string id, QueryInput* input) {
    // The text size sits on the row so that a caller's own size reaches the input as well.
    auto row = search_field::search_row_base(std::move(id))
                   .w_full()
                   .text_size(gui::abs_rems(0.875f))
                   .child(search_field::search_icon("icons/search-line.svg", 1.125f))
                   .child(gui::div()
                              .flex_grow(1)
                              .flex_shrink(1)
                              .min_w(gui::px(0))
                              .text_color(gui::rgb(role::bright_text))
                              .child(input ? input->element() : gui::AnyElement()));
    // A press anywhere on the row puts the caret in the input.
    if (input) {
        // The handler holds the input weakly, so the row does not keep it alive and a press after
        // its end does nothing. weak_from_this gives a usable pointer only if a shared_ptr already
        // owns the input.
        row = std::move(row).on_mouse_down(
            gui::MouseButton::Left, [weak = input->weak_from_this()](
                                        const gui::MouseDownEvent&, gui::Window& w, gui::App& app) {
                if (auto alive = weak.lock())
                    alive->focus(w, app);
            });
    }
    return row;
}

gui::Div ui_icon_label(std::string id, std::string icon, std::string label,
                       std::function<void(gui::Window&, gui::App&)> on_click) {
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(gui::rems(0.25f))
        .cursor_pointer()
        .child(gui::svg().path(std::move(icon)).size(gui::rems(0.875f)).flex_none())
        .child(gui::AnyElement(std::move(label)))
        .on_click([on_click = std::move(on_click)](const gui::ClickEvent&, gui::Window& w,
                                                   gui::App& app) {
            // Calling an empty std::function would throw, so a label without a callback ignores
            // the click.
            if (on_click)
                on_click(w, app);
        });
}

}  // namespace zephrin::components::list
