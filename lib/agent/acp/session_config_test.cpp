/*
 * Checks the option helpers on hand-written JSON, from matching a single option up to merging a
 * whole model list. Most tests loop over a table whose rows pair an input with the expected
 * outcome and print the input on failure. The speed choice is tested through
 * connection::pick_speed_value(), which comes from the connection state header; the other
 * functions belong to the session configuration.
 */
#include "agent/acp/session_config.h"

#include <gtest/gtest.h>

#include "agent/acp/connection_state.h"

namespace zephrin::agent {
namespace {

using nlohmann::json;

// The rows mark the edges of the rule. "fastmode" matches by containing "fast", "ultrafast" is
// refused for "fast" despite containing it, and "fas" is too short to contain it. In the last row
// the id equals the setting, yet the category differs, so the id alone is not enough.
TEST(SessionConfig, AnOptionMatchesASettingByCategoryOrSpeedName) {
    struct Case {
        const char* setting;
        const char* option;
        bool matches;
    } cases[] = {
        {"model", R"({"id":"m","category":"model"})", true},
        {"fast", R"({"id":"fast","category":"model"})", true},
        {"fast", R"({"id":"fastmode","category":"model_config"})", true},
        {"fast", R"({"id":"ultrafast","category":"model_config"})", false},
        {"fast", R"({"id":"fas","category":"model_config"})", false},
        {"ultrafast", R"({"id":"ultrafast","category":"model"})", true},
        {"mode", R"({"id":"mode","category":"thought_level"})", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(option_matches(c.setting, json::parse(c.option)), c.matches)
            << c.setting << " " << c.option;
    }
}

// The option for a setting is the one whose id is the setting's name; failing that, the first
// that matches it.
TEST(SessionConfig, ASettingsOptionIsTheOneOfItsNameOrElseTheFirstThatMatches) {
    struct Case {
        const char* options;
        // Id of the expected option, or null when none may be found.
        const char* found;
    } cases[] = {
        {R"([{"id":"a","category":"model"},{"id":"model","category":"model"}])", "model"},
        {R"([{"id":"a","category":"model"},{"id":"b","category":"model"}])", "a"},
        {R"([{"id":"a","category":"mode"},{"id":"b","category":"model"},
             {"id":"c","category":"model"}])",
         "b"},
        {R"([{"id":"a","category":"mode"}])", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const json options = json::parse(c.options);
        const json* found = find_config_option(options, "model");
        if (!c.found) {
            EXPECT_EQ(found, nullptr);
        } else {
            // Fatal on purpose: the next line dereferences the pointer.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ((*found)["id"], c.found);
        }
    }
}

// A speed choice gets, for a fast prompt, its first value that is no standard speed, and otherwise
// its first standard one; nothing when it has no value of the kind wanted.
TEST(SessionConfig, ASpeedChoicePicksItsFirstValueOfTheWantedKind) {
    // Builds ungrouped values whose name equals their id.
    auto values = [](std::vector<std::string> ids) {
        std::vector<OptionValue> out;
        for (auto& id : ids)
            out.push_back({id, id, std::nullopt});
        return out;
    };
    struct Case {
        std::vector<std::string> ids;
        bool fast;
        std::optional<std::string> picked;
    } cases[] = {
        {{"standard", "priority"}, true, "priority"},
        {{"standard", "priority"}, false, "standard"},
        {{"priority", "flex"}, false, std::nullopt},
        {{"off", "false", "default"}, true, std::nullopt},
        {{"on", "default", "off"}, false, "default"},
    };
    // There is no fallback to the other kind: "priority" and "flex" give nothing for a normal
    // prompt. In the last row "on" is passed over, and "default" wins over "off" because it comes
    // first.
    for (const Case& c : cases)
        EXPECT_EQ(connection::pick_speed_value(values(c.ids), c.fast), c.picked);
}

// The current value "s" is the second member of a group, so finding its name and provider requires
// the groups to be flattened with their names kept.
TEST(SessionConfig, TheCurrentModelComesFromTheModelOptionsValue) {
    json options = json::parse(R"([
        {"id":"model","category":"model","currentValue":"s","options":[
            {"name":"Anthropic","options":[{"value":"o","name":"Opus"},{"value":"s","name":"Sonnet"}]},
            {"value":"x"}]},
        {"id":"effort","category":"thought_level","currentValue":"high",
         "options":[{"value":"low"},{"value":"high"}]},
        {"id":"fast","category":"model_config","type":"boolean","currentValue":false}])");
    auto model = current_session_model(options, false);
    ASSERT_TRUE(model);
    EXPECT_EQ((*model)["name"], "Sonnet");
    EXPECT_EQ((*model)["provider"], "Anthropic");
    EXPECT_EQ((*model)["reasoning"], json::array({"low", "high"}));
    EXPECT_EQ((*model)["default_reasoning"], "high");
    // The one tier is "fast", which counts although its current value is false; no "ultrafast"
    // option is listed.
    EXPECT_EQ((*model)["service_tiers"].size(), 1u);
    auto values = option_values(options[0]);
    // Two grouped values and the plain one after them. The plain value has no name, so it takes
    // its value "x", and it has no group.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[2].name, "x");
    EXPECT_FALSE(values[2].group);
    // A numeric current value gives no model at all, even though the option itself matches.
    EXPECT_FALSE(current_session_model(
        json::parse(R"([{"id":"model","category":"model","currentValue":1}])"), false));
}

TEST(SessionConfig, TheModelListJoinsTheCatalogWithTheModelOption) {
    // The current model is "b". It sits in the option's group but in none of the catalogs below,
    // which is what makes the append visible.
    const char* options = R"([{"id":"model","category":"model","currentValue":"b","options":[
        {"name":"Group","options":[{"value":"a","name":"A from option"},{"value":"b","name":"B"}]},
        {"value":"default","name":"Default"}]}])";
    struct Case {
        const char* catalog;  // null: not known
        const char* options;
        // id:name:provider of each entry
        std::vector<std::string> list;
    } cases[] = {
        // Without a catalog the option's values are the list; "default" is dropped.
        {nullptr, options, {"a:A from option:Group", "b:B:Group"}},
        // The catalog's entries take the option's names; the current model is appended when
        // the catalog lacks it.
        {R"([{"id":"a","name":"A"},{"id":"c","name":"C"},{"id":"default","name":"D"}])",
         options,
         {"a:A from option:Group", "c:C:null", "b:B:Group"}},
        {R"([{"id":"c","name":"C"}])", "[]", {"c:C:null"}},
        {nullptr, "[]", {}},
    };
    // In the third row there is no model option, so the catalog passes through with its own names
    // and nothing is appended. In the fourth neither source has entries, and the list is empty.
    for (const Case& c : cases) {
        // Left unset when the row has no catalog, since a parsed empty array would count as a
        // known one.
        std::optional<json> catalog;
        if (c.catalog)
            catalog = json::parse(c.catalog);
        json list = build_model_list(catalog, json::parse(c.options), false);
        std::vector<std::string> got;
        for (const json& m : list) {
            // A catalog entry may come without a provider: read it without indexing a missing key.
            const json provider = m.value("provider", json());
            got.push_back(m["id"].get<std::string>() + ":" + m["name"].get<std::string>() + ":" +
                          (provider.is_string() ? provider.get<std::string>() : "null"));
        }
        EXPECT_EQ(got, c.list) << (c.catalog ? c.catalog : "no catalog");
    }
    // The three lists separate what counts as a difference: `renamed` changes the name, while
    // `same` changes only the reasoning levels, which are not compared. The empty list below
    // differs by length alone.
    json a = json::parse(R"([{"id":"a","name":"A","provider":null,"reasoning":["x"]}])");
    json renamed = json::parse(R"([{"id":"a","name":"A2","provider":null}])");
    json same = json::parse(R"([{"id":"a","name":"A","provider":null,"reasoning":[]}])");
    EXPECT_TRUE(model_lists_differ(a, renamed));
    EXPECT_FALSE(model_lists_differ(a, same));
    EXPECT_TRUE(model_lists_differ(a, json::array()));
}

}  // namespace
}  // namespace zephrin::agent
