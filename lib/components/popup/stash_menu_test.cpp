#include "components/popup/stash_menu.h"

#include <gtest/gtest.h>

#include "components/confirm/confirm.h"
#include "components/menu/popup_menu.h"
#include "components/root.h"
#include "components/test_support/widget_test.h"
#include "gui/element/view.h"

namespace zephrin::popup {
namespace {

// A repository panel as the menu sees it: its state is whatever the test sets, and applies
// are recorded.
struct Panel {
    // Handed out by value, so a menu already open keeps its own snapshot when a test changes this.
    StashMenuState state;
    std::vector<Stash> applied;

    StashMenuState stash_menu_state() const { return state; }
    void queue_stash_apply(Stash stash, gui::Window&, gui::Context<Panel>&) {
        applied.push_back(std::move(stash));
    }
};

// The window's content: a focusable area holding the panel's popup host.
struct StashOwner {
    gui::Entity<PopupHost> host;
    gui::FocusHandle focus;
    gui::AnyElement render(gui::Window&, gui::Context<StashOwner>&) {
        return gui::div().id("owner").size_full().track_focus(focus).child(gui::view(host));
    }
};

const Stash kWip{"3f2a9c1", "WIP on main: tidy the parser"};
// Longer than the 60 grapheme clusters a row shows, so both the row and the question have to cut
// it.
const Stash kLong{
    "b77e010",
    "On feature: a stash message that goes on and on, well past what one menu row should hold"};

// Each test starts with two stashes, a loaded status, nothing running and the popup closed. The
// host is made first because the owner's view and the panel's state both refer to it.
class StashMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        components::testing::install_widget_environment(cx_);
        host_ = cx_.new_entity<PopupHost>(PopupHost());
        owner_ =
            cx_.new_entity<StashOwner>(StashOwner{*host_, gui::focus_registry(cx_.app()).create()});
        root_ = cx_.new_entity<components::Root>(components::Root::wrapping(*owner_));
        window_.emplace(gui::TestWindow::open(cx_, gui::root_view(*root_), {800, 600}));
        window_->window().focus(cx_.read(*owner_).focus);
        StashMenuState state;
        state.stashes = {kWip, kLong};
        state.branch = "main";
        state.repository = "/home/ada/src/parser";
        state.status_loaded = true;
        state.generation = 4;
        state.button_bounds = {{120, 40}, {28, 28}};
        // The state holds the host weakly, so a snapshot captured by a menu row does not keep the
        // popup host alive.
        state.host = host_->downgrade();
        // Kept so that reset() can restore it between the cases of a table.
        initial_ = state;
        panel_ = cx_.new_entity<Panel>(Panel{state, {}});
        window_->run_until_parked();
    }

    // Back to the state of SetUp, with the popup closed and nothing applied.
    void reset() {
        // Replacing the whole Panel also empties the list of recorded applies, so one case's
        // result cannot count for the next.
        cx_.update(*panel_, [&](Panel& p, gui::Context<Panel>&) { p = Panel{initial_, {}}; });
        cx_.update(*host_, [](PopupHost& h, gui::Context<PopupHost>& hcx) { h.dismiss(hcx); });
        window_->run_until_parked();
    }

    // Changes the panel only. A menu or dialog that is already open still holds what it captured,
    // which is how the tests make the two differ.
    void set_state(const std::function<void(StashMenuState&)>& change) {
        cx_.update(*panel_, [&](Panel& p, gui::Context<Panel>&) { change(p.state); });
    }
    void click_button() {
        // No button is painted here; the call is the one a panel's click handler makes, and the
        // position comes from button_bounds alone.
        open_stash_menu(panel_->downgrade(), window_->window(), cx_.app());
        window_->run_until_parked();
    }
    void click(std::string_view element) {
        auto b = window_->element_bounds(element);
        // A failed ASSERT leaves only this helper, not the calling test. The element tree is
        // printed to show what was there instead.
        ASSERT_TRUE(b) << element << "\n" << window_->element_tree();
        window_->simulate_click(b->center());
        window_->run_until_parked();
    }
    // Opens the menu, chooses the entry showing `label`, and returns the confirmation.
    const confirm::Confirm* choose(std::string_view label) {
        click_button();
        click("text \"" + std::string(label) + "\"");
        // The downcast gives nothing if the host shows something other than a confirmation, and
        // the caller then gets nullptr. The pointer returned refers into the entity, so read it
        // before a click closes the dialog.
        auto dialog = cx_.read(*host_).content().downcast<confirm::Confirm>();
        return dialog ? &cx_.read(*dialog) : nullptr;
    }
    const PopupHost& host() { return cx_.read(*host_); }
    const std::vector<Stash>& applied() { return cx_.read(*panel_).applied; }

