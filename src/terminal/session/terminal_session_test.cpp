#include "terminal/session/terminal_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>

#include "base/testing/env.h"
#include "base/testing/wait.h"

namespace zephrin::terminal_session {
namespace {

using namespace std::chrono_literals;

// Waits for a real child process to produce something; bounded so a broken child fails the test.
template <typename F>
bool eventually(F condition) {
    return zephrin::testing::wait_until(condition);
}

std::string screen_text(TerminalSession& s) {
    std::lock_guard lock(s.term()->mutex);
    return s.term()->term.text();
}

std::unique_ptr<TerminalSession> run_sh(const zephrin::testing::TempDir& dir,
                                        const std::string& script,
                                        std::vector<std::pair<std::string, std::string>> env = {},
                                        std::optional<TerminalRestore> restore = std::nullopt) {
    auto session = terminal_spawn(dir.path(), "/bin/sh", {"-c", script}, env, restore);
    EXPECT_TRUE(session) << (session ? "" : session.error().to_string());
    return session ? std::move(*session) : nullptr;
}

TEST(TerminalSession, LoginShellChoice) {
    EXPECT_EQ(login_shell_program("/usr/bin/fish", "/bin/bash"), "/usr/bin/fish");
    EXPECT_EQ(login_shell_program("", "/bin/bash"), "/bin/bash");
    EXPECT_EQ(login_shell_program(nullptr, "/bin/bash"), "/bin/bash");
    EXPECT_EQ(login_shell_program("/bin/\xff", "/bin/bash"), "/bin/bash");
    EXPECT_EQ(login_shell_program(nullptr, ""), "/bin/sh");
    EXPECT_EQ(login_shell_program(nullptr, nullptr), "/bin/sh");
}

TEST(TerminalSession, ADirectoryThatIsNoFolderStartsNothing) {
    zephrin::testing::TempDir dir("term");
    std::ofstream(dir / "file") << "x";
    for (auto path : {dir / "missing", dir / "file"}) {
        auto session = terminal_spawn_login_shell(path, std::nullopt);
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().to_string(), "Directory unavailable: " + path.string());
    }
}

TEST(TerminalSession, EnvironmentAndOutput) {
    zephrin::testing::TempDir dir("term");
    zephrin::testing::ScopedEnv kitty("KITTY_WINDOW_ID", "7");
    auto s = run_sh(dir,
                    "printf 'T=%s C=%s P=%s K=[%s] X=%s\\n' \"$TERM\" \"$COLORTERM\" "
                    "\"$TERM_PROGRAM\" \"$KITTY_WINDOW_ID\" \"$PWD\"; sleep 5",
                    {{"TERM", "dumb"}});
    ASSERT_TRUE(s);
    std::string expected = "T=dumb C=truecolor P=zephrin K=[] X=" + dir.path().string();
    EXPECT_TRUE(eventually([&] { return screen_text(*s).find(expected) != std::string::npos; }))
        << screen_text(*s);
    EXPECT_TRUE(s->is_running());
    auto cwd = s->shell_cwd();
    ASSERT_TRUE(cwd);
    EXPECT_EQ(*cwd, dir.path());
}

// Plain output wakes the view (which then paints it), like every other event of the terminal.
TEST(TerminalSession, OutputWakesTheView) {
    zephrin::testing::TempDir dir("term");
    auto s = run_sh(dir, "sleep 0.3; echo plain; sleep 5");
    ASSERT_TRUE(s);
    EXPECT_TRUE(eventually([&] { return screen_text(*s).find("plain") != std::string::npos; }));
    // Drop the wake-ups of the start, then look for the one of the output.
    bool woken = false;
    while (s->wakes().try_recv())
        woken = true;
    EXPECT_TRUE(woken);
    auto t = run_sh(dir, "echo ready; sleep 5");
    ASSERT_TRUE(t);
    // Once the shell's first line shows, the wake-ups of its start have been sent.
    EXPECT_TRUE(eventually([&] { return screen_text(*t).find("ready") != std::string::npos; }));
    while (t->wakes().try_recv()) {
    }
    t->write("x");  // the terminal echoes it
    EXPECT_TRUE(eventually([&] { return t->wakes().try_recv().has_value(); }));
}

TEST(TerminalSession, InputReachesTheShellAndExitIsSeen) {
    zephrin::testing::TempDir dir("term");
    auto s = run_sh(dir, "read line; echo \"got:$line\"");
    ASSERT_TRUE(s);
    s->write("hello\r");
    EXPECT_TRUE(eventually([&] { return screen_text(*s).find("got:hello") != std::string::npos; }));
    EXPECT_TRUE(eventually([&] { return !s->is_running(); }));
    // Writes after the end are dropped without an error; the directory can't be asked.
    s->write("ignored\r");
    EXPECT_EQ(s->shell_cwd().error().to_string(), "The shell has exited");
    EXPECT_TRUE(s->wakes().try_recv());
}

// A shell that ends while a program it started in the background still holds the terminal has
// ended all the same: the pane says so at once, not when that program is done.
TEST(TerminalSession, AShellThatEndsIsSeenWhileItsBackgroundProgramRuns) {
    zephrin::testing::TempDir dir("term");
    // The program ignores the hangup the shell's end sends, as programs started with nohup do.
    auto s = run_sh(dir, "trap '' HUP; sleep 600 & echo started");
    ASSERT_TRUE(s);
    EXPECT_TRUE(eventually([&] { return screen_text(*s).find("started") != std::string::npos; }));
    EXPECT_TRUE(eventually([&] { return !s->is_running(); }));
    EXPECT_TRUE(s->wakes().try_recv());
}

TEST(TerminalSession, TitlesAreCutAndOnlyTheNewestIsKept) {
    zephrin::testing::TempDir dir("term");
    std::string long_title(300, 'x');
    auto s = run_sh(dir, "printf '\\033]0;one\\007\\033]0;two\\007\\033]0;" + long_title +
                             "\\007done'; sleep 5");
    ASSERT_TRUE(s);
    EXPECT_TRUE(eventually([&] { return screen_text(*s).find("done") != std::string::npos; }));
    auto title = s->titles().try_recv();
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, std::string(256, 'x'));
    EXPECT_FALSE(s->titles().try_recv());
    std::vector<std::string> from_events;
    while (auto e = s->events().try_recv())
        if (auto* t = std::get_if<TitleSet>(&*e))
            from_events.push_back(t->title);
    EXPECT_EQ(from_events, (std::vector<std::string>{"one", "two", std::string(256, 'x')}));
}

