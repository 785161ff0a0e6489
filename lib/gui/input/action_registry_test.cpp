/*
 * Covers building actions by name, alias and type, the failures the registry reports, and how
 * actions compare and copy. Tests that need the sample types call register_once first and then use
 * the global registry, so they share its contents and can run alone or in any order. Tests about a
 * registry's initial state or about conflicts create a local one, which leaves the global one
 * unchanged.
 */
#include "gui/input/action_registry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gui/input/test_support/test_actions.h"

namespace gui {
namespace {

using testing::Named;
using testing::Side;
using testing::SplitPane;

using NewTab = Named<"test_registry::NewTab">;
using Other = Named<"test_registry::Other">;
using Renamed = Named<"test_registry::Renamed">;

struct OpenAddress final : ActionOf<OpenAddress> {
    static constexpr std::string_view kName = "test_registry::OpenAddress";
    explicit OpenAddress(std::string a = {}) : address(std::move(a)) {}
    std::string address;
    // Hides the always-true comparison of ActionOf. ActionOf::equals casts to the concrete type
    // before comparing, so this one is chosen even through an Action reference.
    bool operator==(const OpenAddress& o) const { return address == o.address; }
};

// Registration is process-wide; each type is registered once for the whole test binary.
void register_once() {
    // The initializer of a function-local static runs once however many tests call this; a second
    // run would panic on the first repeated name.
    static bool done = [] {
        register_action<NewTab>({.documentation = "Opens a tab."});
        register_action<Other>();
        // The type is default-constructible, so without this builder the registry would ignore the
        // JSON and return an action with an empty address.
        register_action<OpenAddress>({.build = refuse_json_builder<OpenAddress>()});
        register_action<Renamed>({.deprecated_aliases = {"test_registry::OldName"},
                                  .deprecation_message = "use test_registry::Renamed"});
        return true;
    }();
    (void)done;
}

// A type without data is built from any JSON value, which is ignored.
TEST(ActionRegistry, BuildsUnitActionsFromAnyJson) {
    register_once();
    for (const char* text : {R"({"x": 1})", "null", "[]", "{}", R"("text")"}) {
        auto built =
            ActionRegistry::global().build("test_registry::NewTab", nlohmann::json::parse(text));
        ASSERT_TRUE(built.ok()) << text;
        EXPECT_EQ((*built)->name(), "test_registry::NewTab");
        // Compares through Action::equals, so this confirms the concrete type as well as the
        // value.
        EXPECT_TRUE(**built == NewTab{});
    }
}

// A type whose data no JSON value supplies refuses with its full name in the message.
TEST(ActionRegistry, RefusingBuilderNamesTheType) {
    register_once();
    auto built = ActionRegistry::global().build("test_registry::OpenAddress",
                                                nlohmann::json::parse(R"("http://x")"));
    ASSERT_FALSE(built.ok());
    // The exact text shows that the type's own builder refused; a failed lookup gives a different
    // message.
    EXPECT_EQ(built.error().to_string(), "test_registry::OpenAddress cannot be built from JSON");
}

// Names are case-sensitive; unknown names are an error, not a panic.
TEST(ActionRegistry, UnknownAndMiscasedNamesAreErrors) {
    register_once();
    // The nullptr argument becomes a JSON null. It plays no part here, because the lookup fails
    // before a builder is called.
    EXPECT_FALSE(ActionRegistry::global().build("test_registry::newtab", nullptr).ok());
    EXPECT_FALSE(ActionRegistry::global().build("nope::Nope", nullptr).ok());
    EXPECT_EQ(ActionRegistry::global().find("test_registry::newtab"), nullptr);
}

TEST(ActionRegistry, KeepsDocumentationAndFindsByType) {
    register_once();
    const ActionRegistration* r = ActionRegistry::global().find(action_type<NewTab>());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name, "test_registry::NewTab");
    EXPECT_EQ(r->documentation, "Opens a tab.");
    // No schema was supplied at registration, so the std::function stays empty and tests as false.
    EXPECT_FALSE(r->json_schema);
    EXPECT_TRUE(r->deprecated_aliases.empty());
    EXPECT_EQ(ActionRegistry::global().find("test_registry::Other")->documentation, std::nullopt);
}

// A deprecated alias still builds the action under its current name.
TEST(ActionRegistry, BuildsByDeprecatedAlias) {
    register_once();
    auto built = ActionRegistry::global().build("test_registry::OldName", nullptr);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ((*built)->name(), "test_registry::Renamed");
    // Looking up by the alias returns the full record, so a caller who used the old name can get
    // at the deprecation message.
    EXPECT_EQ(ActionRegistry::global().find("test_registry::OldName")->deprecation_message,
              "use test_registry::Renamed");
}

// The no-op action is built in.
TEST(ActionRegistry, NoActionIsAlwaysRegistered) {
    // A fresh registry with nothing added by the test, so the entry can only come from the
    // constructor.
    ActionRegistry local;
    auto built = local.build("zephrin::NoAction", nullptr);
    ASSERT_TRUE(built.ok());
    EXPECT_TRUE(is_no_action(**built));
}

TEST(ActionRegistryDeathTest, RegisteringANameTwicePanics) {
    // The second record gets another type on purpose. With the same type, the panic for a repeated
    // type would also contain "registered twice: dup::Name", and the test could not tell the two
    // checks apart. The statement runs in a child process, so the panic does not end the test
    // binary.
    EXPECT_DEATH(
        {
            ActionRegistry local;
            ActionRegistration r;
            r.name = "dup::Name";
            r.type = action_type<NewTab>();
            r.build = [](const nlohmann::json&) -> zephrin::Result<std::unique_ptr<Action>> {
                return std::unique_ptr<Action>(std::make_unique<NewTab>());
            };
            ActionRegistration again = r;
            again.type = action_type<Other>();
            local.add(r);
            local.add(again);
        },
        "registered twice: dup::Name");
}

// Equality: same type and equal data; copies are independent and equal.
TEST(Action, EqualityAndCopies) {
    // Holds references because Action is abstract and cannot be stored by value; the actions below
    // must outlive the table.
    struct Case {
        const Action& a;
        const Action& b;
        bool equal;
    };
    SplitPane right(Side::Right), right2(Side::Right), down(Side::Down);
    // Carries the same side as `right`, so only the type check can make the two unequal.
    testing::MovePane move_right(Side::Right);
    // Addresses compare as plain strings: a trailing slash or a capital in the host makes them
    // different, with no URL normalization.
    OpenAddress x("https://x.dev"), x_slash("https://x.dev/"), x_case("https://X.dev"),
        x2("https://x.dev");
    NewTab tab, tab2;
    Other other;
    const Case cases[] = {
        {right, right2, true}, {right, down, false}, {right, move_right, false},
        {x, x2, true},         {x, x_slash, false},  {x, x_case, false},
        {tab, tab2, true},     {tab, other, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.name() << " vs " << c.b.name();
        // Cloned through the base reference, so the checks below fail if the copy loses its
        // concrete type or its data.
        auto copy = c.a.boxed_clone();
        EXPECT_TRUE(*copy == c.a);
        EXPECT_EQ(copy->name(), c.a.name());
    }
}

}  // namespace
}  // namespace gui
