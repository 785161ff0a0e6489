/*
 * Checks that a store set returns the same object for a type on each get, keeps two types of equal
 * layout apart and shares nothing with another set.
 */
#include "agent/agent_stores.h"

#include <gtest/gtest.h>

namespace zephrin::agent {
namespace {

struct Counter {
    int value = 0;
};

struct Other {
    int value = 0;
};

TEST(AgentStores, EachSetKeepsItsOwnStateOneOfEachKind) {
    AgentStores first, second;
    first.get<Counter>().value = 2;
    first.get<Other>().value = 5;
    EXPECT_EQ(&first.get<Counter>(), &first.get<Counter>());
    EXPECT_EQ(first.get<Counter>().value, 2);
    EXPECT_EQ(first.get<Other>().value, 5);
    EXPECT_EQ(second.get<Counter>().value, 0);
}

}  // namespace
}  // namespace zephrin::agent
