#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/test_support/app_window_fixture.h"

namespace zephrin::app {
namespace {

using testing::AppWindowTest;

// A chats store that records which chats it was asked about (by session, or "draft" without
// one) and fails its reads when told to.
struct FakeChatInputs {
    std::vector<std::string> loaded;
    std::vector<std::string> flushed;
    bool fail_reads = false;

    static std::string name(const app_state::ChatState& chat) {
        return chat.session.value_or("draft");
    }
    session_restore::ChatInputs inputs() {
        session_restore::ChatInputs chats;
        chats.load_saved_input = [this](app_state::ChatState& chat) -> Result<void> {
            loaded.push_back(name(chat));
            if (fail_reads)
                return Error("unreadable");
            return ok();
        };
        chats.merge = [](app_state::ChatState&, const app_state::ChatState&) -> Result<void> {
            return ok();
        };
        chats.flush_recovery = [this](app_state::ChatState& chat) -> Result<void> {
            flushed.push_back(name(chat));
            return ok();
        };
        return chats;
    }
};

app_state::ChatState chat_in(app_state::Path folder, std::optional<std::string> session) {
    return app_state::testing::make_chat(app_state::Harness::Claude, std::move(folder),
                                         std::move(session));
}

app_state::TabState saved_tab(app_state::PaneItemState item, bool stale) {
    app_state::TabState tab;
    tab.workspace = 1;
    tab.stale = stale;
    tab.pane_group = app_state::testing::single_pane_group(std::move(item));
    return tab;
}

struct ReopenTest : AppWindowTest {
    FakeChatInputs store;

    gui::TestWindow open_window() {
        auto w = open();
        with_window([&](AppWindow& a) { a.parts().reopen.set_chat_inputs(store.inputs()); });
        return w;
    }
    template <typename F>
    void with_window(F f) {
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            f(a);
            c.notify();
        });
    }
    void push(workbench::ClosedTab entry) {
        with_window([&](AppWindow& a) { a.workbench().push_closed_tab(std::move(entry)); });
    }
    // Reopens the newest entry and returns what the run printed.
    std::string reopen(gui::TestWindow& w) {
        ::testing::internal::CaptureStderr();
        with_window([](AppWindow& a) { a.parts().reopen.reopen_closed(); });
        w.run_until_parked();
        return ::testing::internal::GetCapturedStderr();
    }
    std::vector<std::string> notices() {
        std::vector<std::string> out;
        for (const auto& n : cx.read(*entity).notices().list())
            out.push_back(n.text);
        return out;
    }
};

// A closed tab's chats read their stored input back; the chat of a dormant tab that no open tab
// shows hands its held input to the store. A read that fails is said on standard error, flushes
// nothing and stops nothing.
TEST_F(ReopenTest, AClosedTabsChatsReadTheirInputBackAndADormantOneFlushesIt) {
    struct Case {
        const char* session;
        bool stale;
        bool fail_reads;
        std::vector<std::string> flushed;
        const char* printed;
    };
    auto w = open_window();
    uint32_t id = 40;
    for (const Case& c : std::vector<Case>{
             {"live", false, false, {}, ""},
             {"dormant", true, false, {"dormant"}, ""},
             {"unreadable", true, true, {}, "Recovering a closed chat: unreadable"},
         }) {
        store.loaded.clear();
        store.flushed.clear();
        store.fail_reads = c.fail_reads;
        push(workbench::closed::Tab{saved_tab(chat_in("/tmp/app", c.session), c.stale), 0, ++id});
        std::string printed = reopen(w);
        EXPECT_EQ(store.loaded, std::vector<std::string>{c.session});
        EXPECT_EQ(store.flushed, c.flushed) << c.session;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << c.session << ": " << printed;
        ASSERT_TRUE(wb().tab(id)) << c.session;
        EXPECT_EQ(wb().active_tab, id) << c.session;
    }
}

// A dormant closed tab whose chat is open elsewhere keeps its input: the open chat holds it.
TEST_F(ReopenTest, AChatOpenElsewhereIsFocusedThereAndFlushesNothing) {
    auto w = open_window();
    uint32_t open_tab = 0;
    with_window([&](AppWindow& a) {
        open_tab =
            a.workbench().insert_tab(1, workbench::testing::group_of(chat_in("/tmp/app", "s-1")),
                                     workbench::Preview::No, workbench::Placement::Bottom);
        a.workbench().insert_tab(1, workbench::testing::files_group(), workbench::Preview::No,
                                 workbench::Placement::Bottom);
    });
    push(workbench::closed::Tab{saved_tab(chat_in("/tmp/app", "s-1"), true), 0, 40});
    reopen(w);
    EXPECT_EQ(store.loaded, std::vector<std::string>{"s-1"});
    EXPECT_TRUE(store.flushed.empty());
    EXPECT_FALSE(wb().tab(40));
    EXPECT_EQ(wb().active_tab, open_tab);
}

