// A chat pane inside the main window, against the scripted protocol agent: what the chat asks of
// its window (a file to open, the tab's title) reaches the window's tabs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/app_window.h"
#include "app/window_parts.h"
#include "app_state/test_support/sample_session.h"
#include "chat/view/chat_pane.h"
#include "chat/view/chat_view.h"
#include "chat_view_fixture.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"
#include "pane_group/pane_content.h"
#include "workbench/test_support/fixture.h"

namespace zephrin::chat {
namespace {

using app_state::AgentTitle;
using app_state::ManualTitle;
using Title = std::optional<app_state::TabTitle>;

struct ChatWindowTest : testing::ChatViewTest {
    workbench::testing::FakeRaw raw;
    app_state::AwakeClock clock{raw.source(), "chat-window"};
    std::optional<gui::Entity<app::AppWindow>> main;
    uint32_t chat_tab = 0;

    void SetUp() override {
        ChatViewTest::SetUp();
        app::register_window_key_bindings(cx.app());
        // The chat pane as the launch registers it; the view is kept so that the fixture's
        // helpers reach the chat (one chat pane per window here).
        pane_group::register_pane_content(
            cx.app(), app_state::PaneKind::Chat,
            {nullptr, [this](const app_state::PaneItemState& state, gui::Window& w, gui::App& app) {
                 view = ChatView::create(std::get<app_state::ChatState>(state), w, app);
                 return make_chat_pane(*view, app);
             }});
    }

    void release_host() override { main.reset(); }

    // The main window on a session of one workspace at the project folder whose one tab is a new
    // chat; returns once the chat is connected and has the keys.
    [[nodiscard]] bool open_window() {
        app_state::SessionState session = app_state::testing::minimal_session();
        session.workspaces[0].directory = work;
        session.tabs[0] = app_state::testing::tab_in(1, new_state());
        session.tabs[0].pane_group.directory = work;
        main = app::AppWindow::create(cx.app(), clock, std::move(session), dir / "home", nullptr);
        window = gui::TestWindow::open(cx, gui::root_view(*main), {1100, 740});
        window->run_until_parked();
        if (!view)
            return false;
        chat_tab = wb().tabs[0].id;
        if (!wait_until([&] { return ready(); }))
            return false;
        show_chat();
        return true;
    }
    const workbench::Workbench& wb() { return cx.read(*main).workbench(); }
    const workbench::Tab& tab() { return *wb().tab(chat_tab); }

    // Brings the chat's tab to the front and gives the chat the keys.
    void show_chat() {
        cx.update(*main, [&](app::AppWindow& a, gui::Context<app::AppWindow>& c) {
            a.activate_tab(chat_tab);
            c.notify();
        });
        window->run_until_parked();
        update([&](ChatView& v, gui::Context<ChatView>&) {
            v.focus_input(window->window(), cx.app());
        });
        window->run_until_parked();
    }

    // Sends `text` and waits until its reply has ended the turn.
    void send(const std::string& text) {
        const size_t before = transcript().size();
        type(text);
        key("enter");
        ASSERT_TRUE(wait_until([&] { return transcript().size() == before + 2 && idle(); }));
    }

