#include "file_search/workers.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zephrin::file_search
