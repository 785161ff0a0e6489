// The look of a list: a search header over sectioned rows, the sliding highlight on the selected
// row, a hovered row, and the overlay scrollbar shown after a scroll.

#include <gtest/gtest.h>

#include "components/list/delegates.h"
#include "components/list/test_support/list_harness.h"
#include "components/test_support/widget_test.h"

namespace zephrin::components::list {
namespace {

// A delegate with fixed sections of 3 and 9 rows. A query changes none of them, so the picture
// depends on the moves the test makes and not on filtering.
struct Files {
    using L = ListState<Files>;
    using Cx = gui::Context<L>;
    static constexpr CancelPassesOn kCancel = CancelPassesOn::Yes;

    std::vector<std::string> titles{"Open files", "Recent"};
    std::vector<std::vector<std::string>> rows{
        {"src/main.cpp", "src/app/launch.cpp", "README.md"},
        {"lib/gui/window/window.cpp", "lib/components/list/list_state.h", "tools/bootstrap",
         "bench/list_bench.cpp", "lib/gui/layout/flex.cpp", "CMakeLists.txt", "lib/base/result.h",
         "src/workbench/workbench.cpp", "lib/gui/element/div.cpp"}};

    size_t section_count() const { return rows.size(); }
    size_t section_len(size_t s) const { return s < rows.size() ? rows[s].size() : 0; }
    // The selection flags come from the list through decorate. The text is added only after both
    // indices are checked, so a path without a row gives an item without text.
    gui::AnyElement render_row(L& l, IndexPath p, gui::Window&, Cx& cx) {
        ListItem item = l.decorate(ListItem(p), p);
        if (p.section < rows.size() && p.row < rows[p.section].size())
            item = std::move(item).child(gui::AnyElement(rows[p.section][p.row]));
        return L::wrap_row(cx.weak_entity(), p, std::move(item), ClickConfirms::Yes);
    }
    gui::AnyElement render_section_header(size_t s, gui::Window&, Cx&) {
        return section_title_header(s < titles.size() ? &titles[s] : nullptr);
    }
    gui::AnyElement render_search_header(QueryInput* input, gui::Window&, Cx&) {
        return picker_search_header("file-search", input, std::string("Ctrl+P"));
    }
    gui::AnyElement render_empty(L&, gui::Window&, Cx&) { return {}; }
    gui::Task<void> update_matches(const std::string&, gui::Window&, Cx&) { return ready_task(); }
};

TEST(ListPixels, SearchHeaderRowsHighlightAndScrollbar) {
    using H = testing::ListHarness<Files>;
    H h(Files{}, Searchable::Yes, {320, 240}, components::testing::install_widget_environment,
        H::Inputs::Real);
    // Rounding has to be set for this picture, as the list adds its highlight layer only when it
    // has a corner radius.
    h.cx.update(h.owner, [](auto& o, auto& c) {
        o.rounding = gui::abs_rems(0.5f);
        o.scrollbar = true;
        o.placeholder = "Search files…";
        c.notify();
    });
    h.window->run_until_parked();
    // With nothing selected, the first press picks row 0 of section 0 and the second row 1, so the
    // highlight has a slide to finish.
    h.press("down down");
    h.window->simulate_scroll({150, 150}, {0, -30});
    // Moved after the scroll, so the pointer meets the row that the scroll brought under it.
    h.window->simulate_mouse_move({150, 150});
    // The highlight's slide has ended and the bar is still fully shown.
    h.cx.advance_clock(std::chrono::milliseconds(300));
    // The sliding box's position is computed from the clock during a render, so a new frame is
    // needed to show where it ends.
    h.window->window().refresh();
    h.window->run_until_parked();
    EXPECT_EQ(components::testing::compare_with_reference(*h.window, "list_search_scrollbar"), "");
}

}  // namespace
}  // namespace zephrin::components::list
