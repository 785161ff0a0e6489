/*
 * Checks icons, labels and capitalising against fixed expected values. The icon cases use made-up
 * ids from levels(), so bars and colour can only come from the place in the list.
 */
#include "chat/models/reasoning.h"

#include <gtest/gtest.h>

namespace zephrin::chat::choosers {
namespace {

// Gives "l0", "l1" and so on, ids that carry no meaning of their own.
std::vector<std::string> levels(size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back("l" + std::to_string(i));
    return out;
}

TEST(ReasoningIcon, BarsAndColourFollowTheLevelsPlaceInTheList) {
    struct Case {
        size_t n;
        std::vector<std::pair<int, uint32_t>> expected;  // bars, colour per position
    };
    // The middle of three levels pins the rounding: 0.5 * 3 = 1.5 goes up to 2, which is icon 3.
    // Among five, places 2 and 3 (1.5 and 2.25) share icon 3 and differ only in colour.
    const Case cases[] = {
        {1, {{1, 0x9E9E9E}}},
        {2, {{1, 0x9E9E9E}, {4, 0xEABC6E}}},
        {3, {{1, 0x9E9E9E}, {3, 0x70ABDC}, {4, 0xEABC6E}}},
        {4, {{1, 0x9E9E9E}, {2, 0x6CBACD}, {3, 0xA19AD8}, {4, 0xEABC6E}}},
        {5, {{1, 0x9E9E9E}, {2, 0x6AC2C6}, {3, 0x70ABDC}, {3, 0xB992D6}, {4, 0xEABC6E}}},
    };
    for (const auto& c : cases) {
        auto list = levels(c.n);
        for (size_t i = 0; i < c.n; ++i) {
            ReasoningIcon icon = reasoning_effort_icon(list, list[i]);
            EXPECT_EQ(icon.path,
                      "icons/signal-bars-" + std::to_string(c.expected[i].first) + ".svg")
                << "n=" << c.n << " i=" << i;
            EXPECT_EQ(icon.color, std::optional<uint32_t>(c.expected[i].second))
                << std::hex << *icon.color;
        }
    }
}

// "xhigh" has its own label but is not in this list, so it counts as unknown.
TEST(ReasoningIcon, AnUnknownOrMissingLevelIsOneBarWithoutColour) {
    const ReasoningIcon plain{"icons/signal-bars-1.svg", std::nullopt};
    EXPECT_EQ(reasoning_effort_icon(levels(3), std::string("xhigh")), plain);
    EXPECT_EQ(reasoning_effort_icon(levels(3), std::nullopt), plain);
    EXPECT_EQ(reasoning_effort_icon({}, std::string("l0")), plain);
}

// "éclair" fails if only the first byte is upper-cased, since "é" takes two bytes in UTF-8.
TEST(ReasoningLabel, NamesLevels) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "Default"},           {std::string("xhigh"), "Extra high"},
        {std::string("high"), "High"},       {std::string(""), ""},
        {std::string("minimal"), "Minimal"}, {std::string("éclair"), "Éclair"},
    };
    for (const auto& [level, label] : cases)
        EXPECT_EQ(reasoning_effort_label(level), label);
}

// The rest keeps its own case, and a digit passes through unchanged.
TEST(CapitalizeFirst, UsesTheFullUpperCaseMappingAndKeepsTheRest) {
    EXPECT_EQ(capitalize_first(U'ß', "e"), "SSe");
    EXPECT_EQ(capitalize_first(U'é', "tÉ"), "ÉtÉ");
    EXPECT_EQ(capitalize_first(U'7', "abC"), "7abC");
    EXPECT_EQ(capitalize_first(U'h', "IGH"), "HIGH");
    EXPECT_EQ(capitalize_text(""), "");
}

}  // namespace
}  // namespace zephrin::chat::choosers
