#include "git_panel/git_panel.h"

#include <gtest/gtest.h>

#include "components/confirm/confirm.h"
#include "components/root.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/element/view.h"

namespace zephrin::git_panel {
namespace {

using K = OperationKind;

// The window's content: a focusable area with the panel at its top-left and the popup host.
struct Owner {
    gui::Entity<popup::PopupHost> host;
    gui::Entity<GitPanel> panel;
    gui::FocusHandle focus;
    gui::AnyElement render(gui::Window&, gui::Context<Owner>&) {
        return gui::div()
            .id("owner")
            .size_full()
            .track_focus(focus)
            .child(gui::div().p(gui::px(40)).child(gui::view(panel)))
            .child(gui::view(host));
    }
};

const Stash kWip{"3f2a9c1", "WIP on main: tidy the parser"};
const Stash kLong{"b77e010", "On feature: a stash message that goes on and on, well past what one menu row should hold"};
const char* const kLongCut = "On feature: a stash message that goes on and on, well past w\u2026";

GitOperation op(K kind) { return {kind, kind == K::StashApply ? std::optional<Stash>(kWip) : std::nullopt}; }

class GitPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        components::testing::install_widget_environment(cx_);
        host_ = cx_.new_entity<popup::PopupHost>(popup::PopupHost());
        panel_ = cx_.new_entity<GitPanel>(GitPanel(host_->downgrade()));
        owner_ = cx_.new_entity<Owner>(Owner{*host_, *panel_, gui::focus_registry(cx_.app()).create()});
        root_ = cx_.new_entity<components::Root>(components::Root::wrapping(*owner_));
        window_.emplace(gui::TestWindow::open(cx_, gui::root_view(*root_), {800, 600}));
        window_->window().focus(cx_.read(*owner_).focus);
        reset();
    }

    // A loaded repository with two stashes and nothing running; no popup open.
    void reset() {
        change([](GitPanel& p) {
            p.stashes = {kWip, kLong};
            p.branch = "main";
            p.repository = "/home/ada/src/parser";
            p.status = RepositoryStatus{};
            p.running_operation.reset();
            p.queued_operations.clear();
            p.generation = 4;
        });
        cx_.update(*host_, [](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) { h.dismiss(hcx); });
        window_->run_until_parked();
    }
    void change(const std::function<void(GitPanel&)>& f) {
        cx_.update(*panel_, [&](GitPanel& p, gui::Context<GitPanel>& pcx) {
            f(p);
            pcx.notify();
        });
        window_->run_until_parked();
    }
    void click(std::string_view element) {
        auto b = window_->element_bounds(element);
        ASSERT_TRUE(b) << element << "\n" << window_->element_tree();
        window_->simulate_click(b->center());
        window_->run_until_parked();
    }
    // Opens the menu and chooses the entry showing `label`; returns the confirmation shown.
    const confirm::Confirm* choose(std::string_view label) {
        click("div#git-stashes");
        click("text \"" + std::string(label) + "\"");
        auto dialog = host().content().downcast<confirm::Confirm>();
        return dialog ? &cx_.read(*dialog) : nullptr;
    }
    const popup::PopupHost& host() { return cx_.read(*host_); }
    const GitPanel& panel() { return cx_.read(*panel_); }

    gui::TestAppContext cx_;
    std::optional<gui::Entity<popup::PopupHost>> host_;
    std::optional<gui::Entity<GitPanel>> panel_;
    std::optional<gui::Entity<Owner>> owner_;
    std::optional<gui::Entity<components::Root>> root_;
    std::optional<gui::TestWindow> window_;
};

TEST_F(GitPanelTest, TheStashButtonShowsOnlyWithStashesAndTheMenuHangsBelowIt) {
    auto button = window_->element_bounds("div#git-stashes");
    ASSERT_TRUE(button);
    EXPECT_FLOAT_EQ(button->size.width, 24);
    click("div#git-stashes");
    ASSERT_TRUE(host().is_open());
    EXPECT_EQ(host().anchor().kind, popup::AnchorKind::Anchored);
    EXPECT_EQ(host().anchor().corner, gui::AnchorCorner::TopLeft);
    EXPECT_EQ(host().anchor().position, (gui::Point<>{button->origin.x, button->origin.y + button->size.height + 2}));
    ASSERT_EQ(host().entries().size(), 2u);
    EXPECT_EQ(host().entries()[0].label, kWip.message);
    EXPECT_EQ(host().entries()[1].label, kLongCut);

    reset();
    change([](GitPanel& p) { p.stashes.clear(); });
    EXPECT_FALSE(window_->element_bounds("div#git-stashes"));
}

TEST_F(GitPanelTest, TheStashButtonNamesItsActionInATooltipCard) {
    auto button = window_->element_bounds("div#git-stashes");
    ASSERT_TRUE(button);
    window_->simulate_mouse_move(button->center());
    cx_.advance_clock(gui::kTooltipDelay);
    window_->run_until_parked();
    auto card = window_->element_bounds("div#tooltip-card");
    auto text = window_->element_bounds("text \"Apply Stash\"");
    ASSERT_TRUE(card && text) << window_->element_tree();
    EXPECT_TRUE(card->contains(text->center()));
}

