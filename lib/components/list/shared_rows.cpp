#include "components/list/shared_rows.h"

#include "components/icon.h"
#include "components/theme/theme.h"
#include "components/ui/builders.h"
#include "gui/element/svg.h"

namespace zephrin::components::list {

gui::Div ui_list_row_base() { return ui::ui_list_row_base(); }

gui::Div ui_muted_label(std::string text, gui::App&) { return ui::ui_muted_label(std::move(text)); }

gui::Div ui_search_input_row(std::string id, QueryInput* input) {
    // The text size sits on the row so that a caller's own size reaches the input as well.
    auto row = gui::div()
                   .id(std::move(id))
                   .flex_row()
                   .items_center()
                   .w_full()
                   .h(gui::rems(1.875f))
                   .p_x(gui::rems(0.5625f))
                   .gap(gui::rems(0.5f))
                   .rounded(gui::abs_rems(0.375f))
                   .bg(gui::rgb(0x171717))
                   .text_color(gui::rgb(0x9E9E9E))
                   .text_size(gui::abs_rems(0.875f))
                   .font_family("Geist")
                   .child(gui::div().size(gui::rems(1.125f)).flex_none().items_center().justify_center().child(
                       icon_base()
                           .path("icons/search-line.svg")
                           .size(ComponentSize::custom_size(gui::abs_rems(1.125f)))
                           .color(gui::rgb(0x9E9E9E))))
                   .child(gui::div().flex_grow(1).flex_shrink(1).min_w(gui::px(0)).text_color(gui::rgb(0xEDEDED)).child(
                       input ? input->element() : gui::AnyElement()));
    // A press anywhere on the row puts the caret in the input.
    if (input) {
        row = std::move(row).on_mouse_down(gui::MouseButton::Left, [weak = input->weak_from_this()](
                                                                       const gui::MouseDownEvent&, gui::Window& w,
                                                                       gui::App& app) {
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
            if (on_click)
                on_click(w, app);
        });
}

}  // namespace zephrin::components::list
