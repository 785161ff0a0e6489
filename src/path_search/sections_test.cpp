#include "path_search/sections.h"

#include <gtest/gtest.h>

namespace zephrin::path_search {
namespace {

// The pinned typed folder stands alone untitled, the recent folders follow under "Recent", the
// rest under "Workspaces" or the listed folder's display form, untitled when nothing recent
// follows a pinned row; empty sections are left out.
TEST(PathSections, RecentThenWorkspacesOrTheListedFolder) {
    struct Case {
        const char* name;
        std::size_t rows;
        bool pinned;
        std::size_t recent;
        bool workspaces;
        std::vector<PathSection> expected;
    };
    const Case cases[] = {
        {"file search in one folder", 4, false, 0, false, {{"~/proj", 0, 4}}},
        {"file search over the workspaces", 4, false, 0, true, {{"Workspaces", 0, 4}}},
        {"folder picker with recent folders",
         6,
         true,
         2,
         false,
         {{"", 0, 1}, {"Recent", 1, 2}, {"~/proj", 3, 3}}},
        {"pinned row and nothing recent", 3, true, 0, false, {{"", 0, 1}, {"", 1, 2}}},
        {"recent folders without a pinned row",
         3,
         false,
         2,
         false,
         {{"Recent", 0, 2}, {"~/proj", 2, 1}}},
        {"fewer rows than recent ones", 2, true, 5, false, {{"", 0, 1}, {"Recent", 1, 1}}},
        {"no rows", 0, true, 2, true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_sections(c.rows, c.pinned, c.recent, c.workspaces, "~/proj"), c.expected)
            << c.name;
}

TEST(PathSections, AFlatRowFindsItsSectionAndPlace) {
    const auto sections = path_sections(6, true, 2, false, "~/proj");
    struct Case {
        std::size_t index;
        std::optional<std::pair<std::size_t, std::size_t>> at;
    };
    for (const Case c : {Case{0, {{0, 0}}}, Case{1, {{1, 0}}}, Case{2, {{1, 1}}}, Case{5, {{2, 2}}},
                         Case{6, std::nullopt}}) {
        auto at = section_row(sections, c.index);
        ASSERT_EQ(at.has_value(), c.at.has_value()) << c.index;
        if (at) {
            EXPECT_EQ(at->section, c.at->first) << c.index;
            EXPECT_EQ(at->row, c.at->second) << c.index;
        }
    }
}

}  // namespace
}  // namespace zephrin::path_search