TEST_F(GitPanelTest, TheMenuOpensOnlyWhileNothingButStagingsRunsOrWaits) {
    struct Case {
        std::optional<K> running;
        std::vector<K> queued;
        bool opens;
    };
    const Case cases[] = {
        {std::nullopt, {}, true},
        {K::Staging, {K::Unstaging, K::Staging}, true},
        {K::Unstaging, {}, true},
        {K::Commit, {}, false},
        {K::Push, {}, false},
        {K::Switch, {}, false},
        {K::StashAndSwitch, {}, false},
        {K::StashApply, {}, false},
        {K::BranchCreation, {}, false},
        {std::nullopt, {K::Push}, false},
        {K::Staging, {K::Unstaging, K::Commit}, false},
        {K::Unstaging, {K::StashApply}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        reset();
        change([&](GitPanel& p) {
            if (c.running)
                p.running_operation = op(*c.running);
            for (K k : c.queued) p.queued_operations.push_back(op(k));
        });
        click("div#git-stashes");
        EXPECT_EQ(host().is_open(), c.opens);
    }
}

TEST_F(GitPanelTest, NothingOpensWithoutARepositoryOrALoadedStatus) {
    for (const auto& unready : std::vector<std::function<void(GitPanel&)>>{
             [](GitPanel& p) { p.repository.reset(); },
             [](GitPanel& p) { p.status.reset(); },
         }) {
        reset();
        change(unready);
        click("div#git-stashes");
        EXPECT_FALSE(host().is_open());
    }
}

TEST_F(GitPanelTest, AStashListThatEmptiedSinceTheButtonWasDrawnOpensAnEmptyMenu) {
    ASSERT_TRUE(window_->element_bounds("div#git-stashes"));
    // The list empties between the drawing and the click's handler, which the button runs so:
    change([](GitPanel& p) { p.stashes.clear(); });
    popup::open_stash_menu(panel_->downgrade(), window_->window(), cx_.app());
    window_->run_until_parked();
    EXPECT_TRUE(host().is_open());
    EXPECT_TRUE(host().entries().empty());
}

TEST_F(GitPanelTest, ConfirmingAppliesTheWholeStashAndTheButtonWaitsForIt) {
    const confirm::Confirm* dialog = choose(kLongCut);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(host().anchor().kind, popup::AnchorKind::Modal);
    EXPECT_EQ(dialog->title(), "Apply Stash");
    EXPECT_EQ(dialog->message(), "Applies \u201C" + kLong.message + "\u201D to main. The stash is kept.");
    EXPECT_FALSE(panel().running_operation);
    click("div#run-confirm");
    EXPECT_FALSE(host().is_open());
    EXPECT_EQ(panel().running_operation, (GitOperation{K::StashApply, kLong}));
    // The apply runs, so the button opens nothing until it is done.
    click("div#git-stashes");
    EXPECT_FALSE(host().is_open());
}

TEST_F(GitPanelTest, EveryWayOutOfTheMenuAndTheConfirmationGivesTheKeysBack) {
    struct Case {
        const char* how;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"Escape in the menu", [&] { click("div#git-stashes"); window_->simulate_keystroke("escape"); }},
        {"Cancel in the confirmation", [&] { choose(kWip.message); click("div#cancel-confirm"); }},
        {"Escape in the confirmation", [&] { choose(kWip.message); window_->simulate_keystroke("escape"); }},
        {"confirming", [&] { choose(kWip.message); click("div#run-confirm"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        reset();
        window_->window().focus(cx_.read(*owner_).focus);
        c.leave();
        window_->run_until_parked();
        EXPECT_FALSE(host().is_open());
        EXPECT_TRUE(window_->window().is_focused(cx_.read(*owner_).focus));
    }
}

TEST_F(GitPanelTest, ConfirmingAfterThePanelMovedOnAppliesNothing) {
    struct Case {
        const char* why;
        std::function<void(GitPanel&)> change;
        bool applies;
    };
    const Case cases[] = {
        {"the panel started over", [](GitPanel& p) { p.generation += 1; }, false},
        {"another repository folder", [](GitPanel& p) { p.repository = "/home/ada/src/other"; }, false},
        {"no repository any more", [](GitPanel& p) { p.repository.reset(); }, false},
        {"the same folder spelt apart", [](GitPanel& p) { p.repository = "/home/ada//src/parser"; }, true},
        {"the same repository on another branch", [](GitPanel& p) { p.branch = "topic"; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        reset();
        ASSERT_NE(choose(kWip.message), nullptr);
        change(c.change);
        click("div#run-confirm");
        EXPECT_EQ(panel().running_operation.has_value(), c.applies);
    }
}

TEST_F(GitPanelTest, AnOperationStartsWhenNothingRunsAndIsNotQueuedTwice) {
    auto queue = [&](GitOperation o) {
        cx_.update(*panel_, [&](GitPanel& p, gui::Context<GitPanel>& pcx) { p.queue_operation(o, window_->window(), pcx); });
    };
    queue(op(K::Staging));
    queue(op(K::StashApply));
    queue(op(K::StashApply));
    queue(op(K::Staging));
    queue({K::StashApply, kLong});
    EXPECT_EQ(panel().running_operation, op(K::Staging));
    EXPECT_EQ(panel().queued_operations, (std::deque<GitOperation>{op(K::StashApply), {K::StashApply, kLong}}));
}

}  // namespace
}  // namespace zephrin::git_panel
