/*
 * Pins how a boxed JSON value copies, moves, compares and starts out, then checks the same
 * behaviour through a chat's record of unknown keys.
 */
#include "agent/records/json_box.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "agent/records/chat_state.h"

namespace zephrin::agent {
namespace {

using Box = JsonBox<nlohmann::ordered_json>;

TEST(JsonBox, CopiesAreDeepAndCompareByValue) {
    Box a = nlohmann::ordered_json{{"k", 1}};
    Box b = a;
    EXPECT_EQ(a, b);
    b["k"] = 2;
    EXPECT_EQ(a->dump(), R"({"k":1})");
    EXPECT_FALSE(a == b);
    a = b;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, nlohmann::ordered_json::parse(R"({"k":2})"));
    // A value built from a box is the boxed value, not an array of its members.
    nlohmann::ordered_json plain(a);
    EXPECT_EQ(plain.dump(), R"({"k":2})");
}

TEST(JsonBox, AMovedFromBoxReadsAsNullAndTakesAValueAgain) {
    Box a = nlohmann::ordered_json{1, 2};
    Box b = std::move(a);
    EXPECT_EQ(b->dump(), "[1,2]");
    // The emptied box is first read through a const reference, so the null shows up without any
    // write. The later `a["x"]` turns that null into an object, as the library does for a null
    // value.
    const Box& moved = a;
    EXPECT_TRUE(moved->is_null());
    Box copy = moved;
    EXPECT_TRUE(copy->is_null());
    a["x"] = true;
    EXPECT_EQ(a->dump(), R"({"x":true})");
}

TEST(JsonBox, StartsAsNullOrAnEmptyObject) {
    EXPECT_TRUE(Box()->is_null());
    EXPECT_EQ(Box::object()->dump(), "{}");
    EXPECT_FALSE(Box() == Box::object());
}

TEST(JsonBox, AChatWithoutUnknownKeysKeepsAnEmptyObject) {
    ChatState a = ChatState::create("/d");
    EXPECT_EQ(a.extra->dump(), "{}");
    ChatState b = a.clone();
    // The write to the clone would show in `a` if both chats held one shared object.
    b.extra["later"] = 1;
    EXPECT_EQ(a.extra->dump(), "{}");
    EXPECT_EQ(a.recovery->extra->dump(), "{}");
}

}  // namespace
}  // namespace zephrin::agent
