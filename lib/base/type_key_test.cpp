#include "base/type_key.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace zephrin {
namespace {

struct Plain {};
struct Derived : Plain {};
template <typename T>
struct Box {};
namespace other {
struct Plain {};
}  // namespace other

// Each distinct type has a key of its own; a map keyed by type keeps them apart.
TEST(TypeKey, DistinctTypesNeverShareAKey) {
    const std::vector<TypeKey> keys = {
        TypeKey::of<void>(),         TypeKey::of<int>(),          TypeKey::of<unsigned>(),
        TypeKey::of<int*>(),         TypeKey::of<Plain>(),        TypeKey::of<Derived>(),
        TypeKey::of<other::Plain>(), TypeKey::of<Box<int>>(),     TypeKey::of<Box<Plain>>(),
        TypeKey::of<std::string>(),  TypeKey::of<const Plain*>(),
    };
    std::unordered_map<TypeKey, size_t> index;
    for (size_t i = 0; i < keys.size(); ++i) {
        for (size_t j = 0; j < keys.size(); ++j)
            EXPECT_EQ(keys[i] == keys[j], i == j) << i << " vs " << j;
        index.emplace(keys[i], i);
    }
    ASSERT_EQ(index.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(index.at(keys[i]), i);
}

// A type keeps one key however it is named: top-level const and references name the type itself.
TEST(TypeKey, OneTypeHasOneKeyAndOneHash) {
    struct Case {
        TypeKey a;
        TypeKey b;
    };
    const Case cases[] = {
        {TypeKey::of<Plain>(), TypeKey::of<Plain>()},
        {TypeKey::of<Plain>(), TypeKey::of<const Plain>()},
        {TypeKey::of<Plain>(), TypeKey::of<Plain&>()},
        {TypeKey::of<Box<int>>(), TypeKey::of<const Box<int>&&>()},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.a == c.b);
        EXPECT_EQ(c.a.hash(), c.b.hash());
        EXPECT_EQ(std::hash<TypeKey>{}(c.a), std::hash<TypeKey>{}(c.b));
    }
}

// The key still gives the type's name for messages, as the compiler spells it.
TEST(TypeKey, GivesTheTypeBack) {
    EXPECT_EQ(TypeKey::of<int>().name(), "int");
    EXPECT_EQ(TypeKey::of<const Derived&>().name(), "zephrin::{anonymous}::Derived");
    EXPECT_EQ(TypeKey::of<Box<other::Plain>>().name(),
              "zephrin::{anonymous}::Box<zephrin::{anonymous}::other::Plain>");
    EXPECT_EQ(TypeKey::of<std::string>().name(), "std::__cxx11::basic_string<char>");
}

}  // namespace
}  // namespace zephrin
