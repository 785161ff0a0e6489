// A chat whose agent stops where nobody looks raises an alert named after its harness, with its
// reply as the detail; a stop the user sees raises none.

#include <gtest/gtest.h>

#include "alerts/alerts.h"
#include "app/test_support/app_window_fixture.h"
#include "pane_group/pane_content.h"

namespace zephrin::app {
namespace {

using testing::AppWindowTest;

// A chat view that keeps its record and draws nothing.
class ChatStandIn final : public pane_group::PaneContent {
public:
    explicit ChatStandIn(app_state::PaneItemState state) : state_(std::move(state)) {}
    app_state::PaneItemState saved_state() override {
        // std::get throws for any other kind of state; the factory in SetUp passes only chat
        // states, so the record is a chat here.
        return std::get<app_state::ChatState>(state_).clone();
    }
    std::string title() const override { return "Chat"; }
    pane_group::PaneIcon icon() const override {
        return pane_group::pane_icon::Asset{pane_group::icons::kTerminal};
    }
    void focus(gui::Window&) override {}
    gui::AnyElement render(gui::Window&) override { return gui::AnyElement(gui::div()); }

private:
    app_state::PaneItemState state_;
};

struct PaneAlertsTest : AppWindowTest {
    uint32_t chat_tab{0};
    uint32_t other_tab{0};

    void SetUp() override {
        AppWindowTest::SetUp();
        pane_group::register_pane_content(
            cx.app(), app_state::PaneKind::Chat,
            {nullptr, [](const app_state::PaneItemState& state, gui::Window&, gui::App&) {
                 return std::make_shared<ChatStandIn>(
                     std::get<app_state::ChatState>(state).clone());
             }});
    }
    // A window whose chat tab was shown once (so its view lives) and the chat tab on show.
    gui::TestWindow open_with_chat() {
        auto w = open();
        // Both tabs are inserted in one update, and the chat is activated last. Only the id of
        // each tab is kept, and the tests look the tab up again through it.
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            auto& bench = a.workbench();
            other_tab = bench.insert_tab(bench.active_workspace, workbench::testing::files_group(),
                                         workbench::Preview::No, workbench::Placement::Top);
            chat_tab = bench.insert_tab(bench.active_workspace,
                                        workbench::testing::chat_group("session-1"),
                                        workbench::Preview::No, workbench::Placement::Top);
            a.activate_tab(chat_tab);
            c.notify();
        });
        w.run_until_parked();
        return w;
    }
    // Waits until the window has settled, so that what a tab switch causes, such as a card going
    // away, has happened before the next check.
    void show(gui::TestWindow& w, uint32_t tab) {
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            a.activate_tab(tab);
            c.notify();
        });
        w.run_until_parked();
    }
    // Speaks for the chat's live view, which is pane 1 of its group. The view must exist, so
    // open_with_chat has to run first. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void signal(gui::TestWindow& w, pane_group::pane_signal::AgentWorking working) {
        const auto& live = wb().tab(chat_tab)->pane_group->item(1)->live();
        ASSERT_TRUE(live);
        pane_group::send_pane_signal(cx.app(), *live, working);
        w.run_until_parked();
    }
    // The leading false says that the agent no longer works. The harness travels beside the facts,
    // so a stop can name its agent even when the facts are empty.
    static pane_group::pane_signal::AgentWorking stopped(
        std::optional<agent_status::ChatFacts> facts) {
        return {false, app_state::Harness::Claude, false, std::move(facts)};
    }
    // The cards still on show. Dismissed ones stay in the list with dismissed_at set and are
    // skipped. The pointers lead into the window's own alerts, so fetch them again after each
    // signal or tab switch instead of keeping them.
    std::vector<const alerts::Alert*> cards() {
        std::vector<const alerts::Alert*> out;
        if (const auto& a = cx.read(*entity).alerts())
            for (const auto& card : cx.read(*a).alerts)
                if (!card.dismissed_at)
                    out.push_back(&card);
        return out;
    }
};