// A closed chat pane whose input cannot be read still comes back, in a tab of its own when its
// tab is gone; the failure is said on standard error.
TEST_F(ReopenTest, AClosedChatPaneComesBackWhenItsInputCannotBeRead) {
    store.fail_reads = true;
    auto w = open_window();
    pane_group::ClosedPane pane;
    pane.content = chat_in("/tmp/app", std::nullopt);
    pane.directory = "/tmp/app";
    pane.tab = 77;
    pane.pane = 1;
    push(std::move(pane));
    std::string printed = reopen(w);
    EXPECT_EQ(store.loaded, std::vector<std::string>{"draft"});
    EXPECT_NE(printed.find("Recovering a closed chat pane: unreadable"), std::string::npos)
        << printed;
    ASSERT_EQ(wb().tabs.size(), 1u);
    EXPECT_EQ(wb().active_tab, wb().tabs[0].id);
}

// A tab that went to the closed chats reads its chats' input back before it is revived.
TEST_F(ReopenTest, ARevivedClosedChatReadsItsInputBack) {
    auto w = open_window();
    with_window([&](AppWindow& a) {
        auto& bench = a.workbench();
        bench.closed_chats.push_back(workbench::ClosedChat{
            "Chat",
            std::make_shared<app_state::TabState>(saved_tab(chat_in("/tmp/app", "s-9"), true)),
            51});
        bench.push_closed_tab(workbench::closed::Chat{51});
    });
    reopen(w);
    EXPECT_EQ(store.loaded, std::vector<std::string>{"s-9"});
    EXPECT_EQ(store.flushed, std::vector<std::string>{"s-9"});
    ASSERT_TRUE(wb().tab(51));
    EXPECT_TRUE(wb().closed_chats.empty());
}

// Opening a saved chat: an unreadable one opens nothing and says why; otherwise it goes to the
// workspace whose folder holds the chat's folder most closely (the later one on a tie), else to
// the active workspace.
TEST_F(ReopenTest, ASavedChatOpensInTheWorkspaceHoldingItsFolder) {
    [[maybe_unused]] auto w = open_window();
    uint32_t outer = 0, inner = 0, twin = 0;
    with_window([&](AppWindow& a) {
        auto& bench = a.workbench();
        outer = bench.create_workspace("/tmp/zephrin-reopen/a", 0, "A", std::nullopt);
        inner = bench.create_workspace("/tmp/zephrin-reopen/a/b", 0, "B", std::nullopt);
        twin = bench.create_workspace("/tmp/zephrin-reopen/a/b", 0, "B again", std::nullopt);
        bench.activate_workspace(outer);
    });
    store.fail_reads = true;
    with_window([](AppWindow& a) {
        a.parts().reopen.reopen_closed_chat(chat_in("/tmp/zephrin-reopen/a/b/c", std::nullopt));
    });
    EXPECT_TRUE(wb().tabs.empty());
    EXPECT_EQ(notices(), std::vector<std::string>{"Couldn’t recover the conversation: unreadable"});
    store.fail_reads = false;

    struct Case {
        const char* folder;
        uint32_t workspace;
    };
    for (const Case& c : std::vector<Case>{{"/tmp/zephrin-reopen/a/b/c", twin},
                                           {"/tmp/zephrin-reopen/a/bc", outer},
                                           {"/tmp/zephrin-reopen/a", outer},
                                           {"/elsewhere", outer}}) {
        with_window([&](AppWindow& a) {
            a.parts().reopen.reopen_closed_chat(chat_in(c.folder, std::nullopt));
        });
        const workbench::Tab* shown = wb().tab(wb().active_tab);
        ASSERT_TRUE(shown) << c.folder;
        EXPECT_EQ(shown->workspace, c.workspace) << c.folder;
    }
    (void)inner;
}

// A saved chat held by the closed chats is revived there rather than opened a second time.
TEST_F(ReopenTest, ASavedChatOfTheClosedChatsIsRevived) {
    auto w = open_window();
    with_window([&](AppWindow& a) {
        a.workbench().closed_chats.push_back(workbench::ClosedChat{
            "Chat",
            std::make_shared<app_state::TabState>(saved_tab(chat_in("/tmp/app", "s-5"), false)),
            61});
        a.parts().reopen.reopen_closed_chat(chat_in("/tmp/app", "s-5"));
    });
    w.run_until_parked();
    ASSERT_EQ(wb().tabs.size(), 1u);
    EXPECT_EQ(wb().active_tab, 61u);
    EXPECT_TRUE(wb().closed_chats.empty());
}

}  // namespace
}  // namespace zephrin::app
