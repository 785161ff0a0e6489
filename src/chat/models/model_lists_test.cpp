#include "chat/models/model_lists.h"

#include <gtest/gtest.h>

namespace zephrin::chat::selection {
namespace {

Model model(std::string id, std::string name, std::vector<std::string> levels = {}) {
    Model m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.reasoning = std::move(levels);
    return m;
}

// A favourite is named from the newest catalog listing it, else by its id; other harnesses'
// favourites are left out.
TEST(ModelLists, FavouriteNames) {
    std::vector<ModelCatalog> catalogs{
        {Harness::Codex, "/a", {model("m1", "Old name")}},
        {Harness::Codex, "/b", {model("m1", "New name")}},
        {Harness::Claude, "/a", {model("m2", "Claude model")}},
    };
    std::set<std::pair<std::string, std::string>> favs{
        {"Codex", "m1"}, {"Codex", "gone"}, {"Claude", "m2"}};
    auto got = favourite_models(favs, Harness::Codex, catalogs);
    std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a.id < b.id; });
    EXPECT_EQ(got, (std::vector<FavouriteModel>{{"gone", "gone"}, {"m1", "New name"}}));
}

// Recent models keep the model list's order and skip models never chosen.
TEST(ModelLists, RecentModels) {
    std::vector<Model> models{model("a", "A"), model("b", "B"), model("c", "C")};
    auto got = recent_models({{"Codex", "c", 5}, {"Codex", "a", 9}, {"Pi", "b", 1}}, Harness::Codex,
                             models);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].model->id, "a");
    EXPECT_EQ(got[0].last_selected, 9);
    EXPECT_EQ(got[1].model->id, "c");
}

// Effort labels: "xhigh" is "Extra high", others capitalised, none "Default".
TEST(ModelLists, EffortLabels) {
    EXPECT_EQ(reasoning_effort_label(std::nullopt), "Default");
    EXPECT_EQ(reasoning_effort_label("xhigh"), "Extra high");
    EXPECT_EQ(reasoning_effort_label("medium"), "Medium");
    EXPECT_EQ(reasoning_effort_label(""), "");
}

// The options are the chat's model's levels (the first model when none is chosen), the current
// one checked.
TEST(ModelLists, EffortOptions) {
    std::vector<Model> models{model("a", "A", {"low", "high"}),
                              model("b", "B", {"minimal", "xhigh"})};
    EXPECT_EQ(
        effort_options(models, std::nullopt, "high"),
        (std::vector<EffortOption>{{"Low", "low", 0, 2, false}, {"High", "high", 1, 2, true}}));
    EXPECT_EQ(effort_options(models, "b", std::nullopt)[1],
              (EffortOption{"Extra high", "xhigh", 1, 2, false}));
    EXPECT_TRUE(effort_options(models, "zz", std::nullopt).empty());
}

}  // namespace
}  // namespace zephrin::chat::selection
