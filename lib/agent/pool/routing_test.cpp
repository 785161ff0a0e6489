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

// The adapter's idle check drops what has been held for the whole hold, and nothing younger: an
// update for a session that is about to be routed still reaches it.
TEST(RoutingTable, TheIdleCheckDropsOnlyWhatWasHeldForTheWholeHold) {
    ManualClock clock;
    RoutingTable table(clock);
    table.pool_route_notification("session/update", update("young", "x"));
    clock.advance(RoutingTable::kHoldFor - std::chrono::seconds(1));
    table.expire_held(clock.now());
    auto young = Inbox::make();
    table.route("young", young);
    EXPECT_EQ(drain(*young).size(), 1u);

    table.pool_route_notification("session/update", update("old", "x"));
    clock.advance(RoutingTable::kHoldFor);
    table.expire_held(clock.now());
    auto old = Inbox::make();
    table.route("old", old);
    EXPECT_TRUE(drain(*old).empty());
}

json permission(const std::string& session) {
    return json{{"sessionId", session}, {"toolCall", {{"toolCallId", "t"}}}};
}

// A request held or delivered keeps its responder; an answered one has let it go (dropping a
// responder answers the adapter).
struct SentRequest {
    std::weak_ptr<Responder> responder;
    bool answered() const { return responder.expired(); }
};
SentRequest ask(RoutingTable& table, const std::string& session) {
    auto responder = std::make_shared<Responder>(std::weak_ptr<RpcConnection>(), json(1));
    SentRequest sent{responder};
    table.pool_route_request("session/request_permission", permission(session),
                             std::move(responder));
    return sent;
}
std::size_t requests_in(Inbox& inbox) {
    std::size_t n = 0;
    while (auto item = inbox.try_receive())
        n += std::holds_alternative<RoutedRequest>(*item);
    return n;
}

// The adapter waits for the answer to each of its requests. A request for a session that no chat
// has, that no running opening can turn out to be and that no session announced as its sub-agent,
// is for a session that does not exist: it is answered at once, not held until it expires.
TEST(RoutingTable, ARequestForASessionNoChatCanHaveIsAnsweredAtOnce) {
    auto table = std::make_shared<RoutingTable>();
    // Nobody opens anything.
    EXPECT_TRUE(ask(*table, "nobody").answered());

    // A new session is being opened: its id is not known yet, so the request waits for it.
    {
        auto opening = RoutingTable::begin_opening(table);
        SentRequest early = ask(*table, "new-one");
        SentRequest stray = ask(*table, "stray");
        EXPECT_FALSE(early.answered());
        EXPECT_FALSE(stray.answered());
        auto inbox = Inbox::make();
        table->route("new-one", inbox);
        opening.end();
        EXPECT_EQ(requests_in(*inbox), 1u);
        // The opening ended and nobody routed the other one: it is answered then.
        EXPECT_TRUE(stray.answered());
    }

    // A session's update announces a sub-agent; its requests may come before the chat routes it.
    auto parent = Inbox::make();
    table->route("parent", parent);
    table->pool_route_notification(
        "session/update",
        json{{"sessionId", "parent"},
             {"update", {{"sessionUpdate", "subagent_spawned"}, {"subagentSessionId", "child"}}}});
    SentRequest child = ask(*table, "child");
    EXPECT_FALSE(child.answered());
    auto child_inbox = Inbox::make();
    table->route("child", child_inbox);
    EXPECT_EQ(requests_in(*child_inbox), 1u);

    // Updates for an unknown session are still held, as the adapter may stream before its reply.
    table->pool_route_notification("session/update", update("later", "x"));
    auto later = Inbox::make();
    table->route("later", later);
    EXPECT_EQ(drain(*later), (std::vector<std::string>{"x"}));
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
        {R"({"kind":"k","label":"l","account":{"plan":1}})", false},
        {R"(["k","l",[true]])", false},
        {R"("text")", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_account_status(json::parse(c.json)).ok(), c.ok) << c.json;
    }
}

}  // namespace
}  // namespace zephrin::agent