agent_status::ChatFacts claude_reply(std::string text) {
    agent_status::ChatFacts facts;
    facts.harness = agent::Harness::Claude;
    // The entries are a prompt, an empty one and the reply; it is the text in the last that the
    // tests expect as the alert's detail.
    facts.entries = {std::string("Fix the build"), std::nullopt, std::move(text)};
    return facts;
}

TEST_F(PaneAlertsTest, AChatThatStopsInABackgroundTabRaisesOneAlertWithItsReply) {
    auto w = open_with_chat();
    show(w, other_tab);
    // The chat first reports that it works, with its tab already hidden, so the stop below is a
    // change from working to idle. Work alone must raise no card.
    signal(w, {true, app_state::Harness::Claude, false, claude_reply("")});
    EXPECT_TRUE(cards().empty());
    signal(w, stopped(claude_reply("The build passes again after the header fix.")));
    auto shown = cards();
    // An ASSERT, because the next lines index the first card.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->title, "Claude Code finished");
    EXPECT_EQ(shown[0]->detail, "The build passes again after the header fix.");
    // A second stop before the chat was looked at says nothing new.
    signal(w, stopped(claude_reply("Again.")));
    EXPECT_EQ(cards().size(), 1u);
}

TEST_F(PaneAlertsTest, TheChatsStateNamesTheStop) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*set)(agent_status::ChatFacts&);
        const char* title;
    };
    const Case cases[] = {
        {"waiting", [](agent_status::ChatFacts& f) { f.waiting_for_answer = true; },
         "Claude Code needs input"},
        {"stopped turn", [](agent_status::ChatFacts& f) { f.last_turn_stopped = true; },
         "Claude Code stopped"},
        {"not responding", [](agent_status::ChatFacts& f) { f.not_responding = true; },
         "Claude Code not responding"},
    };
    // One window serves all cases. Each round ends by looking at the chat, which clears its card,
    // so the count of one in the next round belongs to that round alone.
    auto w = open_with_chat();
    for (const auto& c : cases) {
        show(w, other_tab);
        signal(w, {true, app_state::Harness::Claude, false, claude_reply("")});
        agent_status::ChatFacts facts = claude_reply("Done.");
        // The flag is added to an ordinary reply, which without it would give "Claude Code
        // finished", so the title tested comes from that one flag.
        c.set(facts);
        signal(w, stopped(facts));
        auto shown = cards();
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_EQ(shown[0]->title, c.title) << c.name;
        // Looking at the chat takes its card away.
        show(w, chat_tab);
        EXPECT_TRUE(cards().empty()) << c.name;
    }
}

TEST_F(PaneAlertsTest, AStopTheUserSeesRaisesNothingUnlessTheWindowIsInTheBackground) {
    auto w = open_with_chat();
    // The chat's tab is on show and the window is active, so the stop counts as seen: no card, and
    // pane 1 is not put among the unseen.
    signal(w, stopped(claude_reply("Seen.")));
    EXPECT_TRUE(cards().empty());
    EXPECT_FALSE(wb().tab(chat_tab)->pane_group->unseen.count(1));

    signal(w, {true, app_state::Harness::Claude, false, claude_reply("")});
    // The window loses its focus while the chat's tab stays on show, so the card and the unseen
    // mark below can only come from the window being in the background.
    w.native().set_active(false);
    signal(w, stopped(claude_reply("Nobody looked.")));
    auto shown = cards();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->detail, "Nobody looked.");
    EXPECT_TRUE(wb().tab(chat_tab)->pane_group->unseen.count(1));
}

// A chat that sends no facts still names its agent.
TEST_F(PaneAlertsTest, AChatWithoutFactsStillAlertsByItsAgent) {
    auto w = open_with_chat();
    show(w, other_tab);
    // Without facts the title has only the signal's harness to go by, and there is no reply to
    // show, so the detail stays empty rather than holding an empty text.
    signal(w, stopped(std::nullopt));
    auto shown = cards();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->title, "Claude Code finished");
    EXPECT_FALSE(shown[0]->detail);
}

}  // namespace
}  // namespace zephrin::app
