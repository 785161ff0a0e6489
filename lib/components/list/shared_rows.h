#pragma once

// The few shared row builders the list delegates use: a list row container, a muted label, a
// search row around a query input, and a clickable icon-and-label control. The application's
// shared UI owns the full versions; these are what the lists need of them.

#include <functional>
#include <string>

#include "components/list/query_input.h"
#include "gui/element/div.h"

namespace zephrin::components::list {

// A flex row with the standard list-row paddings; the caller sets its text colour and content.
gui::Div ui_list_row_base();
// A muted text label row, the empty text of several lists.
gui::Div ui_muted_label(std::string text, gui::App& app);
// A search row: the query input in a row with element id `id`; the caller restyles it.
gui::Div ui_search_input_row(std::string id, QueryInput* input);
// A clickable control with an icon and a label.
gui::Div ui_icon_label(std::string id, std::string icon, std::string label,
                       std::function<void(gui::Window&, gui::App&)> on_click);

}  // namespace zephrin::components::list
