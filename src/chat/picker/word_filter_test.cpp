#include "chat/picker/word_filter.h"

#include <gtest/gtest.h>

namespace zephrin::chat::picker {
namespace {

std::vector<std::uint64_t> filter(std::vector<std::string> names, std::string query) {
    WorkspaceMatches m;
    for (auto& n : names) m.workspaces.push_back(app_state::Workspace{0, n, {}, {}, {}, {}, {}});
    m.query = std::move(query);
    m.update_matches();
    return m.matches;
}

using P = std::vector<std::uint64_t>;

// A blank query (spaces, tabs, no-break spaces) keeps every workspace; no workspaces keep none.
TEST(WordFilter, BlankQueryKeepsAll) {
    EXPECT_EQ(filter({"a", "b", "c"}, ""), (P{0, 1, 2}));
    EXPECT_EQ(filter({"a", "b", "c"}, " \t\u00A0 "), (P{0, 1, 2}));
    EXPECT_EQ(filter({}, "x"), P{});
    EXPECT_EQ(filter({}, ""), P{});
}

// Words are tested separately, in any order, case-insensitively; a repeated word needs one
// occurrence; positions stay ascending.
TEST(WordFilter, Words) {
    struct Case {
        std::string query;
        std::vector<std::string> names;
        P want;
    } cases[] = {
        {"space work", {"Workspace", "Other"}, {0}},
        {"work  space", {"Workspace"}, {0}},
        {"WORK", {"workspace", "Workspace", "play"}, {0, 1}},
        {"api api", {"my api"}, {0}},
        {"work\u00A0space", {"Workspace", "work"}, {0}},
        {"work\u3000space", {"Workspace", "space"}, {0}},
        {"b a", {"ab", "b", "ba", "a"}, {0, 2}},
        {"x-y", {"x-y z", "x y"}, {0}},
    };
    for (const auto& c : cases) EXPECT_EQ(filter(c.names, c.query), c.want) << c.query;
}

// Lower-casing is full mapping, not folding, and takes no language rules.
TEST(WordFilter, UnicodeCase) {
    EXPECT_EQ(filter({"Straße"}, "strasse"), P{});
    EXPECT_EQ(filter({"Straße"}, "STRAßE"), P{0});
    EXPECT_EQ(filter({"Café"}, "cafe"), P{});
    EXPECT_EQ(filter({"İzmir"}, "izmir"), P{});
    EXPECT_EQ(filter({"İzmir"}, "i"), P{0});
    EXPECT_EQ(lower_full("\u0130"), "i\u0307");
    EXPECT_EQ(lower_full("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");
    EXPECT_EQ(lower_full("\u039F\u03A3 \u0391\u03A3"), "\u03BF\u03C2 \u03B1\u03C2");
    EXPECT_EQ(lower_full("Σ"), "σ");
}

}  // namespace
}  // namespace zephrin::chat::picker