    // Declared first and so destroyed last, after the entity handles and the window made from it.
    gui::TestAppContext cx_;
    std::optional<gui::Entity<PopupHost>> host_;
    std::optional<gui::Entity<StashOwner>> owner_;
    std::optional<gui::Entity<components::Root>> root_;
    std::optional<gui::Entity<Panel>> panel_;
    std::optional<gui::TestWindow> window_;
    StashMenuState initial_;
};

TEST(StashButton, OnlyStagingsAndUnstagingsLeaveItEnabled) {
    using K = GitOperationKind;
    struct Case {
        bool status_loaded;
        std::optional<K> running;
        std::vector<K> queued;
        bool enabled;
        const char* why;
    };
    // The last case puts the blocking operation second in the queue, so looking at the front entry
    // alone would not pass.
    const Case cases[] = {
        {true, std::nullopt, {}, true, "nothing runs"},
        {false, std::nullopt, {}, false, "no status loaded yet"},
        {true, K::Staging, {K::Unstaging, K::Staging}, true, "only stagings and unstagings"},
        {true, K::Commit, {}, false, "a commit runs"},
        {true, K::Staging, {K::Push}, false, "a push waits"},
        {true, K::Switch, {}, false, "a switch runs"},
        {true, std::nullopt, {K::StashAndSwitch}, false, "a stash-and-switch waits"},
        {true, K::BranchCreation, {}, false, "a branch is being created"},
        {true, std::nullopt, {K::Unstaging, K::StashApply}, false, "a stash application waits"},
    };
    for (const auto& c : cases) {
        // The repository stays unset in every case: the button's rule does not look at it, while
        // opening the menu does.
        StashMenuState s;
        s.status_loaded = c.status_loaded;
        s.running = c.running;
        s.queued = c.queued;
        EXPECT_EQ(stash_button_enabled(s), c.enabled) << c.why;
    }
}

TEST_F(StashMenuTest, TheMenuListsTheStashesBelowTheButtonWithLongMessagesCut) {
    click_button();
    ASSERT_TRUE(host().is_open());
    EXPECT_EQ(host().anchor().kind, AnchorKind::Anchored);
    EXPECT_EQ(host().anchor().corner, gui::AnchorCorner::TopLeft);
    // The button's left edge, and 40 + 28 + 2 for its top, its height and the gap.
    EXPECT_EQ(host().anchor().position, (gui::Point<>{120, 70}));
    ASSERT_EQ(host().entries().size(), 2u);
    EXPECT_EQ(host().entries()[0].label, kWip.message);
    // The text up to the "w" is 60 characters, and the ellipsis comes on top of them.
    EXPECT_EQ(host().entries()[1].label,
              "On feature: a stash message that goes on and on, well past w\u2026");
    for (const MenuEntry& e : host().entries()) {
        EXPECT_EQ(e.icon, "icons/storage-fill.svg");
        EXPECT_FALSE(e.keystroke);
        EXPECT_FALSE(e.destructive || e.disabled);
    }
    EXPECT_TRUE(window_->element_bounds("text \"" + kWip.message + "\""));
}

