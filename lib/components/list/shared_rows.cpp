#include "components/list/shared_rows.h"

#include "components/theme/theme.h"
#include "gui/element/svg.h"

namespace zephrin::components::list {

gui::Div ui_list_row_base() {
    return gui::div().flex_row().items_center().p_y(gui::rems(0.25f)).p_x(gui::rems(0.5f));
}

gui::Div ui_muted_label(std::string text, gui::App& app) {
    return ui_list_row_base()
        .text_color(theme::Theme::global(app).muted_foreground)
        .child(gui::AnyElement(std::move(text)));
}

gui::Div ui_search_input_row(std::string id, QueryInput* input) {
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(gui::rems(0.5f))
        .w_full()
        .child(gui::svg().path("icons/search-line.svg").size(gui::rems(0.875f)).flex_none())
        .child(gui::div().flex_1().child(input ? input->element() : gui::AnyElement()));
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
