#include "base/panic.h"

#include <gtest/gtest.h>

#include <thread>

namespace zephrin {
namespace {

TEST(PanicDeathTest, HookRunsThenTheProcessAborts) {
    EXPECT_DEATH(
        {
            auto previous = set_panic_hook([](const PanicInfo& info) {
                std::fprintf(stderr, "hook saw '%s' on '%s'\n", info.message.c_str(),
                             current_thread_name().c_str());
            });
            std::thread t([] {
                set_current_thread_name("zephrin-cleanup");
                panic("broken invariant");
            });
            t.join();
        },
        "hook saw 'broken invariant' on 'zephrin-cleanup'");
}

TEST(PanicDeathTest, CheckAndUncaughtExceptionsTakeThePanicPath) {
    EXPECT_DEATH(ZCHECK(1 + 1 == 3, "arithmetic is broken"),
                 "panicked at .*panic_test.cpp.*\n.*arithmetic is broken");
    EXPECT_DEATH(
        {
            route_terminate_to_panic();
            std::thread([] { throw std::runtime_error("lost"); }).join();
        },
        "uncaught exception: lost");
}

TEST(Panic, ThreadNames) {
    EXPECT_EQ(current_thread_name(), "main");
    std::string seen = "unset";
    std::thread([&] { seen = current_thread_name(); }).join();
    EXPECT_EQ(seen, "");
    std::thread([&] {
        set_current_thread_name("zephrin-activation");
        seen = current_thread_name();
    }).join();
    EXPECT_EQ(seen, "zephrin-activation");
}

}  // namespace
}  // namespace zephrin
