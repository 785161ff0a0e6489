#include "startup/termination.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

namespace zephrin::startup {
namespace {

bool readable(const TerminationSignal& signal) {
    pollfd p{signal.fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// SIGTERM makes the descriptor readable for the main loop; the first one is taken once, however
// many came, and later ones are read away without starting a second quit.
TEST(TerminationSignal, TheFirstSigtermIsTakenOnce) {
    TerminationSignal signal = install_termination_handler();
    EXPECT_FALSE(readable(signal));
    EXPECT_FALSE(signal.take());

    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(readable(signal));
    EXPECT_TRUE(signal.take());
    EXPECT_FALSE(readable(signal));
    EXPECT_FALSE(signal.take());

    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(readable(signal));
    EXPECT_FALSE(signal.take());
    EXPECT_FALSE(readable(signal));
    ::signal(SIGTERM, SIG_DFL);
}

}  // namespace
}  // namespace zephrin::startup
