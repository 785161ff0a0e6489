/*
 * Runs the reply reader over small tables of JSON replies, one for replies that must be accepted
 * and one for those that must fail with the fixed error text.
 */
#include "agent/acp/new_session.h"

#include <gtest/gtest.h>

namespace zephrin::agent {
namespace {

using nlohmann::json;

TEST(NewSessionReplyTest, ConfigOptionsReplaceOnlyWhenAList) {
    struct Case {
        json reply;
        std::optional<json> options;
    };
    const json list = json::array({{{"id", "model"}, {"currentValue", "opus"}}});
    // An empty list must come back as an empty list, not as nullopt, while an object or null
    // counts as no list and still leaves the reply valid.
    const Case cases[] = {
        {{{"sessionId", "s1"}}, std::nullopt},
        {{{"sessionId", "s1"}, {"configOptions", json::array()}}, json::array()},
        {{{"sessionId", "s1"}, {"configOptions", list}}, list},
        {{{"sessionId", "s1"}, {"configOptions", json::object()}}, std::nullopt},
        {{{"sessionId", "s1"}, {"configOptions", nullptr}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = read_new_session_reply(c.reply);
        ASSERT_TRUE(r.ok()) << c.reply.dump();
        EXPECT_EQ(r->session_id, "s1");
        EXPECT_EQ(r->config_options, c.options) << c.reply.dump();
    }
}

TEST(NewSessionReplyTest, MissingSessionIdFails) {
    // Covers an absent, a non-string and an empty id, then replies that are no object at all.
    for (const json& reply : {json::object(), json{{"sessionId", 7}}, json{{"sessionId", ""}},
                              json(nullptr), json::array()}) {
        auto r = read_new_session_reply(reply);
        ASSERT_FALSE(r.ok()) << reply.dump();
        EXPECT_EQ(r.error().to_string(), "The harness returned no session id");
    }
}

}  // namespace
}  // namespace zephrin::agent
