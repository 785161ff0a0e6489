#include "agent/acp/session_config.h"

#include <gtest/gtest.h>

namespace zephrin::agent {
namespace {

using nlohmann::json;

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
        EXPECT_EQ(option_matches(c.setting, json::parse(c.option)), c.matches) << c.setting << " " << c.option;
    }
}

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
    EXPECT_EQ((*model)["service_tiers"].size(), 1u);
    auto values = option_values(options[0]);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[2].name, "x");
    EXPECT_FALSE(values[2].group);
    EXPECT_FALSE(current_session_model(json::parse(R"([{"id":"model","category":"model","currentValue":1}])"), false));
}

}  // namespace
}  // namespace zephrin::agent
