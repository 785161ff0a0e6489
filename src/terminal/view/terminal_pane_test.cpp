#include "terminal/view/terminal_pane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "gui/element/div.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "pane_group/pane_group.h"
#include "terminal/archive/terminal_archive.h"
#include "terminal/view/terminal_archiving.h"

namespace zephrin::terminal_view {
namespace {

using namespace std::chrono_literals;

TEST(TerminalPaneTitle, TheAgentNamesThePane) {
    EXPECT_EQ(terminal_title(std::nullopt), "Terminal");
    EXPECT_EQ(terminal_title(terminal_title::AgentHarness::Codex), "Codex");
    EXPECT_EQ(terminal_title(terminal_title::AgentHarness::Claude), "Claude Code");
    EXPECT_EQ(terminal_title(terminal_title::AgentHarness::Pi), "Pi");
}

// Without independent zoom every terminal takes 13/16 of the window's size; with it, its own.
TEST(TerminalPaneFont, FollowsTheWindowUnlessIndependent) {
    struct Case {
        float saved, base;
        bool independent;
        float size;
    };
    const Case cases[] = {
        {20, 16, false, 13}, {20, 40, false, 32.5f}, {20, 8, false, 8},
        {20, 16, true, 20},  {50, 16, true, 40},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(terminal_font_size(c.saved, c.base, c.independent), c.size)
            << c.saved << " " << c.base << " " << c.independent;
}

class TerminalPaneTest : public ::testing::Test {
protected:
    gui::TestWindow open() {
        return gui::TestWindow::open(cx_,
                                     [this](gui::Window& w, gui::App&) -> gui::AnyElement {
                                         return pane_ ? pane_->render(w)
                                                      : gui::AnyElement(gui::div());
                                     },
                                     {640, 400});
    }

    std::string text() {
        auto* s = cx_.read(pane_->view()).session();
        if (!s)
            return {};
        std::lock_guard lock(s->term()->mutex);
        return s->term()->term.text();
    }

    // The shell and the archive reads are real work (the shell's process, the session's reader
    // thread, the background pool): pump until `done` holds.
    template <typename F>
    bool wait(gui::TestWindow& window, F done) {
        return zephrin::testing::wait_until(done, [&] {
            cx_.advance_clock(20ms);
            window.run_until_parked();
        });
    }

    void install_archive() {
        auto store = terminal_archive::Store::open(dir_ / "terminals.sqlite3");
        ASSERT_TRUE(store);
        service_ = std::make_shared<terminal_archive::ArchiveService>(std::move(*store));
        cx_.app().set_global(terminal_archive::ArchiveGlobal{service_});
    }

    zephrin::testing::TempDir dir_{"terminal-pane"};
    gui::TestAppContext cx_;
    std::shared_ptr<TerminalPane> pane_;
    std::shared_ptr<terminal_archive::ArchiveService> service_;
};

// The saved record carries the directory the shell is in now.
TEST_F(TerminalPaneTest, SavedStateFollowsTheShellsDirectory) {
    // The pane starts the user's login shell; a slow profile (a version manager's hooks) would
    // outlast any deadline, so the shell here is a plain one with an empty home.
    zephrin::testing::ScopedEnv shell{"SHELL", "/bin/sh"};
    zephrin::testing::ScopedEnv home{"HOME", dir_.path().string()};
    auto window = open();
    std::filesystem::create_directory(dir_ / "sub");
    pane_ = TerminalPane::make({dir_.path(), 13, std::nullopt}, window.window(), cx_.app());
    window.window().refresh();
    window.run_until_parked();
    pane_->focus(window.window());
    // Keys typed before the shell is up are echoed ahead of its prompt, so the output may share
    // a line with the prompt: the command spells the word apart, and only its output joins it.
    window.simulate_input("cd sub && echo mov''ed\n");
    ASSERT_TRUE(wait(window, [&] { return text().find("moved") != std::string::npos; })) << text();
    auto saved = std::get<app_state::TerminalState>(pane_->saved_state());
    EXPECT_EQ(saved.directory, dir_ / "sub");
    EXPECT_FALSE(saved.archive);
    EXPECT_EQ(pane_->title(), "Terminal");
    EXPECT_TRUE(pane_->live());
    pane_->close();
    EXPECT_FALSE(cx_.read(pane_->view()).has_session());
}

// A record kept under an archive comes back with its text above a fresh shell; the row goes.
TEST_F(TerminalPaneTest, RestoresFromTheArchive) {
    install_archive();
    auto id = service_->with_store(
        [](terminal_archive::Store& s) { return s.store(80, 24, "archived line\n\n\n"); });
    ASSERT_TRUE(id);
    auto window = open();
    pane_ = TerminalPane::make({dir_.path(), 13, *id}, window.window(), cx_.app());
    ASSERT_TRUE(wait(window, [&] { return cx_.read(pane_->view()).has_session(); }));
    EXPECT_EQ(text().rfind("archived line", 0), 0u) << text();
    EXPECT_FALSE(cx_.read(pane_->view()).archive());
    EXPECT_FALSE(std::get<app_state::TerminalState>(pane_->saved_state()).archive);
    ASSERT_TRUE(wait(window, [&] {
        return !service_->with_store([&](terminal_archive::Store& s) { return s.read(*id).ok(); });
    }));
}

// An idle terminal of a dormant tab goes to the archive with its whole text and the shell's
// directory, and its shell ends; the pane rebuilt from the row shows that text again. A terminal
// running anything besides its shell stays live.
TEST_F(TerminalPaneTest, AnIdleTerminalIsArchivedAndComesBack) {
    install_archive();
    std::filesystem::create_directory(dir_ / "sub");
    auto window = open();
    // Plain shells: a login shell's profile may run helpers at any prompt.
    auto shell = [&](const std::string& script) {
        auto session =
            terminal_session::terminal_spawn(dir_.path(), "/bin/sh", {"-c", script}, {}, {});
        EXPECT_TRUE(session);
        return std::make_shared<TerminalPane>(
            cx_.app(), TerminalView::with_session(window.window(), cx_.app(), dir_.path(),
                                                  std::move(*session)));
    };
    auto busy = shell("sleep 60 & wait");
    pane_ = shell("cd sub && echo kept-line && exec /bin/sh");
    pane_group::PaneItem busy_item(app_state::TerminalState{dir_.path(), 13, std::nullopt}, busy);
    pane_group::PaneItem item(app_state::TerminalState{dir_.path(), 13, std::nullopt}, pane_);
    window.window().refresh();
    ASSERT_TRUE(wait(window, [&] { return text().find("kept-line") != std::string::npos; }))
        << text();
    const auto* busy_shell = cx_.read(busy->view()).session();
    ASSERT_TRUE(wait(window, [&] { return busy_shell->has_running_process(); }));

    EXPECT_FALSE(snapshot_for_archive(busy_item, 1, 2, cx_.app()));
    auto snapshot = snapshot_for_archive(item, 1, 1, cx_.app());
    ASSERT_TRUE(snapshot);
    auto outcome = store_snapshots(*service_, {*snapshot});
    ASSERT_EQ(outcome.archived.size(), 1u);
    auto [tab, pane, row] = outcome.archived.front();
    auto stored =
        service_->with_store([row = row](terminal_archive::Store& s) { return s.read(row); });
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->output.find("kept-line"), std::string::npos) << stored->output;
    EXPECT_EQ(std::make_pair(tab, pane), std::make_pair(1u, 1u));
    EXPECT_EQ(outcome.rows, std::set<int64_t>{row});

    item.set_archived(row);
    EXPECT_FALSE(cx_.read(pane_->view()).has_session());
    auto saved = std::get<app_state::TerminalState>(item.saved_state());
    EXPECT_EQ(saved.archive, row);
    EXPECT_EQ(saved.directory, dir_ / "sub");
    EXPECT_FALSE(snapshot_for_archive(item, 1, 1, cx_.app())) << "archived once";

    pane_ = TerminalPane::make(saved, window.window(), cx_.app());
    ASSERT_TRUE(wait(window, [&] { return cx_.read(pane_->view()).has_session(); }));
    EXPECT_NE(text().find("kept-line"), std::string::npos) << text();
    busy_item.close();
}

// A failed restore says why and keeps the archive id, so a later attempt can try again.
TEST_F(TerminalPaneTest, AFailedRestoreKeepsTheArchive) {
    struct Case {
        const char* why;
        bool store;
        const char* message;
    };
    const Case cases[] = {
        {"no archive store", false,
         "Could not restore terminal: Terminal archives are unavailable"},
        {"a missing row", true, "Could not restore terminal: Invalid terminal archive"},
    };
    for (const auto& c : cases) {
        if (c.store)
            install_archive();
        auto window = open();
        pane_ = TerminalPane::make({dir_.path(), 13, 77}, window.window(), cx_.app());
        ASSERT_TRUE(wait(window, [&] { return cx_.read(pane_->view()).error().has_value(); }))
            << c.why;
        EXPECT_EQ(*cx_.read(pane_->view()).error(), c.message) << c.why;
        EXPECT_EQ(std::get<app_state::TerminalState>(pane_->saved_state()).archive, 77) << c.why;
        EXPECT_FALSE(cx_.read(pane_->view()).has_session()) << c.why;
    }
}

// The window hears when the shell ends (the pane then closes) and when an agent in it starts
// or stops working; the agent names the pane, and its session title is announced once.
TEST_F(TerminalPaneTest, TellsTheWindowAboutTheShellAndItsAgent) {
    // A copy of the shell named like an agent's executable passes for the agent.
    std::filesystem::create_directory(dir_ / "bin");
    std::filesystem::copy_file("/bin/sh", dir_ / "bin" / "claude");
    std::vector<pane_group::PaneSignal> signals;
    pane_group::set_pane_signal_sink(cx_.app(), [&](const pane_group::PaneContent& content,
                                                    const pane_group::PaneSignal& s, gui::App&) {
        EXPECT_EQ(&content, pane_.get());
        signals.push_back(s);
    });
    auto window = open();
    std::string agent = (dir_ / "bin" / "claude").string();
    // Titles come after the foreground check's half-second cache has seen the agent.
    std::string script =
        "sleep 1; printf '\033]0;\342\234\263 Fix the login form\007'; sleep 1; "
        "printf '\033]0;\342\240\231 Fixing\007'; sleep 1; "
        "printf '\033]0;\342\234\263 Other title\007'; read x";
    auto session = terminal_session::terminal_spawn(
        dir_.path(), "/bin/sh", {"-c", "exec " + agent + " -c \"" + script + "\""}, {}, {});
    ASSERT_TRUE(session);
    std::vector<std::string> titles;
    auto view =
        TerminalView::with_session(window.window(), cx_.app(), dir_.path(), std::move(*session));
    auto sub = cx_.app().subscribe<AgentSessionTitle>(
        view, [&](const gui::Entity<TerminalView>&, const AgentSessionTitle& e, gui::App&) {
            titles.push_back(e.title);
        });
    pane_ = std::make_shared<TerminalPane>(cx_.app(), view);
    window.window().refresh();
    auto working = [&](bool w) {
        return std::any_of(signals.begin(), signals.end(), [&](const auto& s) {
            auto* a = std::get_if<pane_group::pane_signal::AgentWorking>(&s);
            return a && a->working == w;
        });
    };
    ASSERT_TRUE(wait(window, [&] { return working(true); })) << text();
    EXPECT_EQ(pane_->title(), "Claude Code");
    EXPECT_EQ(cx_.read(view).agent_activity(), AgentActivity::Working);
    ASSERT_TRUE(wait(window, [&] { return working(false); })) << text();
    EXPECT_EQ(cx_.read(view).agent_activity(), AgentActivity::Finished);
    EXPECT_EQ(titles, std::vector<std::string>{"Fix the login form"});
    // The pane passes the session title on, once, for the tab's name.
    std::vector<std::optional<std::string>> tab_titles;
    for (const auto& s : signals)
        if (auto* t = std::get_if<pane_group::pane_signal::AgentTitle>(&s))
            tab_titles.push_back(t->title);
    EXPECT_EQ(tab_titles, std::vector<std::optional<std::string>>{"Fix the login form"});

    pane_->focus(window.window());
    auto activity = [&] {
        return std::count_if(signals.begin(), signals.end(), [](const auto& s) {
            return std::holds_alternative<pane_group::pane_signal::Activity>(s);
        });
    };
    EXPECT_EQ(activity(), 0);
    window.simulate_input("\n");
    // What the user types is work in the pane's tab.
    EXPECT_EQ(activity(), 1);
    ASSERT_TRUE(wait(window, [&] {
        return std::any_of(signals.begin(), signals.end(), [](const auto& s) {
            return std::holds_alternative<pane_group::pane_signal::Exited>(s);
        });
    }));
    ASSERT_TRUE(wait(window, [&] { return !cx_.read(view).agent(); }));
    EXPECT_EQ(cx_.read(view).agent_activity(), AgentActivity::None);
    EXPECT_EQ(pane_->title(), "Terminal");
}

}  // namespace
}  // namespace zephrin::terminal_view

