/*
 * Exercises a pane group through its calls: what an action returns or changes, how splits, moves,
 * swaps and removals rearrange the tree, and which panes count as busy, waiting or flashing. Most
 * tests build their group with group_of, which numbers panes from 1 in the order given, so the
 * literal ids in the tables are positions in that list. Rules with several cases are tables, and
 * where the call under test rearranges the group the loop builds a fresh one for each case. Other
 * tests cover the geometry that picks a drop place, and the labels and deferred handlers of the
 * convert menu.
 */
#include "pane_group/pane_group.h"

#include <gtest/gtest.h>

#include "gui/element/div.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "pane_group/pane_group_view.h"
#include "pane_group/pane_menus.h"
#include "pane_group/test_support/menu_labels.h"

namespace zephrin::pane_group {
namespace {

using pane_group::testing::menu_labels;

using namespace app_state;
using layout::PaneSide;

// Roomy enough that a split inside it is not refused for lack of space; tests about tight space
// pass their own rectangle.
constexpr layout::Rect kArea{0, 0, 800, 600};
// The choice a split would use for its new pane. The action table below holds no split, so this
// value does not show up in its expected events.
const NewPaneChoice kFile{NewPaneKind::File, 13};

// Builds a row of panes with ids 1, 2, 3 and so on. Each split acts on the active pane, which is
// the one just added, so the contents end up left to right in list order. The list must not be
// empty, since front() is read first. The result of split is ignored: a lone video as first
// content refuses it, and the group would stay at one pane.
PaneGroup group_of(std::vector<PaneItemState> contents) {
    PaneGroup g = PaneGroup::new_single("/w", contents.front());
    for (size_t i = 1; i < contents.size(); ++i)
        g.split(PaneSide::Right, contents[i]);
    return g;
}

TerminalState terminal() {
    return TerminalState{"/w", 13, std::nullopt};
}

// For a conversion the argument is the index of a NewPaneKind: 1 is the terminal, so a terminal
// ignores it while a diff turns it into a Convert event, and 9 lies past the last kind. Actions
// that take no argument pass 0.
TEST(PaneActions, ActionsThatReachBeyondTheTabComeBackAsEventsAndTheRestChangeNothing) {
    struct Case {
        const char* rule;
        std::vector<PaneItemState> contents;
        PaneAction action;
        uint8_t argument;
        // Empty when run_pane_action is expected to return nothing, which the caller reads as no
        // further work to do.
        std::optional<PaneGroupEvent> event;
    };
    // The two pages differ in whether their tab has an address: the event still comes back for the
    // blank one, only with an empty address, so a missing address is not the same as a refused
    // action.
    BrowserState blank{{SavedTab{std::nullopt, ""}}, 0};
    BrowserState page{{SavedTab{"https://example.org/", "Example"}}, 0};
    std::vector<Case> cases = {
        {"close asks the window", {terminal()}, PaneAction::Close, 0, pane_event::ClosePane{1}},
        {"converting to its own kind does nothing",
         {terminal()},
         PaneAction::Convert,
         1,
         std::nullopt},
        {"a diff always asks to convert",
         {DiffRequest{"/w", "a", false}},
         PaneAction::Convert,
         1,
         pane_event::Convert{1, NewPaneKind::Terminal}},
        {"an argument past chat is ignored", {terminal()}, PaneAction::Convert, 9, std::nullopt},
        {"moving the only pane to a new tab does nothing",
         {terminal()},
         PaneAction::MoveToNewTab,
         0,
         std::nullopt},
        {"moving one of two panes asks the window",
         {terminal(), terminal()},
         PaneAction::MoveToNewTab,
         0,
         pane_event::MoveToNewTab{1}},
        {"moving to inactive asks the window",
         {terminal()},
         PaneAction::MoveToInactive,
         0,
         pane_event::MoveToInactive{1}},
        {"reload on a terminal does nothing", {terminal()}, PaneAction::Reload, 0, std::nullopt},
        {"duplicating a non-web pane does nothing",
         {terminal()},
         PaneAction::DuplicatePage,
         0,
         std::nullopt},
        {"duplicating a page without an address has none",
         {blank},
         PaneAction::DuplicatePage,
         0,
         pane_event::DuplicatePage{std::nullopt}},
        {"duplicating a page carries its address",
         {page},
         PaneAction::DuplicatePage,
         0,
         pane_event::DuplicatePage{"https://example.org/"}},
        {"copying the conversation of a terminal does nothing",
         {terminal()},
         PaneAction::CopyConversation,
         0,
         std::nullopt},
        {"pop out asks the window", {terminal()}, PaneAction::PopOut, 0, pane_event::PopOut{1}},
    };
    for (auto& c : cases) {
        PaneGroup g = group_of(c.contents);
        // Set beforehand so that the check after the call proves the action cleared it, also in
        // the cases that return no event.
        g.hovered_pane = 1;
        EXPECT_EQ(g.run_pane_action(1, c.action, c.argument, kFile, kArea), c.event) << c.rule;
        EXPECT_FALSE(g.hovered_pane) << c.rule << ": every action dismisses the transients";
    }
}

// The group holds just pane 1. Asking for pane 7 returns before the transients are dismissed, so
// the hover set here survives, unlike in the table above.
TEST(PaneActions, AnUnknownPaneIsIgnored) {
    PaneGroup g = group_of({terminal()});
    g.hovered_pane = 1;
    EXPECT_EQ(g.run_pane_action(7, PaneAction::Close, 0, kFile, kArea), std::nullopt);
    EXPECT_EQ(g.hovered_pane, 1u);
}

// The limit for stacking lies above 160 and at or below 168. The width is 100 throughout, and the
// last case splits side by side at that width, so the check on room concerns the height alone.
TEST(PaneActions, AStackedSplitNeedsRoomForTwoPanes) {
    struct Case {
        float height;
        PaneSide side;
        bool splits;
    };
    std::vector<Case> cases = {
        {160, PaneSide::Down, false},
        {168, PaneSide::Down, true},
        {160, PaneSide::Up, false},
        {100, PaneSide::Right, true},  // side by side: the layout rules share the width
    };
    for (const auto& c : cases) {
        PaneGroup g = group_of({terminal()});
        uint32_t id = g.split_pane(1, c.side, kFile, {0, 0, 100, c.height});
        // Pane ids start at 1, so split_pane can return 0 to say that it made nothing.
        EXPECT_EQ(id != 0, c.splits) << c.height;
    }
}

// The session stays behind because the new chat is to start its own conversation, while harness
// and model are settings worth carrying over. The split also makes the new pane the active one.
TEST(PaneActions, AChatSplitOffAChatTakesItsHarnessAndModelButNotItsSession) {
    ChatState chat = ChatState::create("/w");
    chat.harness = Harness::Claude;
    chat.model = "opus";
    chat.session = "s-1";
    PaneGroup g = PaneGroup::new_single("/w", chat);
    uint32_t id = g.split_pane(1, PaneSide::Right, {NewPaneKind::Chat, 13}, kArea);
    ASSERT_NE(id, 0u);
    // std::get throws if the saved state is of another kind, so this line also checks that a chat
    // was made.
    auto made = std::get<ChatState>(g.item(id)->saved_state());
    EXPECT_EQ(made.harness, Harness::Claude);
    EXPECT_EQ(made.model, "opus");
    EXPECT_FALSE(made.session);
    EXPECT_EQ(g.active_pane(), id);
}

// What counts is the path's extension, compared without regard to case, together with the pane
// being alone. While both hold, split returns 0 and leaves the tree as it was.
TEST(PaneGroupModel, ALoneVideoDocumentFillsTheTabAndKeepsItsTree) {
    auto doc = [](std::optional<Path> path) {
        return DocumentState{"/w", std::move(path), std::nullopt};
    };
    struct Case {
        const char* name;
        std::vector<PaneItemState> contents;
        bool video;
    };
    const std::vector<Case> cases = {
        {"an mp4", {doc("/w/clip.mp4")}, true},
        {"an m4v", {doc("/w/clip.m4v")}, true},
        {"a mov in capitals", {doc("/w/CLIP.MOV")}, true},
        {"a webm", {doc("/w/clip.webm")}, true},
        {"an mkv", {doc("/w/clip.mkv")}, true},
        {"an ogv", {doc("/w/clip.ogv")}, true},
        {"a text file", {doc("/w/notes.txt")}, false},
        {"a document without a path", {doc(std::nullopt)}, false},
        // A lone video refuses a split, so the pair is made the other way round.
        {"a video beside another pane", {terminal(), doc("/w/clip.mp4")}, false},
        {"a terminal", {terminal()}, false},
    };
    for (const auto& c : cases) {
        PaneGroup g = group_of(c.contents);
        EXPECT_EQ(g.active_video_document() != nullptr, c.video) << c.name;
        // Read before the split, which adds one pane in the cases where no lone video blocks it.
        const size_t before = g.pane_count();
        EXPECT_EQ(g.split(PaneSide::Right, terminal()) == 0, c.video) << c.name << ": split";
        EXPECT_EQ(g.pane_count(), c.video ? before : before + 1) << c.name;
    }
}

// Activation order is 1, 3, 2, so removing 2 falls back to 3 and not to the neighbour in the
// layout. Once the last pane is gone, both the focus order and the layout root are empty, a state
// callers have to expect.
TEST(PaneGroupModel, RemovingTheActivePaneActivatesThePreviouslyActiveOne) {
    PaneGroup g = group_of({terminal(), terminal(), terminal()});
    g.activate_pane(1);
    g.activate_pane(3);
    g.activate_pane(2);
    // remove_pane hands the removed item back to the caller instead of dropping it.
    auto item = g.remove_pane(2);
    EXPECT_TRUE(item);
    EXPECT_EQ(g.active_pane(), 3u);
    g.remove_pane(3);
    g.remove_pane(1);
    EXPECT_TRUE(g.focus_order().empty());
    EXPECT_FALSE(g.layout().root);
}

// A running program alone does not make a terminal busy; its agent has to be working as well. A
// chat looks at its own working flag and ignores the terminal's.
TEST(PaneGroupModel, OnlyAWorkingAgentMakesAGroupBusy) {
    struct Case {
        const char* rule;
        PaneItemState content;
        // Applied to pane 2 once the group exists, because these flags belong to the live item and
        // are not part of the saved content.
        std::function<void(PaneItem&)> set;
        bool busy;
    };
    const Case cases[] = {
        {"an idle shell", terminal(), [](PaneItem&) {}, false},
        {"a shell running a program that is no agent", terminal(),
         [](PaneItem& i) { i.set_terminal_running(true); }, false},
        {"a terminal whose agent works", terminal(),
         [](PaneItem& i) {
             i.set_terminal_running(true);
             i.set_terminal_agent_working(true);
         },
         true},
        {"a working chat", ChatState::create("/w"), [](PaneItem& i) { i.set_chat_working(true); },
         true},
        {"a chat at rest", ChatState::create("/w"), [](PaneItem&) {}, false},
        {"an agent flag on a chat counts only the chat's own", ChatState::create("/w"),
         [](PaneItem& i) { i.set_terminal_agent_working(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Pane 1 is an idle terminal in each case, so the group's answer depends on pane 2 alone.
        PaneGroup g = group_of({terminal(), c.content});
        c.set(*g.item(2));
        EXPECT_EQ(g.is_busy(), c.busy);
        EXPECT_EQ(g.item(2)->working(), c.busy);
    }
}

// Panes 1, 2 and 3 are flagged, but the third is a browser and does not count, which leaves 2. The
// unflagged terminal in place 4 shows that the kind alone is not enough either.
TEST(PaneGroupModel, OnlyChatsAndTerminalsCountAsWaitingForTheUser) {
    BrowserState page{{SavedTab{"https://example.org/", "Example"}}, 0};
    PaneGroup g = group_of({terminal(), ChatState::create("/w"), page, terminal()});
    for (uint32_t id : {1u, 2u, 3u})
        g.item(id)->set_needs_attention(true);
    EXPECT_EQ(g.attention_count(), 2u);
}

// The layout refers to panes by id, so swapping the item behind an id leaves the tree equal to
// what it was. The unseen mark belonged to the old content and goes with it. An id that is not in
// the group yields false.
TEST(PaneGroupModel, ConvertingKeepsThePaneIdAndPlace) {
    PaneGroup g = group_of({terminal(), terminal()});
    g.unseen.insert(1);
    auto before = g.layout().root;
    EXPECT_TRUE(g.convert_pane(1, NewPaneKind::Browser, 13));
    EXPECT_EQ(g.item(1)->kind(), PaneKind::Web);
    EXPECT_EQ(g.layout().root, before);
    EXPECT_FALSE(g.unseen.count(1));
    EXPECT_FALSE(g.convert_pane(9, NewPaneKind::Browser, 13));
}

// The times trace one flash replacing another: pane 2 flashes at t0, pane 3 at t0 + 500 ms. The
// second is still on at 1399 ms and off at 1400 ms, which is 500 + 900, so the end of the interval
// is excluded.
TEST(PaneGroupModel, AFlashMarksOnePaneAmongOthersForItsTimeAndANewOneReplacesIt) {
    const gui::TimePoint t0{std::chrono::seconds(100)};
    using std::chrono::milliseconds;
    PaneGroup one = group_of({terminal()});
    EXPECT_FALSE(one.flash_pane(1, t0)) << "a lone pane needs no finding";
    EXPECT_FALSE(one.flash_on(1, t0));

    PaneGroup g = group_of({terminal(), terminal(), terminal()});
    EXPECT_FALSE(g.flash_pane(9, t0));
    ASSERT_TRUE(g.flash_pane(2, t0));
    // The generation rises with each flash. The view uses it as the animation's id, so a new flash
    // starts its fade from the beginning.
    const uint64_t first = g.flash_on(2, t0)->generation;
    EXPECT_FALSE(g.flash_on(1, t0));
    ASSERT_TRUE(g.flash_pane(3, t0 + milliseconds(500)));
    EXPECT_FALSE(g.flash_on(2, t0 + milliseconds(500))) << "the newer flash took over";
    ASSERT_TRUE(g.flash_on(3, t0 + milliseconds(1399)));
    EXPECT_GT(g.flash_on(3, t0 + milliseconds(1399))->generation, first);
    EXPECT_FALSE(g.flash_on(3, t0 + milliseconds(1400))) << "900 ms after it started";

    struct Case {
        const char* change;
        void (*apply)(PaneGroup&);
    };
    // Converting or removing a pane ends its flash at once, even when asked about the very instant
    // it began.
    for (const Case& c : std::vector<Case>{
             {"a conversion", [](PaneGroup& x) { x.convert_pane(2, NewPaneKind::Browser, 13); }},
             {"a removal", [](PaneGroup& x) { (void)x.remove_pane(2); }},
         }) {
        PaneGroup h = group_of({terminal(), terminal(), terminal()});
        ASSERT_TRUE(h.flash_pane(2, t0));
        c.apply(h);
        EXPECT_FALSE(h.flash_on(2, t0)) << c.change;
    }
}

// After group_of the last pane, 2, is active, so selecting 1 is a real change. Selecting the
// missing pane 7 leaves the active pane alone.
TEST(PaneGroupModel, SelectingAPaneActivatesAndFlashesItAndMarksItSeen) {
    const gui::TimePoint t0{std::chrono::seconds(100)};
    PaneGroup g = group_of({terminal(), terminal()});
    g.unseen.insert(1);
    g.select_pane(1, t0);
    EXPECT_EQ(g.active_pane(), 1u);
    EXPECT_FALSE(g.unseen.count(1));
    EXPECT_TRUE(g.flash_on(1, t0));
    g.select_pane(7, t0);
    EXPECT_EQ(g.active_pane(), 1u);
}

// Starts from the row 1, 2, 3. Dropping 3 on the first half of 1 takes 3 out and splits 1, which
// gives 3, 1, 2. A whole-pane drop ignores its first flag: 1 dropped on 3 lands after it, as 2, 3,
// 1.
TEST(PaneGroupModel, AMovedPaneSplitsItsTargetOnTheDroppedSide) {
    using Axis = TabDropPlace::Axis;
    struct Case {
        const char* rule;
        uint32_t dragged;
        TabDropPlace place;
        bool moved;
        std::vector<uint32_t> order;
        // The axis names the direction of the dividing line: panes side by side are split by a
        // vertical one, stacked panes by a horizontal one. Refused moves leave this unset, since
        // it is not checked for them.
        app_state::Axis axis;
    };
    const std::vector<Case> cases = {
        {"left half", 3, {1, Axis::SideBySide, true}, true, {3, 1, 2}, app_state::Axis::Vertical},
        {"right half", 3, {1, Axis::SideBySide, false}, true, {1, 3, 2}, app_state::Axis::Vertical},
        {"upper half", 3, {1, Axis::Stacked, true}, true, {3, 1, 2}, app_state::Axis::Horizontal},
        {"whole pane: after",
         1,
         {3, Axis::Whole, true},
         true,
         {2, 3, 1},
         app_state::Axis::Vertical},
        {"onto itself", 2, {2, Axis::Stacked, true}, false, {1, 2, 3}, {}},
        {"a pane that is gone", 9, {1, Axis::Stacked, true}, false, {1, 2, 3}, {}},
        {"onto a pane that is gone", 1, {9, Axis::Stacked, true}, false, {1, 2, 3}, {}},
    };
    for (const auto& c : cases) {
        PaneGroup g = group_of({terminal(), DocumentState{}, FilesState{"/w"}});
        // A pane that is not dragged in the successful cases, so that the later check shows a move
        // activating the dragged pane and a refusal leaving the focus here.
        g.activate_pane(2);
        auto before = g.layout().root;
        EXPECT_EQ(g.move_pane(c.dragged, c.place), c.moved) << c.rule;
        EXPECT_EQ(g.panes_in_layout(), c.order) << c.rule;
        if (!c.moved) {
            EXPECT_EQ(g.layout().root, before) << c.rule;
            EXPECT_EQ(g.active_pane(), 2u) << c.rule;
            continue;
        }
        EXPECT_EQ(g.active_pane(), c.dragged) << c.rule;
        // The kinds stay with their ids; a move rearranges the tree and does not touch the
        // contents.
        EXPECT_EQ(g.item(3)->kind(), PaneKind::Files) << c.rule;
        // The split that now holds the two sits where the target was.
        const auto* split =
            layout::layout_find_node(*g.layout().root, g.layout().next_id - 1, true);
        // The lookup takes next_id - 1, the id handed out last, which after a move belongs to the
        // split it created. The std::get below needs this to be a split node.
        ASSERT_TRUE(split) << c.rule;
        EXPECT_EQ(std::get<app_state::SplitNode>(split->node).axis, c.axis) << c.rule;
    }
}

// A browser pane whose page loads makes its group busy; a pane that says nothing of loading
// (no live view) does not.
TEST(PaneGroupModel, ALoadingBrowserPaneMakesItsGroupBusy) {
    struct Loading final : PaneContent, WebContent {
        bool loads{false};
        app_state::PaneItemState saved_state() override {
            return app_state::BrowserState{{app_state::SavedTab{"https://a.test/", ""}}, 0};
        }
        std::string title() const override { return "Browser"; }
        PaneIcon icon() const override { return pane_icon::Asset{icons::kSearch}; }
        void focus(gui::Window&) override {}
        gui::AnyElement render(gui::Window&) override { return {}; }
        WebContent* as_web() override { return this; }
        void reload() override {}
        std::optional<std::string> current_address() const override { return std::nullopt; }
        bool loading() const override { return loads; }
    };
    // Held by the test as well as by the item, so that changing loads below is seen by the group
    // without setting the item again.
    auto page = std::make_shared<Loading>();
    PaneGroup g = group_of({terminal(), DocumentState{}});
    EXPECT_FALSE(g.is_busy());
    g.set_pane_item(2, PaneItem(page->saved_state(), page));
    EXPECT_FALSE(g.is_busy());
    page->loads = true;
    EXPECT_TRUE(g.is_busy());
    EXPECT_FALSE(g.item(2)->working()) << "busy, but no agent at work";
}

// Swapping 3 and 1 in the row 1, 2, 3 gives 3, 2, 1: the middle pane keeps its place. A successful
// swap activates the dragged pane, puts it last in the focus order and clears the hover; a refused
// one leaves tree and focus untouched.
TEST(PaneGroupModel, DroppingAPaneOnAnotherSwapsTheirPlaces) {
    struct Case {
        const char* rule;
        uint32_t dragged;
        uint32_t target;
        bool swapped;
    };
    std::vector<Case> cases = {
        {"onto another pane", 3, 1, true},
        {"onto itself", 2, 2, false},
        {"a pane that is gone", 9, 1, false},
        {"onto a pane that is gone", 1, 9, false},
    };
    for (const auto& c : cases) {
        PaneGroup g = group_of({terminal(), DocumentState{}, FilesState{"/w"}});
        g.activate_pane(2);
        g.hovered_pane = 1;
        auto before = g.layout().root;
        EXPECT_EQ(g.swap_panes(c.dragged, c.target), c.swapped) << c.rule;
        if (!c.swapped) {
            EXPECT_EQ(g.layout().root, before) << c.rule;
            EXPECT_EQ(g.active_pane(), 2u) << c.rule;
            continue;
        }
        // The contents stay with their ids, so the files pane now sits first.
        EXPECT_EQ(g.panes_in_layout(), (std::vector<uint32_t>{3, 2, 1})) << c.rule;
        EXPECT_EQ(g.item(3)->kind(), PaneKind::Files) << c.rule;
        EXPECT_EQ(g.active_pane(), 3u) << c.rule;
        EXPECT_EQ(g.focus_order().back(), 3u) << c.rule;
        EXPECT_FALSE(g.hovered_pane) << c.rule;
    }
}

// For the pointer at (140, 140), 40 of 400 px is 10 % from the left and 90 of 200 px is 45 % from
// the top, so the left half wins. In the exact centre all edges are equally near, and the tie goes
// to the bottom half. A fresh chat gets the whole pane wherever the pointer is.
TEST(TabDrop, ATabLandsInTheHalfOfTheNearerEdge) {
    using Axis = TabDropPlace::Axis;
    struct Case {
        const char* rule;
        gui::Point<> pointer;  // in a pane at (100, 50), 400 x 200
        bool fresh_chat;
        TabDropPlace place;
    };
    std::vector<Case> cases = {
        {"10 % from the left, 45 % from the top", {140, 140}, false, {7, Axis::SideBySide, true}},
        {"45 % from the left, 10 % from the top", {280, 70}, false, {7, Axis::Stacked, true}},
        {"near the right edge", {490, 150}, false, {7, Axis::SideBySide, false}},
        {"the very centre gives the bottom half", {300, 150}, false, {7, Axis::Stacked, false}},
        {"an empty chat takes the whole pane", {140, 140}, true, {7, Axis::Whole, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tab_drop_place(7, {100, 50, 400, 200}, c.pointer, c.fresh_chat), c.place)
            << c.rule;
}

// The return value says whether drop_target changed, so that a caller can skip drawing again while
// the pointer stays within one half.
TEST(TabDrop, TheDropTargetChangesOnlyWhenThePlaceDoes) {
    using Axis = TabDropPlace::Axis;
    PaneGroup g = group_of({terminal(), terminal()});
    TabDropPlace left{1, Axis::SideBySide, true};
    EXPECT_TRUE(g.track_tab_drop(1, left));
    EXPECT_FALSE(g.track_tab_drop(1, left)) << "the same half writes nothing";
    // Panes that are not under the pointer report none during the same drag. If that cleared the
    // place, they would keep erasing the one the hovered pane had set.
    EXPECT_FALSE(g.track_tab_drop(2, std::nullopt)) << "another pane's none keeps this place";
    EXPECT_EQ(g.drop_target, left);
    EXPECT_TRUE(g.track_tab_drop(1, TabDropPlace{1, Axis::Stacked, false}));
    EXPECT_TRUE(g.track_tab_drop(1, std::nullopt));
    EXPECT_FALSE(g.drop_target);
    g.track_tab_drop(2, left);
    g.dismiss_transients();
    EXPECT_FALSE(g.drop_target);
}

// The second split acts on pane 2, the active one, which is why 3 ends up beneath it and not
// beneath pane 1.
TEST(PaneGroupModel, MovingFocusFindsThePaneOnThatSide) {
    // 1 | (2 over 3): 1 on the left, 2 top right, 3 bottom right.
    PaneGroup g = group_of({terminal(), terminal()});
    g.split(PaneSide::Down, terminal());
    ASSERT_EQ(g.panes_in_layout(), (std::vector<uint32_t>{1, 2, 3}));
    struct Case {
        uint32_t from;
        PaneSide side;
        std::optional<uint32_t> to;
    };
    std::vector<Case> cases = {
        {1, PaneSide::Right, 2},         {1, PaneSide::Left, std::nullopt},
        {2, PaneSide::Down, 3},          {3, PaneSide::Up, 2},
        {3, PaneSide::Left, 1},          {2, PaneSide::Right, std::nullopt},
        {1, PaneSide::Up, std::nullopt},
    };
    for (const auto& c : cases) {
        // neighbour_pane searches from the active pane, so each case activates its starting point
        // first. Where nothing lies on that side the answer is empty; the search does not wrap
        // round.
        g.activate_pane(c.from);
        EXPECT_EQ(g.neighbour_pane(c.side, kArea, 1), c.to)
            << c.from << " toward " << static_cast<int>(c.side);
    }
}

// An empty kind leaves nothing out, so all four choices appear. The order of the rest is the same
// whichever kind is missing.
TEST(PaneMenus, ConvertToLeavesOutThePanesOwnKind) {
    gui::TestAppContext cx;
    struct Case {
        std::optional<NewPaneKind> convertible;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases = {
        {NewPaneKind::Terminal, {"Chat", "Browser", "File"}},
        {std::nullopt, {"Chat", "Terminal", "Browser", "File"}},
        {NewPaneKind::Chat, {"Terminal", "Browser", "File"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menu_labels(cx.app(), pane_convert_popup(c.convertible, {}, cx.app())),
                  c.expected);
}

// The handler queues its action instead of running it inside the click, hence the empty list right
// after the call and the single entry once the queue has run.
TEST(PaneMenus, AnItemRunsItsActionAfterTheClick) {
    gui::TestAppContext cx;
    gui::install_test_platform(cx.app());
    auto window = gui::TestWindow::open(
        cx, [](gui::Window&, gui::App&) { return gui::AnyElement(gui::div()); });
    std::vector<std::pair<PaneAction, uint8_t>> ran;
    PaneMenuCallbacks callbacks;
    callbacks.action = [&](PaneAction a, uint8_t arg) { ran.emplace_back(a, arg); };
    auto menu = pane_convert_popup(NewPaneKind::Terminal, callbacks, cx.app());
    // With the terminal left out the entries are Chat, Browser, File, so row 1 is the browser. The
    // expected argument is 2, the browser's index among the kinds and not its row in this menu.
    const auto& browser = std::get<components::menu::Item>(cx.app().read(menu).items()[1]);
    (*browser.handler)({}, window.window(), cx.app());
    EXPECT_TRUE(ran.empty());
    cx.run_until_parked();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], std::make_pair(PaneAction::Convert, static_cast<uint8_t>(2)));
}

// Terminals and chats need room to stay usable, scaled with the zoom; other kinds have only the
// tree's floor. A divider dragged toward a terminal stops at what the terminal needs.
TEST(PaneGroupModel, TerminalsAndChatsKeepTheirMinimumsAtTheZoom) {
    // Pane 1 shows files and has no entry in the expected sizes. At 1.25 the terminal's width goes
    // from 280 to 350 and the chat's size from 260 x 220 to 325 x 275, while the terminal's height
    // is 80 at both scales.
    PaneGroup g = group_of({FilesState{"/w"}, terminal(), ChatState::create("/w")});
    struct Case {
        float scale;
        layout::PaneMinSizes expected;
    };
    for (const auto& c : std::vector<Case>{{1, {{2, {280, 80}}, {3, {260, 220}}}},
                                           {1.25f, {{2, {350, 80}}, {3, {325, 275}}}}}) {
        auto mins = g.min_sizes(c.scale);
        ASSERT_EQ(mins.size(), c.expected.size()) << c.scale;
        for (const auto& [id, m] : c.expected) {
            EXPECT_FLOAT_EQ(mins[id].width, m.width) << c.scale << " pane " << id;
            EXPECT_FLOAT_EQ(mins[id].height, m.height) << c.scale << " pane " << id;
        }
    }
    PaneGroup pair = group_of({FilesState{"/w"}, terminal()});
    auto bounds = pane_group_bounds(pair, kArea, 1);
    ASSERT_EQ(bounds.dividers.size(), 1u);
    // A grab of 0 means the divider was taken at its leading edge.
    DividerDrag drag{bounds.dividers[0].split, 0, layout::Axis::Vertical};
    // At 790 of 800 px the terminal would keep 10 px or less, so the drag has to stop earlier. The
    // call writes to the pair's layout, which is why the bounds are computed anew below.
    ASSERT_TRUE(drag_pane_divider(pair, kArea, 1, drag, 790));
    for (const auto& p : pane_group_bounds(pair, kArea, 1).panes)
        if (p.pane == 2) {
            // The terminal needs 280 px at scale 1; half a pixel is allowed for rounding.
            EXPECT_GE(p.rect.width, 279.5f) << "the terminal keeps what it needs";
        }
}

}  // namespace
}  // namespace zephrin::pane_group
