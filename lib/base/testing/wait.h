#pragma once

// Waiting for work on a real thread (a child process, the kernel's file notices, a worker pool,
// a peer on a socket) in tests (header-only, for *_test.cpp files). Work on the test dispatcher
// never needs this: run_until_parked and advance_clock settle it at once.

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace zephrin::testing {

// Generous, so that a loaded machine is never the reason a test fails: a broken peer costs a
// slow failure, never a false one.
inline constexpr std::chrono::milliseconds kRealThreadDeadline = std::chrono::seconds(60);

// Checks `done` until it holds or `deadline` passed, calling `step` before each check (to run
// what the real thread posted to the test's loop, say) and pausing a few milliseconds between
// checks for the other thread. Returns whether `done` held.
template <typename Done, typename Step>
bool wait_until(Done&& done, Step&& step,
                std::chrono::milliseconds deadline = kRealThreadDeadline) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        step();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

template <typename Done>
bool wait_until(Done&& done, std::chrono::milliseconds deadline = kRealThreadDeadline) {
    return wait_until(
        done, [] {}, deadline);
}

// The calling thread's id in the kernel, for thread_asleep.
inline long this_thread_id() {
    return ::syscall(SYS_gettid);
}

// Whether thread `tid` of this process is asleep (blocked on a lock, a condition or a timed
// wait), so that a test can act only once a real thread is waiting for it.
inline bool thread_asleep(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end_of_name = line.rfind(')');
    return end_of_name != std::string::npos && end_of_name + 2 < line.size() &&
           line[end_of_name + 2] == 'S';
}

}  // namespace zephrin::testing
