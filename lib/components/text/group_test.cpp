// A selection and a search shared by several text views, as a conversation shows its messages.

#include <gtest/gtest.h>

#include "components/input/actions.h"
#include "components/test_support/widget_test.h"
#include "components/text/inline.h"
#include "components/text/test_support/conversation.h"
#include "components/text/text_view.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/platform/platform.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"

namespace zephrin::components::text {
namespace {

using namespace std::chrono_literals;

// The gap is passed in as 2, a tenth of the 20-high lines used here. Each neighbour gives up what
// it takes to leave 1 on either side of the middle: rects meeting at 10 end at 9 and start at 11,
// and an overlap from 8 to 10 has its middle at 9, giving 8 and 10. The outer edges stay where
// they were.
TEST(PillRects, TouchingNeighboursOnOneLineGetATenthOfALineApart) {
    struct Case {
        const char* why;
        std::vector<gui::Bounds<>> in;
        std::vector<gui::Bounds<>> out;
    };
    const Case cases[] = {
        {"touching: a gap of 2 centred where they met",
         {{{0, 0}, {10, 20}}, {{10, 0}, {5, 20}}},
         {{{0, 0}, {9, 20}}, {{11, 0}, {4, 20}}}},
        {"overlapping by 2: centred on the overlap's middle",
         {{{0, 0}, {10, 20}}, {{8, 0}, {6, 20}}},
         {{{0, 0}, {8, 20}}, {{10, 0}, {4, 20}}}},
        {"far apart: unchanged",
         {{{0, 0}, {10, 20}}, {{30, 0}, {5, 20}}},
         {{{0, 0}, {10, 20}}, {{30, 0}, {5, 20}}}},
        {"on other lines: unchanged",
         {{{0, 0}, {10, 20}}, {{10, 20}, {5, 20}}},
         {{{0, 0}, {10, 20}}, {{10, 20}, {5, 20}}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<size_t, gui::Bounds<>>> rects;
        for (size_t i = 0; i < c.in.size(); ++i)
            rects.push_back({i, c.in[i]});
        space_touching_rects(rects, 2);
        for (size_t i = 0; i < c.out.size(); ++i) {
            // Only the horizontal edges are compared; tops and heights are not checked here.
            EXPECT_FLOAT_EQ(rects[i].second.left(), c.out[i].left()) << c.why;
            EXPECT_FLOAT_EQ(rects[i].second.right(), c.out[i].right()) << c.why;
        }
    }
}

// The arguments are the start key and offset, the end key and offset, then the block's member and
// its range there. The result counts from the block's own start.
TEST(GroupBlockSelection, ThreeViewsGetTailWholeAndHead) {
    // From member 3 offset 4 to member 5 offset 2; each block is [10, 20) of its member.
    struct Case {
        uint64_t key;
        std::optional<ByteRange> want;
    };
    // Member 3 is selected from 4 on, which takes in its whole block, while the selection leaves
    // member 5 at 2, before its block begins at 10.
    const Case cases[] = {{2, std::nullopt},
                          {3, ByteRange{0, 10}},
                          {4, ByteRange{0, 10}},
                          {5, std::nullopt},
                          {6, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(group_block_selection(3, 4, 5, 2, c.key, 10, 20), c.want) << c.key;
    // Ends that fall inside a block are clipped and shifted by 10: 14 becomes 4 in the first
    // member, and 12 becomes 2 in the last.
    EXPECT_EQ(group_block_selection(3, 14, 5, 12, 3, 10, 20), (ByteRange{4, 10}));
    EXPECT_EQ(group_block_selection(3, 14, 5, 12, 5, 10, 20), (ByteRange{0, 2}));
    // An empty selection inside the block yields no range, rather than an empty one.
    EXPECT_EQ(group_block_selection(3, 14, 3, 14, 3, 10, 20), std::nullopt);
}

// Match positions are in the member's text and results are relative to the block at [10, 20). So
// {8, 12} is cut to 10..12 and becomes {0, 2}, and {19, 23} is cut to 19..20 and becomes {9, 10}.
// The first and last matches lie outside and are dropped.
TEST(BlockMatches, OnlyTheBlocksMatchesClippedAndTheCurrentMarked) {
    std::vector<ByteRange> matches{{0, 2}, {8, 12}, {14, 15}, {19, 23}, {30, 31}};
    auto got = block_matches(matches, 10, 20, ByteRange{14, 15});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].range, (ByteRange{0, 2}));
    EXPECT_FALSE(got[0].current);
    EXPECT_EQ(got[1].range, (ByteRange{4, 5}));
    EXPECT_TRUE(got[1].current);
    EXPECT_EQ(got[2].range, (ByteRange{9, 10}));
    EXPECT_TRUE(block_matches(matches, 40, 50, std::nullopt).empty());
}

// The list spans 100 to 500 with a band of 24 inside each edge. The step is the depth into the
// band: 110 is 14 short of 124 and gives -14, 490 is 14 past 476 and gives 14. Beyond an edge it
// stays at 24, and negative steps go towards the top.
TEST(Autoscroll, StepsNearTheEdgesOfTheList) {
    struct Case {
        float y;
        float step;
    };
    const Case cases[] = {{-50, -24}, {100, -24}, {110, -14}, {124, 0},
                          {300, 0},   {476, 0},   {490, 14},  {900, 24}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(autoscroll_step(c.y, 100, 500), c.step) << c.y;
}

// One click gives an empty range at the offset, two the word around it, three the line with its
// newline (0 to 11), and four the whole text.
TEST(ClickRange, ByClickCount) {
    std::string text = "alpha beta\ngamma";
    EXPECT_EQ(click_range(text, 7, 1), (std::pair<size_t, size_t>{7, 7}));
    EXPECT_EQ(click_range(text, 7, 2), (std::pair<size_t, size_t>{6, 10}));
    EXPECT_EQ(click_range(text, 2, 3), (std::pair<size_t, size_t>{0, 11}));
    EXPECT_EQ(click_range(text, 2, 4), (std::pair<size_t, size_t>{0, text.size()}));
}

// Sets up several markdown views that share one selection and one search, as the messages of a
// conversation do. `open` builds and draws them, `at` turns a text offset into a point to press,
// and `clipboard` reads back what a copy left.
class GroupTest : public ::testing::Test {
protected:
    void SetUp() override { components::testing::install_widget_environment(cx_); }

    // Views for `texts`, keyed 0, 1, …, in one selection and one search, in a column.
    gui::TestWindow open(std::vector<std::string> texts) {
        // Kept in members because the render callback below reads the texts and views again
        // through `this` whenever it runs, after `open` has returned.
        texts_ = std::move(texts);
        for (size_t i = 0; i < texts_.size(); ++i)
            views_.push_back(cx_.app().new_entity<TextViewState>(TextViewState()));
        testing::share_selection_and_search(cx_.app(), views_, texts_, selection_, search_);
        auto window = gui::TestWindow::open(
            cx_,
            [this](gui::Window& w, gui::App& a) -> gui::AnyElement {
                auto column = gui::div().flex_col().gap(gui::px(20)).w_full();
                for (size_t i = 0; i < views_.size(); ++i)
                    column = std::move(column).child(
                        gui::div()
                            .id(gui::ElementId("message", static_cast<uint64_t>(i)))
                            .child(text_view(views_[i], TextSource::markdown(texts_[i]),
                                             RenderContext{}, w, a)));
                return gui::div()
                    .size_full()
                    .text_color(gui::rgb(0xEDEDED))
                    .child(text_selection_area(selection_, std::move(column), {}, w, a));
            },
            {500, 300});
        window.run_until_parked();
        return window;
    }

    // The window position of byte `index` of member `key`'s text, at the middle of its line.
    gui::Point<> at(uint64_t key, size_t index) {
        // The segments record where the text was placed, so the window has to be open before a
        // position can be looked up. The end is inclusive, which lets a drag stop just after the
        // last character.
        for (const SelectionSegment& s : selection_.read(cx_.app()).segments) {
            if (s.key != key || index < s.start || index > s.end)
                continue;
            gui::Bounds<> r = s.placed->caret_rect(index - s.start);
            // Half a pixel to the right puts the point inside the character at `index` instead of
            // on the boundary with the one before it.
            return {r.origin.x + 0.5f, r.origin.y + r.size.height / 2};
        }
        // The failure is recorded but the test goes on, with the window's origin as the point.
        ADD_FAILURE() << "no segment for " << key << ":" << index;
        return {};
    }

    std::optional<std::string> clipboard() {
        auto item = cx_.app().global<gui::PlatformGlobal>().platform->read_from_clipboard();
        if (!item)
            return std::nullopt;
        return item->text();
    }

    // Declared before the entities, whose initialisers need its app: members are initialised in
    // the order of declaration.
    gui::TestAppContext cx_;
    gui::Entity<TextSelection> selection_{cx_.app().new_entity<TextSelection>(TextSelection())};
    gui::Entity<TextSearch> search_{cx_.app().new_entity<TextSearch>(TextSearch())};
    std::vector<std::string> texts_;
    std::vector<gui::Entity<TextViewState>> views_;
};

// Offset 6 of the first message is the start of "beta" and offset 5 of the second is the end of
// "gamma". The copy therefore joins the first message's tail and the second's head with a blank
// line between them.
TEST_F(GroupTest, DragAcrossTwoMessagesCopiesTailBlankLineHead) {
    auto window = open({"alpha beta", "gamma delta"});
    window.simulate_mouse_down(at(0, 6));
    window.simulate_mouse_move(at(1, 5), gui::MouseButton::Left);
    window.simulate_mouse_up(at(1, 5));
    window.run_until_parked();
    const TextSelection& s = selection_.read(cx_.app());
    // A plain press gives a point whose start and end are equal; the last field is the key of the
    // view.
    EXPECT_EQ(s.anchor, (SelectionPoint{6, 6, 0}));
    EXPECT_EQ(s.head, (SelectionPoint{5, 5, 1}));
    EXPECT_FALSE(s.dragging);
    window.window().dispatch_action(input::Copy{});
    EXPECT_EQ(clipboard(), "beta\n\ngamma");

    // A press on no text clears it; copying then leaves the clipboard alone.
    window.simulate_mouse_down({490, 290});
    window.simulate_mouse_up({490, 290});
    EXPECT_FALSE(selection_.read(cx_.app()).anchor);
    window.window().dispatch_action(input::Copy{});
    EXPECT_EQ(clipboard(), "beta\n\ngamma");
}

// Offset 7 lies inside "beta", so the anchor spans the whole word, 6 to 10, where a single press
// would hold one offset.
TEST_F(GroupTest, DoubleClickSelectsAWord) {
    auto window = open({"alpha beta", "gamma delta"});
    window.simulate_mouse_down(at(0, 7), gui::MouseButton::Left, 2);
    window.simulate_mouse_up(at(0, 7), gui::MouseButton::Left, 2);
    EXPECT_EQ(selection_.read(cx_.app()).anchor, (SelectionPoint{6, 10, 0}));
    window.window().dispatch_action(input::Copy{});
    EXPECT_EQ(clipboard(), "beta");
}

TEST_F(GroupTest, SearchStepsThroughMatchesOfAllViews) {
    auto window = open({"one fox", "two Fox and fox"});
    search_set_query(search_, "fox", cx_.app());
    // Nothing runs before the pause.
    window.run_until_parked();
    EXPECT_TRUE(search_.read(cx_.app()).matches.empty());
    // The search waits on the test clock, so time has to be moved on before the pending work is
    // run.
    cx_.advance_clock(80ms);
    window.run_until_parked();
    const TextSearch& s = search_.read(cx_.app());
    ASSERT_EQ(s.matches.size(), 3u);
    EXPECT_EQ(s.matches[1], (TextMatch{4, 7, 1}));
    EXPECT_EQ(s.current, 0u);
    search_select_next(search_, cx_.app());
    search_select_next(search_, cx_.app());
    EXPECT_EQ(search_.read(cx_.app()).current, 2u);
    // Stepping wraps at both ends: from match 2 on to 0, and back from 0 to 2.
    search_select_next(search_, cx_.app());
    EXPECT_EQ(search_.read(cx_.app()).current, 0u);
    search_select_previous(search_, cx_.app());
    EXPECT_EQ(search_.read(cx_.app()).current, 2u);
    // The view of the current match takes and clears the match waiting to be shown.
    ASSERT_TRUE(search_.read(cx_.app()).active);
    window.draw();
    EXPECT_FALSE(search_.read(cx_.app()).active);
    // Match 2 is in the second message, so its view is the one that holds the current match.
    EXPECT_TRUE(views_[1].read(cx_.app()).search_current);
}

TEST_F(GroupTest, MatchesAreDrawnAndTheCurrentOneLighter) {
    auto window = open({"fox fox"});
    // Collects the highlight quads in drawing order. They are recognised by the hue and saturation
    // of the selection colour; lightness is left out because it is what tells the current match
    // from the others.
    auto quads = [&] {
        std::vector<gui::Hsla> out;
        auto sel = theme::Theme::global(cx_.app()).selection_background;
        for (const auto& p : window.scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p.kind))
                if (const auto* c = std::get_if<gui::Hsla>(&q->background);
                    c && c->h == sel.h && c->s == sel.s)
                    out.push_back(*c);
        return out;
    };
    EXPECT_TRUE(quads().empty());
    search_set_query(search_, "fox", cx_.app());
    cx_.advance_clock(80ms);
    window.run_until_parked();
    window.draw();
    auto drawn = quads();
    ASSERT_EQ(drawn.size(), 2u);
    // The first match is the current one after a new query, so the first quad is the lighter.
    EXPECT_GT(drawn[0].l, drawn[1].l);
    // With the query cleared nothing is highlighted.
    search_set_query(search_, "", cx_.app());
    // The clock is not advanced here: clearing the query takes effect without the pause a new
    // query waits for.
    window.run_until_parked();
    window.draw();
    EXPECT_TRUE(quads().empty());
}

}  // namespace
}  // namespace zephrin::components::text
