#include <gtest/gtest.h>

#include "base/testing/mapped.h"
#include "simulator/property_list.h"

namespace zephrin::sim_bridge {
namespace {

using zephrin::testing::maps_library;

// The library is mapped by the first list read, and the list reads through it.
TEST(PlistOnDemand, TheLibraryComesWithTheFirstRead) {
    const bool before = maps_library("libplist-2.0.so");
    auto list = PropertyList::parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>name</key><string>Phone</string></dict></plist>");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->root()["name"].text(), std::optional<std::string>("Phone"));
    if (!before) {
        EXPECT_TRUE(maps_library("libplist-2.0.so"));
    }
}

}  // namespace
}  // namespace zephrin::sim_bridge
