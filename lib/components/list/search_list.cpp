/*
 * Supplies the search headers, empty-state elements and search text for the workspace and
 * simulator lists. The headers pass the input on to the shared row builders, and the empty-state
 * functions return a default element when their owner's state is absent.
 */
#include "components/list/search_list.h"

#include "components/list/delegate_rows.h"
#include "components/theme/roles.h"

namespace zephrin::components::search_list {

gui::AnyElement workspace_search_header(list::QueryInput* input) {
    return list::ui_search_input_row("workspace-search", input)
        .h(gui::rems(3))
        .p_x(gui::rems(1))
        .bg(gui::transparent_black())
        .flex_none();
}

gui::AnyElement simulator_search_header(list::QueryInput* input) {
    return list::picker_search_header("simulator-search", input, std::nullopt);
}

gui::AnyElement workspace_matches_empty(bool palette_alive, gui::App& app) {
    if (!palette_alive)
        return {};
    return list::ui_muted_label("No matching workspaces", app);
}

gui::AnyElement simulator_matches_empty(const std::optional<std::string>& status) {
    // An empty string still counts as a status and produces a row; only nullopt gives the default
    // element.
    if (!status)
        return {};
    return list::ui_list_row_base()
        .text_color(gui::rgb(role::soft_text))
        .child(gui::AnyElement(*status));
}

std::string simulator_search_text(const std::string& name, const std::string& runtime,
                                  bool booted) {
    std::string text = name + ", " + runtime;
    // Adding the state to the text lets the query "booted" find running devices by the ordinary
    // word rule.
    if (booted)
        text += ", Booted";
    return text;
}

}  // namespace zephrin::components::search_list