TEST(TerminalSession, RestoredScreenIsPlainTextAboveTheNewPrompt) {
    zephrin::testing::TempDir dir("term");
    TerminalRestore restore{"old \x1b[31mred\n\nlast line\n\n\n  \n", 50, 10};
    auto s = run_sh(dir, "printf 'PROMPT'; sleep 5", {}, restore);
    ASSERT_TRUE(s);
    EXPECT_TRUE(eventually([&] { return screen_text(*s).find("PROMPT") != std::string::npos; }));
    std::lock_guard lock(s->term()->mutex);
    const auto& term = s->term()->term;
    EXPECT_EQ(term.columns(), 50);
    EXPECT_EQ(term.lines(), 10);
    EXPECT_EQ(terminal_core::line_text(term.screen_line(0)), "old [31mred");
    EXPECT_EQ(terminal_core::line_text(term.screen_line(2)), "last line");
    EXPECT_EQ(terminal_core::line_text(term.screen_line(3)), "PROMPT");
}

TEST(TerminalSession, DroppingTheSessionEndsEveryProcessOfIt) {
    zephrin::testing::TempDir dir("term");
    auto s = run_sh(dir, "sleep 300 & echo started; trap '' HUP TERM; sleep 300");
    ASSERT_TRUE(s);
    EXPECT_TRUE(eventually([&] { return screen_text(*s).find("started") != std::string::npos; }));
    pid_t sid = s->shell_pid();
    EXPECT_TRUE(eventually([&] {
        auto m = terminal_title::session_processes(sid);
        return m && m->size() >= 3;
    }));
    EXPECT_TRUE(s->has_running_process());
    s.reset();
    // Killed processes vanish as soon as the kernel has delivered the signal.
    EXPECT_TRUE(eventually([&] {
        auto left = terminal_title::session_processes(sid);
        return left && left->empty();
    })) << "processes of the session outlived it";
}

}  // namespace
}  // namespace zephrin::terminal_session
