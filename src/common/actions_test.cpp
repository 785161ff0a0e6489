/*
 * Checks the application's action types against the process-wide registry and against each other.
 * The fixture tests register the actions, then look names up, build actions from JSON and read the
 * registration records, with kAllNames as the expected list. The plain tests at the end need no
 * registry: they compare and copy boxed actions directly and pin the numbers behind Side. An
 * action added to or removed from the header changes what the first test expects here.
 */
#include "common/actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "gui/input/action_registry.h"

namespace zephrin::common {
namespace {

// The 41 bare actions, the three with data and the three zoom actions, 47 in all. Several tests
// loop over this list, so a name added here must also be registered, and an action that carries
// data or documentation needs its entry in the tests that treat those apart.
const std::vector<std::string> kAllNames = {
    "zephrin::NewTab",
    "zephrin::CloseTab",
    "zephrin::ClosePane",
    "zephrin::RenameTab",
    "zephrin::SplitPane",
    "zephrin::MovePane",
    "zephrin::AutoLayout",
    "zephrin::MoveTabBar",
    "zephrin::CloseWindow",
    "zephrin::OpenHistory",
    "zephrin::OpenPalette",
    "zephrin::DismissPalette",
    "zephrin::SearchFiles",
    "zephrin::SearchProject",
    "zephrin::NewWorkspace",
    "zephrin::OpenWorkspace",
    "zephrin::OpenSettings",
    "zephrin::ReopenClosed",
    "zephrin::ChangeDirectory",
    "zephrin::OpenFileBrowser",
    "zephrin::OpenInBrowser",
    "zephrin::SwapSidebars",
    "zephrin::ToggleSidebar",
    "zephrin::ToggleVerticalTabs",
    "zephrin::TogglePreviewTabs",
    "zephrin::ResetAllZoom",
    "zephrin::CheckForUpdates",
    "zephrin::SkipTour",
    "zephrin::ReplayOnboarding",
    "zephrin::ToggleDotfiles",
    "zephrin::ToggleWordWrap",
    "zephrin::ToggleFileOpenMode",
    "zephrin::TogglePaneBorders",
    "zephrin::TogglePaneDividers",
    "zephrin::ToggleIndependentZoom",
    "zephrin::ToggleTransparentBackground",
    "zephrin::ToggleWorkspaceTabColors",
    "zephrin::ToggleAgentCompletionSound",
    "zephrin::ToggleModelUsageLimits",
    "zephrin::ToggleAutoExpandCurrentToolOutputs",
    "zephrin::ToggleSmoothStreaming",
    "zephrin::ToggleMessageActionsSpace",
    "zephrin::ToggleDebugPanel",
    "zephrin::ManageFileAccess",
    "zoom::ZoomIn",
    "zoom::ZoomOut",
    "zoom::ResetZoom",
};

class ActionsTest : public ::testing::Test {
protected:
    // The registry outlives each test, so only the first call in the process registers anything.
    // Calling it for every test lets each one run alone or in any order.
    void SetUp() override { register_actions(); }
    const gui::ActionRegistry& registry() { return gui::ActionRegistry::global(); }
};

// Compares sets in both directions, so a missing registration fails as surely as an unlisted one.
// The prefix filter keeps out names from other namespaces, such as the alerts' own.
TEST_F(ActionsTest, RegistersExactlyTheApplicationsActions) {
    std::set<std::string> ours;
    for (const std::string& name : registry().names()) {
        bool app_namespace = name.starts_with("zephrin::") || name.starts_with("zoom::");
        // The framework's own no-op action shares the namespace but is not one of ours.
        if (app_namespace && name != gui::NoAction::kName)
            ours.insert(name);
    }
    EXPECT_EQ(ours, std::set<std::string>(kAllNames.begin(), kAllNames.end()));
    // A name listed twice in kAllNames would collapse in the set and go unnoticed above; the fixed
    // count makes any change in the number of actions a deliberate edit.
    EXPECT_EQ(ours.size(), 47u);
}

// SetUp has already registered once, so the call in the body is at least the second, and the
// number of names must not move.
TEST_F(ActionsTest, RegisteringTwiceIsHarmless) {
    size_t before = registry().names().size();
    register_actions();
    EXPECT_EQ(registry().names().size(), before);
}

TEST_F(ActionsTest, RegistrationsCarryNoSchemaAliasesOrDeprecation) {
    for (const std::string& name : kAllNames) {
        const gui::ActionRegistration* r = registry().find(name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_FALSE(r->json_schema) << name;
        EXPECT_TRUE(r->deprecated_aliases.empty()) << name;
        EXPECT_FALSE(r->deprecation_message) << name;
    }
}

// These names differ from registered ones in letter case alone. Both the lookup and the build must
// miss, so a binding has to spell the name exactly.
TEST_F(ActionsTest, NamesAreCaseSensitive) {
    for (const char* name : {"zephrin::newtab", "ZEPHRIN::NEWTAB", "Zephrin::NewTab",
                             "zephrin::Newtab", "zoom::zoomin"}) {
        EXPECT_EQ(registry().find(name), nullptr) << name;
        EXPECT_FALSE(registry().build(name, nlohmann::json::object())) << name;
    }
}

// The 44 actions without data are each built from six JSON shapes, 264 builds in all. The value is
// ignored rather than checked, so even a number or null yields the action.
TEST_F(ActionsTest, ActionsWithoutDataBuildFromAnyJson) {
    const std::vector<nlohmann::json> values = {
        nlohmann::json{{"side", "right"}}, nlohmann::json(nullptr), nlohmann::json::array(),
        nlohmann::json::object(),          nlohmann::json("text"),  nlohmann::json(7),
    };
    for (const std::string& name : kAllNames) {
        if (name == "zephrin::SplitPane" || name == "zephrin::MovePane" ||
            name == "zephrin::OpenInBrowser")
            continue;
        for (const nlohmann::json& value : values) {
            auto built = registry().build(name, value);
            ASSERT_TRUE(built) << name << " from " << value.dump();
            EXPECT_EQ(built.value()->name(), name);
        }
    }
    // The name alone would not show that the right type was built; comparing with a NewTab made in
    // code does.
    auto new_tab = registry().build("zephrin::NewTab", nlohmann::json{{"anything", 1}});
    ASSERT_TRUE(new_tab);
    EXPECT_TRUE(*new_tab.value() == NewTab{});
}

// These five names are not in kAllNames, so the other tests that loop over that list do not cover
// them.
TEST_F(ActionsTest, TheFiveAlertsActionsAreRegisteredAndBuildFromAnyJson) {
    for (const char* name : {"alerts::ClearAll", "alerts::ToggleMenu", "alerts::ToggleEnabled",
                             "alerts::AddMock", "alerts::SimulateError"}) {
        for (const nlohmann::json& value : {nlohmann::json(nullptr), nlohmann::json{{"x", 1}}}) {
            auto built = registry().build(name, value);
            ASSERT_TRUE(built) << name;
            EXPECT_EQ(built.value()->name(), name);
        }
    }
}

// A side or an address can be set only from code. Even a plausible object such as a side of
// "Right" is refused, just like null, and the message names the action so that a bad binding can
// be traced.
TEST_F(ActionsTest, ActionsWithDataRefuseJson) {
    struct Case {
        const char* name;
        nlohmann::json value;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"zephrin::SplitPane", {{"side", "Right"}}, "zephrin::SplitPane cannot be built from JSON"},
        {"zephrin::SplitPane", nullptr, "zephrin::SplitPane cannot be built from JSON"},
        {"zephrin::MovePane", {{"side", 1}}, "zephrin::MovePane cannot be built from JSON"},
        {"zephrin::OpenInBrowser", "https://example.com",
         "zephrin::OpenInBrowser cannot be built from JSON"},
        {"zephrin::OpenInBrowser",
         {{"address", "x"}},
         "zephrin::OpenInBrowser cannot be built from JSON"},
    };
    for (const Case& c : cases) {
        auto built = registry().build(c.name, c.value);
        ASSERT_FALSE(built) << c.name;
        EXPECT_EQ(built.error().message(), c.message);
    }
}

// The texts are compared word for word, so rewording one in the registration means changing it
// here too. The other 44 actions must have no documentation at all.
TEST_F(ActionsTest, OnlyTheActionsWithDataAreDocumented) {
    const std::vector<std::pair<std::string, std::string>> documented = {
        {"zephrin::SplitPane",
         "Splits the active pane toward a side; the new pane offers a choice of content."},
        {"zephrin::MovePane", "Moves focus to the neighboring pane on a side."},
        {"zephrin::OpenInBrowser",
         "Opens an address, such as a local file's or a dev server's, in a new browser tab."},
    };
    for (const std::string& name : kAllNames) {
        const gui::ActionRegistration* r = registry().find(name);
        ASSERT_NE(r, nullptr) << name;
        auto it = std::find_if(documented.begin(), documented.end(),
                               [&](const auto& d) { return d.first == name; });
        if (it == documented.end())
            EXPECT_FALSE(r->documentation) << name;
        else
            EXPECT_EQ(r->documentation, it->second) << name;
    }
}

TEST(ActionEquality, ComparesTypeThenData) {
    struct Case {
        std::unique_ptr<gui::Action> a;
        std::unique_ptr<gui::Action> b;
        bool equal;
    };
    // Boxing hides the concrete type, so the comparisons below go through gui::Action, as they
    // would for a caller that holds only a base reference.
    auto box = [](const gui::Action& a) { return a.boxed_clone(); };
    // Filled by push_back because the unique_ptr members make Case move-only, and an initializer
    // list would have to copy its elements.
    std::vector<Case> cases;
    cases.push_back({box(SplitPane{Side::Right}), box(SplitPane{Side::Right}), true});
    cases.push_back({box(SplitPane{Side::Right}), box(SplitPane{Side::Down}), false});
    // The same side in both, yet unequal: the type is settled before the data counts.
    cases.push_back({box(SplitPane{Side::Right}), box(MovePane{Side::Right}), false});
    cases.push_back({box(MovePane{Side::Left}), box(MovePane{Side::Left}), true});
    cases.push_back({box(MovePane{Side::Up}), box(MovePane{Side::Down}), false});
    cases.push_back({box(OpenInBrowser{"http://localhost:3000"}),
                     box(OpenInBrowser{"http://localhost:3000"}), true});
    // A URL parser might treat these two as the same page; here the trailing slash alone makes
    // them differ.
    cases.push_back({box(OpenInBrowser{"http://localhost:3000"}),
                     box(OpenInBrowser{"http://localhost:3000/"}), false});
    cases.push_back({box(OpenInBrowser{"http://localhost:3000/App"}),
                     box(OpenInBrowser{"http://localhost:3000/app"}), false});
    // The explicit length of 3 keeps the zero byte inside the string. A comparison that stopped at
    // it would see "a" twice and call these equal.
    cases.push_back({box(OpenInBrowser{std::string("a\0b", 3)}),
                     box(OpenInBrowser{std::string("a\0c", 3)}), false});
    // Bare actions have nothing to compare but their type, so two separate instances are equal.
    cases.push_back({box(ToggleWordWrap{}), box(ToggleWordWrap{}), true});
    cases.push_back({box(ToggleWordWrap{}), box(ToggleDotfiles{}), false});
    cases.push_back({box(zoom::ZoomIn{}), box(zoom::ZoomOut{}), false});
    cases.push_back({box(NewTab{}), box(gui::NoAction{}), false});
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(*cases[i].a == *cases[i].b, cases[i].equal) << "case " << i;
        // Repeated with the operands swapped, since the left operand's type picks the comparison
        // and equality must hold both ways.
        EXPECT_EQ(*cases[i].b == *cases[i].a, cases[i].equal) << "case " << i;
    }
}

TEST(ActionCopy, CopiesOwnTheirData) {
    auto original = std::make_unique<OpenInBrowser>("http://localhost:5173");
    std::unique_ptr<gui::Action> copy = original->boxed_clone();
    // Destroying the original before reading the copy shows that the copy holds its own address
    // string instead of pointing into the original.
    original.reset();
    ASSERT_NE(copy->as<OpenInBrowser>(), nullptr);
    EXPECT_EQ(copy->as<OpenInBrowser>()->address, "http://localhost:5173");
    EXPECT_EQ(copy->name(), "zephrin::OpenInBrowser");
}

// Reordering the enumerators is harmless while these numbers stay; renumbering them is what this
// catches.
TEST(ActionSide, HoldsItsFixedByteValues) {
    EXPECT_EQ(static_cast<uint8_t>(Side::Left), 0);
    EXPECT_EQ(static_cast<uint8_t>(Side::Right), 1);
    EXPECT_EQ(static_cast<uint8_t>(Side::Up), 2);
    EXPECT_EQ(static_cast<uint8_t>(Side::Down), 3);
}

}  // namespace
}  // namespace zephrin::common
