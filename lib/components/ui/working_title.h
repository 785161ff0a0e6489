#pragma once

// Small shared components of rows and lists:
// - `WorkingTitle`: a title with a light band sweeping across it while its agent works (tab rows,
//   transcript and tool log rows, the home view). The sweep starts when the title first shows
//   and starts anew when it shows again after leaving the tree.
// - `SearchField`: the search row of lists and pickers: a search icon (or the caller's leading
//   element), the text input and the caller's trailing children on a dark rounded row; a press
//   anywhere on the row focuses the input.
//
//   ui::WorkingTitle{"Refactoring the store", "tab-title-3", role::text}.render(window, app)
//   auto field = search_field::SearchField::create("palette-search", input, app);
//   field.compact = true;
//   std::move(field).render(window, app)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/input/input_state.h"
#include "components/theme/roles.h"
#include "gui/element/div.h"

namespace zephrin::ui {

// One sweep of a title of `title`: 1 s plus 125 ms per grapheme cluster, counting at most 12.
gui::Duration working_sweep_period(std::string_view title);

struct WorkingTitle {
    std::string title;
    // The element id under which the start of the sweep is kept.
    std::string id;
    uint32_t color{role::text};

    gui::AnyElement render(gui::Window& window, gui::App& app) const;
};

}  // namespace zephrin::ui

namespace zephrin::search_field {

// The row of a search field without content: the element id, 1.875 rem high, dark and rounded,
// muted text in Geist.
gui::Div search_row_base(std::string id);
// The leading icon of a search field, `size_rem` square, muted.
gui::AnyElement search_icon(const std::string& path, float size_rem);

struct SearchField {
    gui::Div base;
    std::string icon{"icons/search-line.svg"};
    gui::Entity<components::InputState> input;
    std::optional<gui::AnyElement> leading;
    std::vector<gui::AnyElement> children;
    bool compact{false};
    // Set when the caller gave the row its own text size; the input then inherits it.
    bool row_text_size{false};

    static SearchField create(std::string id, gui::Entity<components::InputState> input,
                              gui::App& app);
    gui::AnyElement render(gui::Window& window, gui::App& app) &&;
};

}  // namespace zephrin::search_field
