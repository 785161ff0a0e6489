#include "startup/allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <thread>
#include <vector>

namespace zephrin::startup {
namespace {

// A sanitizer's runtime brings its own allocator in place of the C library's, and its blocks
// carry none of the C library's bookkeeping.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(hwaddress_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

// Whether the allocator took `block` from an arena other than the main thread's: glibc marks
// such a chunk in the size word before it.
bool outside_main_arena(void* block) {
    constexpr size_t kNonMainArena = 0x4;
    // The word is the allocator's, written where the compiler cannot see it.
    const size_t* size_word = static_cast<size_t*>(block) - 1;
    asm volatile("" : "+r"(size_word));
    return (*size_word & kNonMainArena) != 0;
}

// How many of `count` threads, alive at once and each allocating, were given the main thread's
// arena.
int workers_in_main_arena(int count) {
    std::atomic<int> in_main{0};
    std::barrier all_allocated(count);
    std::vector<std::thread> workers;
    for (int i = 0; i < count; ++i) {
        workers.emplace_back([&] {
            void* block = std::malloc(4096);
            if (!outside_main_arena(block))
                in_main.fetch_add(1);
            // Every worker keeps its arena until all have one, as a busy application's do.
            all_allocated.arrive_and_wait();
            std::free(block);
        });
    }
    for (auto& w : workers)
        w.join();
    return in_main.load();
}

// A worker never allocates in the main thread's arena: with more threads alive than the old cap
// of two arenas, each is given one of its own. In a process of its own, where no thread has
// started before the allocator is set up, as in the application.
TEST(AllocatorDeathTest, NoWorkerSharesTheMainThreadsArena) {
    if (kOwnAllocator)
        GTEST_SKIP() << "a sanitizer's allocator replaces the C library's, which has the arenas";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            configure_allocator();
            std::exit(workers_in_main_arena(24) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The cap stays above the threads the application runs, whatever the machine.
TEST(Allocator, TheCapExceedsTheThreadsTheApplicationRuns) {
    EXPECT_GE(arena_cap(), 64);
    EXPECT_GE(arena_cap(), 8 * static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace zephrin::startup