namespace zephrin::terminal_view {
namespace {

// A command runs as /bin/sh's quoted positional parameters: spaces and shell characters in the
// program or its arguments are never read as shell text. A failure waits for Return.
TEST(TerminalCommand, RunsUnchangedAndReportsAFailure) {
    zephrin::testing::TempDir dir{"terminal-command"};
    const std::string program = (dir / "my tool;$(x)").string();
    {
        std::FILE* f = std::fopen(program.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("#!/bin/sh\necho \"ran:$1\"; exit \"$2\"\n", f);
        std::fclose(f);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    struct Case {
        const char* why;
        std::string status;
        const char* shows;
        bool waits;
    };
    const Case cases[] = {
        {"success ends at once", "0", "ran:a b|c", false},
        {"failure shows its status and waits for Return", "1",
         "[Exited with status 1. Press Return to close.]", true},
    };
    for (const auto& c : cases) {
        auto session = terminal_session::terminal_spawn(
            dir.path(), "/bin/sh", command_arguments(program, {"a b|c", c.status}), {}, {});
        ASSERT_TRUE(session) << c.why;
        auto& s = **session;
        auto text = [&] {
            std::lock_guard lock(s.term()->mutex);
            return s.term()->term.text();
        };
        // The shell runs as a process of its own, read by the session's reader thread.
        (void)zephrin::testing::wait_until([&] {
            return text().find(c.shows) != std::string::npos && (c.waits || !s.is_running());
        });
        EXPECT_NE(text().find(c.shows), std::string::npos) << c.why << ": " << text();
        EXPECT_NE(text().find("ran:a b|c"), std::string::npos) << c.why << ": " << text();
        EXPECT_EQ(s.is_running(), c.waits) << c.why;
        if (c.waits) {
            s.write("\r");
            (void)zephrin::testing::wait_until([&] { return !s.is_running(); });
            EXPECT_FALSE(s.is_running()) << c.why;
        }
    }
}

// A chat's command opens in a new pane to its right, which becomes active; the pane stays open
// when the command ends and the exit goes to the command's handler instead.
TEST_F(TerminalPaneTest, RunsAChatsCommandBesideIt) {
    auto window = open();
    std::vector<pane_group::PaneSignal> signals;
    pane_group::set_pane_signal_sink(
        cx_.app(), [&](const pane_group::PaneContent&, const pane_group::PaneSignal& s, gui::App&) {
            signals.push_back(s);
        });
    auto group = pane_group::PaneGroup::new_single(
        dir_.path(), app_state::PaneItemState{app_state::ChatState::create(dir_.path())});
    const uint32_t chat = group.active_pane();
    int exits = 0;
    CommandRun run{
        "/bin/sh", {"-c", "echo from the fix; exit 3"}, {{"TERM", "dumb"}}, [&](gui::App&) {
            ++exits;
        }};
    const uint32_t created = run_command_beside(group, chat, run, 13, window.window(), cx_.app());
    ASSERT_NE(created, 0u);
    EXPECT_EQ(group.active_pane(), created);
    const auto& split = std::get<app_state::SplitNode>(group.layout().root->node);
    EXPECT_EQ(split.axis, app_state::Axis::Vertical);  // side by side
    EXPECT_EQ(std::get<app_state::PaneNode>(split.first->node).id, chat);
    EXPECT_EQ(std::get<app_state::PaneNode>(split.second->node).id, created);

    pane_ = pane_group::view_of<TerminalPane>(group.item(created)->live());
    ASSERT_TRUE(pane_);
    EXPECT_TRUE(window.window().is_focused(cx_.read(pane_->view()).focus_handle()));
    window.window().refresh();
    ASSERT_TRUE(wait(window, [&] {
        return text().find("[Exited with status 3. Press Return to close.]") != std::string::npos;
    })) << text();
    EXPECT_NE(text().find("from the fix"), std::string::npos) << text();
    EXPECT_EQ(exits, 0);
    window.simulate_input("\n");
    ASSERT_TRUE(wait(window, [&] { return exits > 0; })) << text();
    EXPECT_TRUE(std::none_of(signals.begin(), signals.end(), [](const auto& s) {
        return std::holds_alternative<pane_group::pane_signal::Exited>(s);
    }));
    EXPECT_EQ(group.pane_count(), 2u);
}

// Asked from a pane that holds no chat, or with no room for another pane, nothing opens and no
// process starts.
TEST_F(TerminalPaneTest, RunsNoCommandWithoutAChatOrRoom) {
    auto window = open();
    int exits = 0;
    CommandRun run{"/bin/sh", {"-c", "exit 0"}, {}, [&](gui::App&) { ++exits; }};

    auto terminal = pane_group::PaneGroup::new_single(
        dir_.path(),
        app_state::PaneItemState{app_state::TerminalState{dir_.path(), 13, std::nullopt}});
    EXPECT_EQ(
        run_command_beside(terminal, terminal.active_pane(), run, 13, window.window(), cx_.app()),
        0u);
    EXPECT_EQ(run_command_beside(terminal, 99, run, 13, window.window(), cx_.app()), 0u);
    EXPECT_EQ(terminal.pane_count(), 1u);

    auto full = pane_group::PaneGroup::new_single(
        dir_.path(), app_state::PaneItemState{app_state::ChatState::create(dir_.path())});
    const uint32_t chat = full.active_pane();
    while (full.pane_count() < layout::kMaxPanes) {
        full.activate_pane(chat);
        ASSERT_NE(
            full.split(layout::PaneSide::Down, app_state::PaneItemState{app_state::TerminalState{
                                                   dir_.path(), 13, std::nullopt}}),
            0u);
    }
    EXPECT_EQ(run_command_beside(full, chat, run, 13, window.window(), cx_.app()), 0u);
    EXPECT_EQ(full.pane_count(), layout::kMaxPanes);
    for (const auto& [id, item] : full.panes())
        EXPECT_FALSE(item.live()) << id;
}

}  // namespace
}  // namespace zephrin::terminal_view
