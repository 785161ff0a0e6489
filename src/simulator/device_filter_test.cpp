/*
 * Checks the picker's search text and matching against a fixed list of five devices, where
 * expected results are positions in that list. The cases cover word splitting, case folding and
 * substring matches.
 */
#include "simulator/device_filter.h"

#include <gtest/gtest.h>

namespace zephrin::simulator {
namespace {

// Positions matter: the cases below name devices by index, so a new entry belongs at the end, and
// queries such as the empty one then need its index too.
const std::vector<SimulatorDevice>& devices() {
    static const std::vector<SimulatorDevice> list = {
        {"1", "iPhone 15 Pro", "iOS 17.5", std::nullopt, true},
        {"2", "iPad Air", "iOS 17.5", std::nullopt, false},
        {"3", "iPhone SE", "iOS 16.4", std::nullopt, false},
        {"4", "Rebooted Test", "iOS 18.0", std::nullopt, false},
        {"5", "ΣΟΦΟΣ", "iOS 18.0", std::nullopt, false},
    };
    return list;
}

TEST(DeviceFilter, SearchText) {
    EXPECT_EQ(search_text(devices()[0]), "iPhone 15 Pro, iOS 17.5, Booted");
    EXPECT_EQ(search_text(devices()[1]), "iPad Air, iOS 17.5");
}

// Every word must occur, in any case and order, anywhere in "name, runtime[, Booted]".
TEST(DeviceFilter, Matches) {
    struct Case {
        std::string query;
        std::vector<size_t> want;
    };
    // "booted" finds index 0 by its state and index 3 inside "Rebooted". U+200B lacks the
    // White_Space property, so the last query is a single word.
    const Case cases[] = {
        {"", {0, 1, 2, 3, 4}},
        {" \t\n\u00A0\u3000 ", {0, 1, 2, 3, 4}},
        {"IPHONE", {0, 2}},
        {"17.5 iphone", {0}},
        {"iphone 17.5 iphone", {0}},
        {"booted", {0, 3}},
        {"BOOTED", {0, 3}},
        {",", {0, 1, 2, 3, 4}},
        {"air,", {1}},
        {"pro, ios", {0}},
        {"  se  ", {2}},
        {"watch", {}},
        {"ipad air, ios 17.5, booted", {}},
        {"ipad air, ios 17.5", {1}},
        {"ΣΟΦΟΣ", {4}},
        {"σοφο", {4}},
        {"a\u200Bb", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update_matches(devices(), c.query), c.want) << c.query;
    EXPECT_TRUE(update_matches({}, "").empty());
    EXPECT_TRUE(update_matches({}, "x").empty());
}

}  // namespace
}  // namespace zephrin::simulator
