#include "components/list/list_state.h"

#include <gtest/gtest.h>

#include "components/actions.h"
#include "components/input/actions.h"
#include "components/list/input_query.h"
#include "components/list/list.h"
#include "components/list/test_support/list_harness.h"
#include "components/list/test_support/test_query_input.h"
#include "components/list/test_support/test_rows.h"
#include "components/test_support/widget_test.h"
#include "components/theme/theme.h"
#include "gui/element/view.h"
#include "gui/input/keymap.h"
#include "gui/test/test_window.h"

namespace zephrin::components::list {
namespace {

using testing::TestQueryInput;
using testing::TestRows;
using Sections = std::vector<std::vector<std::string>>;

template <CancelPassesOn Cancel = CancelPassesOn::No>
using ListHarness = testing::ListHarness<TestRows<Cancel>>;

using Events = std::vector<ListEvent>;

// Down and Up move over the rows of every section and report each move; Enter confirms the
// selected row and Escape clears the selection and reports Cancel.
TEST(ListKeys, MovesConfirmsAndCancels) {
    ListHarness<> h(TestRows<>(Sections{{"a", "b"}, {"c", "d", "e"}}));
    struct Step {
        const char* keys;
        Events events;
        std::optional<IndexPath> selected;
    };
    const Step steps[] = {
        {"down", {ListEvent::select({0, 0, 0})}, IndexPath{0, 0, 0}},
        {"down down",
         {ListEvent::select({0, 1, 0}), ListEvent::select({1, 0, 0})},
         IndexPath{1, 0, 0}},
        {"enter", {ListEvent::confirm({1, 0, 0})}, IndexPath{1, 0, 0}},
        {"ctrl-enter", {ListEvent::confirm({1, 0, 0})}, IndexPath{1, 0, 0}},
        {"up up", {ListEvent::select({0, 1, 0}), ListEvent::select({0, 0, 0})}, IndexPath{0, 0, 0}},
        {"up", {ListEvent::select({1, 2, 0})}, IndexPath{1, 2, 0}},
        {"escape", {ListEvent::cancel()}, std::nullopt},
        {"enter", {}, std::nullopt},
        {"up", {ListEvent::select({1, 2, 0})}, IndexPath{1, 2, 0}},
    };
    for (const Step& s : steps) {
        h.press(s.keys);
        EXPECT_EQ(h.take_events(), s.events) << s.keys;
        EXPECT_EQ(h.state().selected, s.selected) << s.keys;
    }
}

// A list without sections moves nothing and reports nothing; Escape still cancels.
TEST(ListKeys, EmptyListOnlyCancels) {
    ListHarness<> h(TestRows<>(Sections{}));
    h.press("down up enter");
    EXPECT_EQ(h.take_events(), Events{});
    h.press("escape");
    EXPECT_EQ(h.take_events(), Events{ListEvent::cancel()});
}

// Select and Confirm are reported only for rows that exist: a list whose sections are all empty
// selects nothing, and a selection the rows shrank under is neither confirmed nor kept.
TEST(ListKeys, ReportsOnlyRowsThatExist) {
    {
        ListHarness<> h(TestRows<>(Sections{{}}));
        h.press("down enter");
        EXPECT_EQ(h.take_events(), Events{});
        EXPECT_EQ(h.state().selected, std::nullopt);
    }
    ListHarness<> h(TestRows<>(Sections{{"a", "b", "c", "d", "e", "f", "g", "h"}}));
    h.update([](auto& s, auto&) { s.selected = IndexPath{0, 7, 0}; });
    h.update([](auto& s, auto&) { s.delegate.shown = {{"a", "b", "c"}}; });
    h.press("enter");
    EXPECT_EQ(h.take_events(), Events{});
    h.press("up");
    EXPECT_EQ(h.take_events(), Events{ListEvent::select({0, 2, 0})});
    h.update([](auto& s, auto&) { s.selected = IndexPath{0, 7, 0}; });
    h.press("down");
    EXPECT_EQ(h.take_events(), Events{ListEvent::select({0, 0, 0})});
}

// Escape stops at the list unless the delegate lets it go on to the enclosing elements.
TEST(ListKeys, CancelPassesOnByDelegate) {
    for (bool passes : {false, true}) {
        int outer = 0;
        auto run = [&](auto& h) {
            gui::App& app = h.cx.app();
            app.template default_global<gui::GlobalActionListeners>().template add<ui::Cancel>(
                [&](const ui::Cancel&, gui::ActionPropagation&) { ++outer; });
            h.press("escape");
            EXPECT_EQ(h.take_events(), Events{ListEvent::cancel()});
        };
        if (passes) {
            ListHarness<CancelPassesOn::Yes> h(TestRows<CancelPassesOn::Yes>(Sections{{"a"}}));
            run(h);
        } else {
            ListHarness<> h(TestRows<>(Sections{{"a"}}));
            run(h);
        }
        EXPECT_EQ(outer, passes ? 1 : 0) << passes;
    }
}

// A click on a row selects and confirms it; the highlight jumps rather than slides.
TEST(ListPointer, ClickConfirmsTheRow) {
    ListHarness<> h(TestRows<>(Sections{{"a", "b", "c"}}), Searchable::No);
    h.cx.update(h.owner, [](auto& o, auto& c) {
        o.rounding = gui::abs_px(4);
        c.notify();
    });
    h.window->run_until_parked();
    h.window->simulate_click({20, 24 + 12});
    h.window->run_until_parked();
    EXPECT_EQ(h.take_events(), Events{ListEvent::confirm({0, 1, 0})});
    EXPECT_EQ(h.state().selected, (IndexPath{0, 1, 0}));
    ASSERT_TRUE(h.state().highlight);
    EXPECT_EQ(h.state().highlight->from_y, h.state().highlight->to_y);
}

// A right press marks the context row; a press outside the list clears it, one inside does not.
TEST(ListPointer, ContextRowClearsOnPressOutside) {
    ListHarness<> h(TestRows<>(Sections{{"a", "b"}}), Searchable::No, {300, 200});
    h.cx.update(h.owner, [](auto&, auto& c) { c.notify(); });
    h.window->simulate_mouse_down({20, 30}, gui::MouseButton::Right);
    h.window->simulate_mouse_up({20, 30}, gui::MouseButton::Right);
    h.window->run_until_parked();
    EXPECT_EQ(h.state().context_row, (IndexPath{0, 1, 0}));
    h.window->simulate_mouse_down({20, 10}, gui::MouseButton::Middle);
    h.window->run_until_parked();
    EXPECT_EQ(h.state().context_row, (IndexPath{0, 1, 0}));
    // Outside: the list fills the window, so shrink it first by asking for a fixed height.
    h.update([](auto& s, auto&) { s.context_row = IndexPath{0, 0, 0}; });
    h.window->resize({300, 200});
    h.window->simulate_mouse_down({20, 500}, gui::MouseButton::Left);
    h.window->run_until_parked();
    EXPECT_EQ(h.state().context_row, std::nullopt);
}

// Hovering a row marks it; leaving clears it only when it still names that row.
TEST(ListPointer, HoverFollowsThePointer) {
    ListHarness<> h(TestRows<>(Sections{{"a", "b", "c"}}), Searchable::No);
    h.window->simulate_mouse_move({20, 24 + 12});
    h.window->run_until_parked();
    EXPECT_EQ(h.state().hovered, (IndexPath{0, 1, 0}));
    h.window->simulate_mouse_move({20, 48 + 12});
    h.window->run_until_parked();
    EXPECT_EQ(h.state().hovered, (IndexPath{0, 2, 0}));
    h.window->simulate_mouse_move({20, 190});
    h.window->run_until_parked();
    EXPECT_EQ(h.state().hovered, std::nullopt);
}

// A reveal request for a row that does not exist is dropped, never clamped into another row.
TEST(ListRender, StaleRevealIsDropped) {
    std::vector<std::string> many(100, "row");
    ListHarness<> h(TestRows<>(Sections{many}), Searchable::No);
    h.update([](auto& s, auto&) { s.scroll_to = IndexPath{0, 500, 0}; });
    EXPECT_EQ(h.state().scroll_to, std::nullopt);
    EXPECT_EQ(h.state().scroll_handle.offset().y, 0);
    h.update([](auto& s, auto&) { s.scroll_to = IndexPath{3, 0, 0}; });
    EXPECT_EQ(h.state().scroll_handle.offset().y, 0);
    h.update([](auto& s, auto&) { s.scroll_to = IndexPath{0, 50, 0}; });
    // Row 50 (flat 51, after the header item of height 0) bottom-aligned in the 200 px body.
    EXPECT_EQ(h.state().scroll_handle.offset().y, 200 - 50 * 24 - 24);
}

// The layout: a header item per section, rows after it; all-empty sections show the empty text.
TEST(ListRender, SectionsAndEmptyContent) {
    ListHarness<> h(TestRows<>(Sections{{"a", "b"}, {}, {"c"}},
                               {std::string("One"), std::nullopt, std::string("Three")}),
                    Searchable::No);
    const ListLayout& layout = h.state().layout;
    EXPECT_EQ(layout.row_count, 3u);
    EXPECT_EQ(layout.segments->item_count, 6u);
    EXPECT_EQ(layout.header_heights, (std::vector<float>{20, 0, 20}));
    EXPECT_EQ(layout.row_size.height, 24);
    EXPECT_NE(h.window->element_tree().find("virtual-list"), std::string::npos);

    h.update([](auto& s, auto&) { s.delegate.shown = {{}, {}}; });
    EXPECT_EQ(h.state().layout.row_count, 0u);
    EXPECT_EQ(h.window->element_tree().find("virtual-list"), std::string::npos);
}

// Moving the selection twice quickly: the second slide starts where the box is, not at the
// first target; the slide runs 180 ms on the list's clock.
TEST(ListRender, HighlightSlidesFromWhereItIs) {
    using namespace std::chrono_literals;
    ListHarness<> h(TestRows<>(Sections{{"a", "b", "c", "d"}}), Searchable::No);
    h.cx.update(h.owner, [](auto& o, auto& c) {
        o.rounding = gui::abs_px(4);
        c.notify();
    });
    h.press("down");
    EXPECT_EQ(h.state().highlight->to_y, 0);  // row 0 after the header item of height 0
    h.press("down");
    h.cx.advance_clock(90ms);
    h.window->run_until_parked();
    h.press("down");
    const auto& hl = *h.state().highlight;
    EXPECT_GT(hl.from_y, 0);
    EXPECT_LT(hl.from_y, 24);
    EXPECT_EQ(hl.to_y, 48);
}

// ---- Query

// An edit filters at once, selects the first row with rows, and the search task then records the
// query and asks for the top of the list.
TEST(ListQuery, EditFiltersSelectsAndScrollsToTop) {
    ListHarness<> h(TestRows<>(Sections{{"apple", "banana"}, {"cherry", "avocado"}}));
    h.type_query("  av ");
    EXPECT_EQ(h.state().delegate.queries, std::vector<std::string>{"av"});
    EXPECT_EQ(h.state().selected, (IndexPath{1, 0, 0}));
    h.cx.run_until_parked();
    EXPECT_EQ(h.state().last_query, std::string("av"));
}

// An edit that leaves the trimmed query as it was does nothing.
TEST(ListQuery, UnchangedTrimmedQueryDoesNothing) {
    ListHarness<> h(TestRows<>(Sections{{"apple", "banana"}}));
    h.type_query("a");
    h.cx.run_until_parked();
    h.update([](auto& s, auto&) { s.selected = IndexPath{0, 1, 0}; });
    h.type_query(" a  ");
    EXPECT_EQ(h.state().delegate.queries, std::vector<std::string>{"a"});
    EXPECT_EQ(h.state().selected, (IndexPath{0, 1, 0}));
}

// The first edit counts even when it leaves the query empty; a query matching nothing empties
// the selection and still records the query.
TEST(ListQuery, FirstEditAndNoMatches) {
    ListHarness<> h(TestRows<>(Sections{{"apple"}}));
    h.type_query(" ");
    EXPECT_EQ(h.state().delegate.queries, std::vector<std::string>{""});
    h.cx.run_until_parked();
    EXPECT_EQ(h.state().last_query, std::string(""));
    h.type_query("zzz");
    EXPECT_EQ(h.state().selected, std::nullopt);
    h.cx.run_until_parked();
    EXPECT_EQ(h.state().last_query, std::string("zzz"));
}

// Typing a character and erasing it before its search ran filters again, back to every row: the
// edit is compared with the query last handed to a search, not the last completed one.
TEST(ListQuery, ErasingBeforeTheSearchRanFiltersAgain) {
    ListHarness<> h(TestRows<>(Sections{{"apple", "banana"}}));
    h.type_query("");
    h.cx.run_until_parked();
    h.type_query("b");
    EXPECT_EQ(h.state().delegate.shown[0].size(), 1u);
    h.type_query("");  // before the task of "b" ran
    EXPECT_EQ(h.state().delegate.queries, (std::vector<std::string>{"", "b", ""}));
    EXPECT_EQ(h.state().delegate.shown[0].size(), 2u);
    h.cx.run_until_parked();
    EXPECT_EQ(h.state().last_query, std::string(""));
}

// Two edits before the first task ran: only the second task records its query.
TEST(ListQuery, NewerEditCancelsTheOlderSearch) {
    ListHarness<> h(TestRows<>(Sections{{"apple", "banana"}}));
    h.type_query("a");
    h.type_query("ap");
    h.cx.run_until_parked();
    EXPECT_EQ(h.state().last_query, std::string("ap"));
}

// The search task waits for the delegate's work; if the list's window closed meanwhile, it
// changes nothing.
TEST(ListQuery, SearchTaskWaitsAndEndsQuietly) {
    using namespace std::chrono_literals;
    for (bool close : {false, true}) {
        TestRows<> rows(Sections{{"apple"}});
        rows.work = 50ms;
        ListHarness<> h(std::move(rows));
        h.type_query("a");
        h.cx.run_until_parked();
        EXPECT_EQ(h.state().last_query, std::nullopt) << "still waiting";
        if (close) {
            h.window->window().remove();
            h.cx.run_until_parked();
        }
        h.cx.advance_clock(50ms);
        EXPECT_EQ(h.state().last_query, close ? std::nullopt : std::optional<std::string>("a"))
            << close;
    }
}

// A searchable list keeps the input's placeholder in sync with its options.
TEST(ListQuery, PlaceholderFollowsTheOptions) {
    ListHarness<> h(TestRows<>(Sections{{"apple"}}));
    EXPECT_EQ(h.input().placeholder(), "Search...");
    h.cx.update(h.owner, [](auto& o, auto& c) {
        o.placeholder = "Search simulators";
        c.notify();
    });
    h.window->run_until_parked();
    EXPECT_EQ(h.input().placeholder(), "Search simulators");
    EXPECT_EQ(h.input().placeholder_changes, 1);
}

// Up, Down, Enter and Escape typed in the list's search field reach the input's own bindings
// first; a single-line input lets them go on, and the keys fall through to the list's bindings.
TEST(ListQuery, KeysInTheSearchFieldReachTheList) {
    ListHarness<> h(TestRows<>(Sections{{"a", "b"}}));
    h.cx.app().default_global<gui::Keymap>().add_bindings({
        {"down", testing::InputMoveDown{}, "Input"},
        {"up", testing::InputMoveUp{}, "Input"},
        {"enter", testing::InputEnter{}, "Input"},
        {"escape", testing::InputEscape{}, "Input"},
    });
    h.input().focus_handle = h.window->window().focus_handle();
    h.update([](auto&, auto&) {});
    h.window->window().focus(*h.input().focus_handle);
    h.window->run_until_parked();
    h.press("down down up enter escape");
    EXPECT_EQ(*h.input().heard,
              (std::vector<std::string>{"down", "down", "up", "enter", "escape"}));
    EXPECT_EQ(h.take_events(), (Events{ListEvent::select({0, 0, 0}), ListEvent::select({0, 1, 0}),
                                       ListEvent::select({0, 0, 0}), ListEvent::confirm({0, 0, 0}),
                                       ListEvent::cancel()}));
}

// With the real single-line text input as the search field: typing filters the rows, and the
// row moves, Enter and Escape typed there reach the list.
TEST(ListQuery, RealInputFiltersAndPassesKeysOn) {
    using H = ListHarness<>;
    auto environment = [](gui::App& app) {
        components::testing::install_widget_environment(app);
        input::input_key_bindings(app);
    };
    H h(TestRows<>(Sections{{"apple", "banana", "avocado"}}), Searchable::Yes, {300, 200},
        environment, H::Inputs::Real);
    QueryInput* query = h.state().query_input.get();
    ASSERT_NE(query, nullptr);
    query->focus(h.window->window(), h.cx.app());
    h.window->run_until_parked();
    h.window->simulate_input("a");
    h.window->simulate_input("v");
    h.cx.run_until_parked();
    EXPECT_EQ(h.state().delegate.shown[0], std::vector<std::string>{"avocado"});
    EXPECT_EQ(h.state().last_query, std::string("av"));
    h.window->simulate_keystrokes("backspace backspace");
    h.cx.run_until_parked();
    EXPECT_EQ(h.state().delegate.shown[0].size(), 3u);
    h.take_events();
    h.press("down up enter escape");
    EXPECT_EQ(h.take_events(), (Events{ListEvent::select({0, 1, 0}), ListEvent::select({0, 0, 0}),
                                       ListEvent::confirm({0, 0, 0}), ListEvent::cancel()}));
}

// ---- The List element

// The element writes its options into the state (padding and maximum height among them) without
// scheduling a frame, and replaces them whole each time.
TEST(ListElement, WritesOptionsIntoTheState) {
    ListHarness<> h(TestRows<>(Sections{{"a"}}), Searchable::No);
    auto list = h.list();
    auto element = List<TestRows<>>(list).pt(gui::px(4)).pl(gui::rems(1)).max_h(gui::px(100));
    EXPECT_EQ(element.options().padding.top, gui::px(4));
    EXPECT_EQ(element.options().padding.right, std::nullopt);
    h.cx.update(h.owner, [](auto& o, auto& c) {
        o.placeholder = "x";
        c.notify();
    });
    h.window->run_until_parked();
    EXPECT_EQ(h.state().options.search_placeholder, std::string("x"));
    h.cx.update(h.owner, [](auto& o, auto& c) {
        o.placeholder.reset();
        c.notify();
    });
    h.window->run_until_parked();
    EXPECT_EQ(h.state().options.search_placeholder, std::nullopt);
    EXPECT_FALSE(h.window->window().is_dirty());
}

// A List that says nothing of the scrollbar keeps the state's default; one that does sets it.
TEST(ListElement, TheScrollbarDefaultIsTheStates) {
    ListHarness<> h(TestRows<>(Sections{{"a"}}), Searchable::No);
    h.cx.update(h.owner, [](auto& o, auto& c) {
        o.scrollbar_unsaid = true;
        c.notify();
    });
    h.window->run_until_parked();
    EXPECT_TRUE(h.state().options.show_scrollbar);
    h.cx.update(h.owner, [](auto& o, auto& c) {
        o.scrollbar_unsaid = false;
        o.scrollbar = false;
        c.notify();
    });
    h.window->run_until_parked();
    EXPECT_FALSE(h.state().options.show_scrollbar);
}

}  // namespace
}  // namespace zephrin::components::list
