#include "agent/process_stores.h"

#include <gtest/gtest.h>

#include <optional>

namespace zephrin::agent {
namespace {

struct Counter {
    int value = 0;
};

TEST(ProcessStores, EachSetKeepsItsOwnStateAndUninstallingInAnyOrderLeavesNoStaleSet) {
    auto fallback = process_stores();
    auto first = std::make_shared<ProcessStores>();
    auto second = std::make_shared<ProcessStores>();
    std::optional<InstalledStores> install_first(first), install_second(second);
    process_stores()->get<Counter>().value = 2;
    EXPECT_EQ(second->get<Counter>().value, 2);
    EXPECT_EQ(first->get<Counter>().value, 0);

    // The first context ends before the second: the second stays in force, and once it ends too
    // the default set serves again rather than either of the ended ones.
    install_first.reset();
    EXPECT_EQ(process_stores(), second);
    install_second.reset();
    EXPECT_EQ(process_stores(), fallback);
}

}  // namespace
}  // namespace zephrin::agent