// The question quotes the stash as its row shows it: a long message cut after 60 grapheme
// clusters.
TEST_F(StashMenuTest, ChoosingAStashAsksFirstQuotingItsMessageAndConfirmingAppliesIt) {
    const confirm::Confirm* dialog =
        choose("On feature: a stash message that goes on and on, well past w\u2026");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(host().anchor().kind, AnchorKind::Modal);
    EXPECT_EQ(dialog->title(), "Apply Stash");
    EXPECT_EQ(dialog->message(),
              "Applies \u201COn feature: a stash message that goes on and on, well past "
              "w\u2026\u201D to main. The stash is kept.");
    // Choosing a row must not queue anything by itself.
    EXPECT_TRUE(applied().empty());
    click("div#run-confirm");
    // The stash arrives with its full message; only the displayed texts are cut.
    EXPECT_EQ(applied(), std::vector<Stash>{kLong});
    EXPECT_FALSE(host().is_open());
}

TEST_F(StashMenuTest, ConfirmingAfterThePanelMovedOnAppliesNothing) {
    struct Case {
        std::function<void(StashMenuState&)> change;
        bool applies;
        const char* why;
    };
    // Each change is made while the question is open. Raising the generation from 4 to 5 is enough
    // to drop the apply even though the path is the same, whereas a new branch or an emptied stash
    // list is not.
    const Case cases[] = {
        {[](StashMenuState& s) { s.generation += 1; }, false, "the panel reloaded"},
        {[](StashMenuState& s) { s.repository = "/home/ada/src/other"; }, false,
         "another repository"},
        {[](StashMenuState& s) { s.repository.reset(); }, false, "no repository any more"},
        {[](StashMenuState& s) { s.repository = "/home/ada//src/parser"; }, true,
         "the same path, spelt apart"},
        {[](StashMenuState& s) {
             s.branch = "topic";
             s.stashes.clear();
         },
         true, "the same repository"},
    };
    for (const auto& c : cases) {
        reset();
        ASSERT_NE(choose(kWip.message), nullptr) << c.why;
        // Has to come after choose(), since the menu captures generation and repository when it
        // opens.
        set_state(c.change);
        click("div#run-confirm");
        EXPECT_EQ(applied().size(), c.applies ? 1u : 0u) << c.why;
    }
}

TEST_F(StashMenuTest, NothingOpensWhileTheRepositoryIsNotReadyOrBusy) {
    using K = GitOperationKind;
    struct Case {
        std::function<void(StashMenuState&)> change;
        bool opens;
        const char* why;
    };
    const Case cases[] = {
        {[](StashMenuState& s) { s.repository.reset(); }, false, "no repository folder"},
        {[](StashMenuState& s) { s.status_loaded = false; }, false, "no status yet"},
        {[](StashMenuState& s) { s.running = K::Commit; }, false, "a commit runs"},
        {[](StashMenuState& s) {
             s.queued = {K::Staging, K::StashApply};
         },
         false, "an apply waits"},
        {[](StashMenuState& s) {
             s.running = K::Unstaging;
             s.queued = {K::Staging};
         },
         true, "only (un)stagings"},
        {[](StashMenuState& s) { s.stashes.clear(); }, true,
         "the list emptied since the button was drawn"},
    };
    for (const auto& c : cases) {
        reset();
        // Set before the click here, so it is the check at opening that decides.
        set_state(c.change);
        click_button();
        EXPECT_EQ(host().is_open(), c.opens) << c.why;
    }
    // Holds for the last case, whose menu opened with no stashes and therefore no entries.
    EXPECT_TRUE(host().entries().empty());
}

TEST_F(StashMenuTest, AGonePanelOrHostOpensAndAppliesNothing) {
    ASSERT_NE(choose(kWip.message), nullptr);
    auto weak = panel_->downgrade();
    // Drops the fixture's handle to the panel. The dialog's callback holds only a weak one, so
    // confirming finds no state and queues nothing, yet the dialog still closes.
    panel_.reset();
    window_->run_until_parked();
    click("div#run-confirm");
    EXPECT_FALSE(host().is_open());
    // With the panel gone the state comes back empty, and the function returns before it reaches
    // the host.
    open_stash_menu(weak, window_->window(), cx_.app());
    window_->run_until_parked();
    EXPECT_FALSE(host().is_open());
}

}  // namespace
}  // namespace zephrin::popup
