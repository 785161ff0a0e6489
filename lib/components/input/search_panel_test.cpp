/*
 * Drives the find panel through a simulated window: a fixture opens an input, keystrokes fill the
 * query, and a test clock is stepped past the search delay before pending work is drained and the
 * results are read. Replace All is called on the panel directly and judged by the input's text.
 * Two tests skip the search itself: one calls build_replaced_text on small ropes, the other writes
 * match state into the panel and reads its counter.
 */
#include "components/input/search_panel.h"

#include <gtest/gtest.h>

#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/test_support/input_fixture.h"

namespace zephrin::components {
namespace {

using SearchPanelTest = testing::InputFixture;

// Opening searches the text; a new query makes the first match current and reads "1 / n".
TEST_F(SearchPanelTest, QueryFindsMatchesAndCounts) {
    open([](InputState s) {
        return std::move(s).code_editor("text").default_value("one two one three one");
    });
    focus();
    window->simulate_keystroke("ctrl-f");
    ASSERT_TRUE(state().search_panel);
    window->simulate_input("one");
    // The clock has to move before the drain: until the delay has passed there is no search to
    // finish, and the match list would still be empty.
    cx.advance_clock(std::chrono::milliseconds(30));
    window->run_until_parked();
    const SearchPanel& p = cx.read(*state().search_panel);
    EXPECT_EQ(p.search.matches->size(), 3u);
    EXPECT_EQ(p.counter_text(), "1 / 3");
    window->simulate_keystroke("enter");
    EXPECT_EQ(cx.read(*state().search_panel).counter_text(), "2 / 3");
    // From the second match, the first press goes to 1 and the second wraps round to 3.
    window->simulate_keystroke("shift-enter");
    window->simulate_keystroke("shift-enter");
    EXPECT_EQ(cx.read(*state().search_panel).counter_text(), "3 / 3")
        << "previous from the first wraps";
}

// Typing fast runs only the last search: results arrive 30 ms after the last change.
TEST_F(SearchPanelTest, SearchesWaitForTheLastKey) {
    open([](InputState s) { return std::move(s).code_editor("text").default_value("aaa"); });
    focus();
    window->simulate_keystroke("ctrl-f");
    window->simulate_input("a");
    cx.advance_clock(std::chrono::milliseconds(10));
    // The second key lands at 10 ms and restarts the wait, so the search is due at 40 ms.
    window->simulate_input("a");
    // Now at 39 ms: a wait counted from the first key would have ended at 30 ms.
    cx.advance_clock(std::chrono::milliseconds(29));
    EXPECT_EQ(cx.read(*state().search_panel).search.matches->size(), 0u);
    cx.advance_clock(std::chrono::milliseconds(1));
    window->run_until_parked();
    // The query is "aa" by now. Matches do not overlap, so "aaa" holds one, at bytes 0 to 2.
    EXPECT_EQ(cx.read(*state().search_panel).search.matches->size(), 1u);
}

// Search takes a selection of up to 16,384 bytes as its query; a longer one leaves the query as
// it was. Either way the query ends up focused and wholly selected.
TEST_F(SearchPanelTest, SearchTakesTheSelectionUpToSixteenKilobytes) {
    std::string body = std::string(16384, 'q') + "z";
    open([&](InputState s) { return std::move(s).code_editor("text").default_value(body); });
    focus();
    // The cases share one panel and depend on their order: the third (one byte too long) and the
    // fourth (empty selection) both expect the 16,384-byte query left by the second.
    struct Case {
        size_t end;
        size_t query_len;
    } cases[] = {{3, 3}, {16384, 16384}, {16385, 16384}, {0, 16384}};
    for (const Case& c : cases) {
        // The previous round left the focus in the query field, so the input has to take it back
        // before the next ctrl-f.
        focus();
        update([&](InputState& s, auto& cx) {
            // Collapsing to 0 first puts the anchor there, so select_to covers exactly the bytes
            // from 0 to c.end.
            s.move_to(0, ScrollDirection::Any, cx);
            s.select_to(c.end, cx);
        });
        window->simulate_keystroke("ctrl-f");
        const InputState& q = cx.read(cx.read(*state().search_panel).query_input);
        EXPECT_EQ(q.text().len(), c.query_len) << c.end;
        EXPECT_EQ(q.selected_range(), (ByteRange{0, c.query_len})) << c.end;
        EXPECT_TRUE(window->window().is_focused(q.focus_handle())) << c.end;
    }
}

// Replace All is one undo step; a disabled input is never rewritten.
TEST_F(SearchPanelTest, ReplaceAllIsOneUndoStepAndRefusedWhenDisabled) {
    open([](InputState s) { return std::move(s).code_editor("text").default_value("banana"); });
    focus();
    window->simulate_keystroke("ctrl-f");
    window->simulate_input("a");
    cx.advance_clock(std::chrono::milliseconds(30));
    auto panel = *state().search_panel;
    cx.update(cx.read(panel).replace_input, [](InputState& r, auto& c) { r.set_value("bb", c); });
    cx.update(panel, [](SearchPanel& p, auto& c) { p.replace_all(c); });
    window->run_until_parked();
    // Each of the three "a"s doubles: b+bb+n+bb+n+bb.
    EXPECT_EQ(text(), "bbbnbbnbb");
    update([](InputState& s, auto& c) { s.undo(c); });
    EXPECT_EQ(text(), "banana");

    disabled = true;
    window->window().refresh();
    window->run_until_parked();
    // The undo changed the text, which restarts the search of an open panel. Waiting again keeps a
    // pending search from being the reason that nothing is replaced.
    cx.advance_clock(std::chrono::milliseconds(30));
    cx.update(panel, [](SearchPanel& p, auto& c) { p.replace_all(c); });
    window->run_until_parked();
    EXPECT_EQ(text(), "banana") << "a read-only input is not rewritten";
}

// A replacement over the limit leaves the text and shows the error in place of the counter.
TEST_F(SearchPanelTest, ReplacementOverTheLimitIsRefused) {
    LiteralSearch s;
    literal_search_matcher(s, "a", false);
    // Never set here, so an empty result below can only come from the limit.
    std::atomic<bool> cancel{false};
    // Three matches of two bytes each make 6 bytes, so the limit is inclusive: 6 passes and 5
    // fails.
    EXPECT_TRUE(build_replaced_text(Rope("aaa"), *s.matcher, "bb", cancel, 6).has_value());
    EXPECT_FALSE(build_replaced_text(Rope("aaa"), *s.matcher, "bb", cancel, 5).has_value());
    // An empty replacement deletes the match and still yields a text.
    EXPECT_EQ(build_replaced_text(Rope("xax"), *s.matcher, "", cancel, 99)->to_string(), "xx");
}

// The two toggles say what they do when the pointer rests on them.
TEST_F(SearchPanelTest, TogglesExplainThemselves) {
    open([](InputState s) { return std::move(s).code_editor("text"); }, {500, 300});
    focus();
    window->simulate_keystroke("ctrl-f");
    const std::pair<const char*, const char*> cases[] = {{"div#case-insensitive", "Match case"},
                                                         {"div#replace-mode", "Toggle replace"}};
    for (const auto& [button, tip] : cases) {
        auto b = window->element_bounds(button);
        ASSERT_TRUE(b) << button;
        window->simulate_mouse_move(b->center());
        cx.advance_clock(gui::kTooltipDelay);
        window->run_until_parked();
        // The closing quote is part of the pattern, so a label that merely starts with the tip
        // does not pass.
        EXPECT_NE(window->element_tree().find(std::string("text \"") + tip + "\""),
                  std::string::npos)
            << button;
        // Moves to the bottom left corner of the 500 by 300 window, so the next button starts with
        // a fresh hover.
        window->simulate_mouse_move({1, 299});
    }
}

// The counter: errors, empty windows, current positions and truncated windows.
TEST_F(SearchPanelTest, CounterText) {
    open([](InputState s) { return std::move(s).code_editor("text"); });
    focus();
    window->simulate_keystroke("ctrl-f");
    auto panel = *state().search_panel;
    struct Case {
        size_t matches, first_index;
        std::optional<size_t> current;
        bool truncated;
        std::string expected;
    };
    // The position is first_index + current + 1, as in 10000 + 4 + 1 = 10005, and the total is
    // first_index plus the window's size, with "+" when truncated. Without a current match the
    // position reads 0.
    const Case cases[] = {
        {0, 0, std::nullopt, false, "0 / 0"},
        {120, 0, 2, false, "3 / 120"},
        {10000, 10000, 4, true, "10005 / 20000+"},
        {57, 0, std::nullopt, false, "0 / 57"},
    };
    for (const auto& c : cases) {
        cx.update(panel, [&](SearchPanel& p, auto&) {
            // set_matches goes first so that the assignments after it have the last word. The
            // ranges are all alike because the counter depends on how many there are, not where.
            p.search.set_matches(std::vector<ByteRange>(c.matches, ByteRange{0, 1}), 0);
            p.search.current = c.current;
            p.search.first_index = c.first_index;
            p.search.truncated = c.truncated;
        });
        EXPECT_EQ(cx.read(panel).counter_text(), c.expected);
    }
    // The 57 matches of the last case are still in place, so the error must win over a valid
    // count.
    cx.update(panel, [](SearchPanel& p, auto&) { p.error = kReplacementTooLarge; });
    EXPECT_EQ(cx.read(panel).counter_text(), "Replacement exceeds 1 GiB");
}

}  // namespace
}  // namespace zephrin::components
