#include "agent/pool/routing.h"

#include <gtest/gtest.h>

namespace zephrin::agent {
namespace {

using nlohmann::json;

json update(const std::string& session, const std::string& text) {
    return json{{"sessionId", session}, {"update", {{"text", text}}}};
}

std::vector<std::string> drain(Inbox& inbox) {
    std::vector<std::string> out;
    while (auto item = inbox.try_receive()) {
        if (auto* u = std::get_if<RoutedSessionUpdate>(&*item))
            out.push_back(u->update["text"]);
        if (auto* s = std::get_if<AccountStatus>(&*item))
            out.push_back("status:" + s->label);
    }
    return out;
}

TEST(RoutingTable, HeldUpdatesComeFirstAndInOrder) {
    RoutingTable table;
    table.pool_route_notification("session/update", update("a", "1"));
    table.pool_route_notification("session/update", update("a", "2"));
    auto inbox = Inbox::make();
    table.route("a", inbox);
    table.pool_route_notification("session/update", update("a", "3"));
    EXPECT_EQ(drain(*inbox), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(RoutingTable, HeldItemsExpireOnlyWhenAnotherItemIsHeld) {
    ManualClock clock;
    RoutingTable table(clock);
    table.pool_route_notification("session/update", update("old", "x"));
    clock.advance(std::chrono::seconds(61));
    auto old_inbox = Inbox::make();
    // Only one item held: it stays however old it is.
    table.route("old", old_inbox);
    EXPECT_EQ(drain(*old_inbox).size(), 1u);

    table.pool_route_notification("session/update", update("gone", "x"));
    clock.advance(std::chrono::seconds(60));
    table.pool_route_notification("session/update", update("other", "y"));
    auto inbox = Inbox::make();
    table.route("gone", inbox);
    EXPECT_TRUE(drain(*inbox).empty());
}

TEST(RoutingTable, UnconfirmedSessionsDropEverything) {
    RoutingTable table;
    auto inbox = Inbox::make();
    table.route("s", inbox);
    table.mark_unconfirmed("s");
    table.pool_route_notification("session/update", update("s", "late"));
    EXPECT_TRUE(drain(*inbox).empty());
}

TEST(RoutingTable, AccountStatusIsBroadcastOncePerChange) {
    RoutingTable table;
    auto early = Inbox::make();
    table.subscribe(early);
    json status = {
        {"authStatus", {{"kind", "ok"}, {"label", "me"}, {"account", {{"plan", "pro"}}}}}};
    table.pool_route_notification("_auth/status_update", status);
    table.pool_route_notification("_auth/status_update", status);
    status["authStatus"]["account"]["plan"] = "max";
    table.pool_route_notification("_auth/status_update", status);
    EXPECT_EQ(drain(*early), (std::vector<std::string>{"status:me", "status:me"}));
    auto late = Inbox::make();
    table.subscribe(late);
    EXPECT_EQ(drain(*late), (std::vector<std::string>{"status:me"}));
}

TEST(RoutingTable, AccountStatusForms) {
    struct Case {
        const char* json;
        bool ok;
    } cases[] = {
        {R"(["k","l",null])", true},
        {R"(["k","l"])", false},
        {R"(["k","l",null,1])", false},
        {R"({"kind":"k"})", false},
        {R"({"kind":"k","label":1})", false},
        {R"({"kind":"k","label":"l","account":["p"]})", true},
        {R"({"kind":"k","label":"l","account":{"plan":null},"extra":1})", true},
        {R"("text")", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_account_status(json::parse(c.json)).ok(), c.ok) << c.json;
    }
}

}  // namespace
}  // namespace zephrin::agent
