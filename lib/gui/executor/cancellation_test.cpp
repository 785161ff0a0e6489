#include "gui/executor/cancellation.h"

#include <gtest/gtest.h>

#include <thread>

namespace gui {
namespace {

// Cancelling a token reaches its children and theirs; cancelling a child stops only it.
TEST(CancelToken, ParentsCancelChildrenButNotTheOtherWay) {
    CancelToken search;
    CancelToken walk = search.child();
    CancelToken deeper = walk.child();
    CancelToken sibling = search.child();
    walk.cancel();
    EXPECT_TRUE(walk.cancelled());
    EXPECT_TRUE(deeper.cancelled());
    EXPECT_FALSE(search.cancelled());
    EXPECT_FALSE(sibling.cancelled());
    search.cancel();
    EXPECT_TRUE(sibling.cancelled());
}

// A child made from a cancelled token starts cancelled; copies share one flag.
TEST(CancelToken, ChildrenOfACancelledTokenAreBornCancelled) {
    CancelToken token;
    CancelToken copy = token;
    copy.cancel();
    EXPECT_TRUE(token.cancelled());
    EXPECT_TRUE(token.child().cancelled());
    EXPECT_EQ(token, copy);
    EXPECT_FALSE(token == CancelToken());
}

// Cancellation from another thread is seen by a loop that checks the token.
TEST(CancelToken, AnyThreadMayCancel) {
    CancelToken token;
    CancelToken child = token.child();
    std::thread other([token] { token.cancel(); });
    other.join();
    EXPECT_TRUE(child.cancelled());
}

}  // namespace
}  // namespace gui