    std::vector<std::string>& opened_urls() {
        return static_cast<gui::TestPlatform&>(*cx.app().global<gui::PlatformGlobal>().platform)
            .opened_urls;
    }
};

// A click on a link in agent text: a file link, absolute or relative to the chat's folder and with
// or without a line, opens the file in a document tab; web and mail addresses go to the desktop's
// opener; any other scheme starts nothing.
TEST_F(ChatWindowTest, ALinkClickedInTheTranscriptOpensWhatItsSchemeAllows) {
    std::filesystem::create_directories(work / "docs");
    std::ofstream(work / "docs" / "notes.md") << "# Notes\n";
    const auto notes = std::filesystem::canonical(work / "docs" / "notes.md");
    ASSERT_TRUE(open_window());
    struct Case {
        std::string target;
        std::optional<std::filesystem::path> document;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases = {
        {"file://" + notes.string(), notes, std::nullopt},
        {"file://" + notes.string() + ":12:3", notes, std::nullopt},
        {"docs/notes.md", notes, std::nullopt},
        {"https://example.com/guide", std::nullopt, "https://example.com/guide"},
        {"mailto:team@example.com", std::nullopt, "mailto:team@example.com"},
        {"vscode://run?cmd=rm", std::nullopt, std::nullopt},
        {"javascript:alert(1)", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        show_chat();
        const size_t tabs = wb().tabs.size();
        opened_urls().clear();
        send("[the notes of this project](" + c.target + ")");
        const std::string reply =
            "div#chat-text#" +
            std::to_string(chat().controller().conversation().entry_key(transcript().size() - 1));
        ASSERT_TRUE(wait_until_shown(reply, "echo: the notes of this project"));
        auto text = window->element_bounds(reply);
        ASSERT_TRUE(text);
        // The reply reads "echo: the notes of this project": the link starts after "echo: ".
        window->simulate_click({text->left() + 70, text->top() + text->size.height / 2});
        window->run_until_parked();
        if (c.document) {
            ASSERT_EQ(wb().tabs.size(), tabs + 1);
            EXPECT_NE(wb().active_tab, chat_tab);
            EXPECT_EQ(app::active_pane_path(*wb().tab(wb().active_tab)), c.document);
            // Closed, so that the next link to it opens a tab again.
            cx.update(*main, [&](app::AppWindow& a, gui::Context<app::AppWindow>& cc) {
                a.parts().saves.close_tab(a.workbench().active_tab);
                cc.notify();
            });
            window->run_until_parked();
        } else {
            EXPECT_EQ(wb().tabs.size(), tabs);
            EXPECT_EQ(wb().active_tab, chat_tab);
        }
        EXPECT_EQ(opened_urls(),
                  c.url ? std::vector<std::string>{*c.url} : std::vector<std::string>{});
    }

    // A path the agent names relative to its folder (a background command's output file, say)
    // opens from that folder, not from wherever the app runs.
    show_chat();
    update([](ChatView&, gui::Context<ChatView>& vcx) {
        vcx.emit(chat_view_event::OpenPath{"docs/notes.md"});
    });
    window->run_until_parked();
    EXPECT_EQ(app::active_pane_path(*wb().tab(wb().active_tab)), notes);
}

// The chat titles its tab with the chat's title as the agent reports it; "/new" withdraws it, so
// the tab shows the new chat's own title. A title the user gave the tab stays through both.
TEST_F(ChatWindowTest, TheTabFollowsTheChatsTitleUnlessTheUserNamedIt) {
    launcher->set_scenario("title");
    ASSERT_TRUE(open_window());
    EXPECT_EQ(tab().title, Title());
    EXPECT_EQ(wb().display_title(tab()), "New Chat");

    send("hello");
    ASSERT_TRUE(
        wait_until([&] { return chat().controller().state().title == "Fixing the build"; }));
    EXPECT_EQ(tab().title, Title(AgentTitle{1, "Fixing the build"}));
    EXPECT_EQ(wb().display_title(tab()), "Fixing the build");

    type("/new");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return transcript().empty() && ready(); }));
    EXPECT_EQ(tab().title, Title());
    EXPECT_EQ(wb().display_title(tab()), "New Chat");

    cx.update(*main, [&](app::AppWindow& a, gui::Context<app::AppWindow>&) {
        a.workbench().tab(chat_tab)->title = ManualTitle{"Mine"};
    });
    send("hello again");
    ASSERT_TRUE(
        wait_until([&] { return chat().controller().state().title == "Fixing the build"; }));
    EXPECT_EQ(tab().title, Title(ManualTitle{"Mine"}));
    type("/new");
    key("enter");
    ASSERT_TRUE(wait_until([&] { return transcript().empty() && ready(); }));
    EXPECT_EQ(tab().title, Title(ManualTitle{"Mine"}));
}

// Typing in the chat's composer counts as using its tab: the tab's idle deadline moves on with the
// awake clock, so a tab the user works in does not go dormant.
TEST_F(ChatWindowTest, TypingInTheComposerKeepsTheTabInUse) {
    ASSERT_TRUE(open_window());
    const app_state::AwakeTime before = tab().idle_deadline;
    raw.advance(600);
    type("still here");
    EXPECT_EQ(tab().idle_deadline, app_state::awake_add(before, {600, 0}));
}

}  // namespace
}  // namespace zephrin::chat
