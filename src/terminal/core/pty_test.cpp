#include "terminal/core/pty.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "base/testing/wait.h"

namespace zephrin::terminal_core {
namespace {

// A program on a terminal with the reader thread over it, recording what the thread reports.
struct Running {
    PtyChild child;
    std::unique_ptr<PtyLoop> loop;
    std::mutex mutex;
    std::string output;
    std::atomic<int> exits{0};

    explicit Running(const std::string& script) {
        auto spawned = spawn_on_pty(std::filesystem::temp_directory_path(),
                                    {"/bin/sh", "-c", script}, child_environment({}), {});
        EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().to_string());
        if (!spawned)
            return;
        child = std::move(*spawned);
        auto started = PtyLoop::start(child.master(), child.pidfd(),
                                      PtyLoop::Callbacks{[this](std::string_view bytes) {
                                                             std::lock_guard lock(mutex);
                                                             output += bytes;
                                                         },
                                                         [this] { ++exits; }});
        EXPECT_TRUE(started);
        if (started)
            loop = std::move(*started);
    }
    ~Running() {
        // The shell's group holds whatever it left running; its id stays reserved until reaped.
        if (child.pid() > 0)
            ::kill(-child.pid(), SIGKILL);
        if (loop)
            loop->shutdown();
        child.signal(SIGKILL);
        child.reap();
    }
    bool printed(const std::string& text) {
        std::lock_guard lock(mutex);
        return output.find(text) != std::string::npos;
    }
};

bool a_thread_is_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            return true;
    }
    return false;
}

// A shell that ends while a program it started still holds the terminal: its end is told once,
// and the terminal goes on working for that program (here, echoing what is typed).
TEST(PtyLoop, AShellsEndIsToldOnceWhileItsTerminalStaysInUse) {
    Running r("trap '' HUP; sleep 600 & echo started");
    ASSERT_TRUE(r.loop);
    EXPECT_TRUE(zephrin::testing::wait_until([] { return a_thread_is_named("PTY reader"); }));
    EXPECT_TRUE(zephrin::testing::wait_until([&] { return r.printed("started"); }));
    EXPECT_TRUE(zephrin::testing::wait_until([&] { return r.exits.load() > 0; }));
    r.loop->write("typed after the end");
    EXPECT_TRUE(zephrin::testing::wait_until([&] { return r.printed("typed after the end"); }));
    EXPECT_EQ(r.exits.load(), 1);
    EXPECT_FALSE(r.loop->finished());
}

// A program that lets go of its terminal while it keeps running closes it: the loop ends and
// says so, without waiting for the program.
TEST(PtyLoop, ATerminalNobodyHoldsEndsTheLoop) {
    Running r("exec </dev/null >/dev/null 2>&1; sleep 600");
    ASSERT_TRUE(r.loop);
    EXPECT_TRUE(zephrin::testing::wait_until([&] { return r.loop->finished(); }));
    EXPECT_TRUE(zephrin::testing::wait_until([&] { return r.exits.load() > 0; }));
    EXPECT_FALSE(r.child.has_exited());
}

}  // namespace
}  // namespace zephrin::terminal_core
