#include "file_search/workers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace zephrin::file_search {
namespace {

// The pool follows the online processors up to four; an unknown count gives one thread.
TEST(FileSearchWorkers, ThreadCountFollowsTheProcessorsUpToFour) {
    EXPECT_EQ(worker_count_for(2), 2u);
    EXPECT_EQ(worker_count_for(16), 4u);
    EXPECT_EQ(worker_count_for(0), 1u);
    EXPECT_EQ(worker_count_for(-1), 1u);
    EXPECT_LE(start_file_search_workers().max_threads(), 4u);
    EXPECT_EQ(&start_file_search_workers(), &start_file_search_workers());
}

// Builds a pool in an address space too small for a thread's stack.
void build_without_room() {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t used = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
    // Room for the message, none for an 8 MiB stack.
    const rlimit limit{used + (2u << 20), used + (2u << 20)};
    ::setrlimit(RLIMIT_AS, &limit);
    (void)build_file_search_workers(2);
}

// A process that cannot start a thread stops with the reason rather than searching with no
// workers.
TEST(FileSearchWorkersDeathTest, APoolThatCannotStartStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(build_without_room(), "cannot start filesystem search workers");
}

TEST(FileSearchWorkers, ABuiltPoolRunsWork) {
    auto pool = build_file_search_workers(2);
    EXPECT_EQ(pool->thread_count(), 1u);
    pool->wait_until_idle();
}

}  // namespace
}  // namespace zephrin::file_search
