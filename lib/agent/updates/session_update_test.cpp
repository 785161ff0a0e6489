#include "agent/updates/session_update.h"

#include <gtest/gtest.h>

namespace zephrin::agent {
namespace {

using nlohmann::json;

std::vector<ChatEvent> run(UpdateDispatchState& state, const char* update) {
    return dispatch_session_update(state, state.session_id, json::parse(update), false);
}

std::string text_id(const std::vector<ChatEvent>& events) {
    if (events.empty())
        return "";
    if (auto* t = std::get_if<chat_event::AgentText>(&events[0]))
        return t->id;
    return "";
}

TEST(SessionUpdate, AgentMessageIdsStayUntilAnotherKindArrives) {
    auto state = UpdateDispatchState::create("s", Harness::Claude);
    const char* chunk =
        R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"a"}})";
    std::string first = text_id(run(state, chunk));
    EXPECT_EQ(first.rfind("local-", 0), 0u);
    EXPECT_EQ(first.size(), 6u + 36u);
    EXPECT_EQ(text_id(run(state, chunk)), first);
    EXPECT_TRUE(
        run(state,
            R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"t"}})")
            .empty());
    EXPECT_EQ(text_id(run(state, chunk)), first);
    run(state, R"({"sessionUpdate":"plan","entries":[]})");
    EXPECT_NE(text_id(run(state, chunk)), first);
    // Empty text: nothing, and the id is kept.
    std::string current = *state.current_message_id;
    EXPECT_TRUE(
        run(state, R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":""}})")
            .empty());
    EXPECT_EQ(*state.current_message_id, current);
    // Adapter ids are used as given.
    EXPECT_EQ(
        text_id(run(
            state,
            R"({"sessionUpdate":"agent_message_chunk","messageId":"m1","content":{"type":"text","text":"x"}})")),
        "m1");
    // Other sessions are not this chat's.
    EXPECT_TRUE(dispatch_session_update(state, "other", json::parse(chunk), false).empty());
}

TEST(SessionUpdate, PlansNoticesAndCompactionBecomeEntries) {
    auto state = UpdateDispatchState::create("s", Harness::Codex);
    auto plan = run(
        state,
        R"({"sessionUpdate":"plan","entries":[{"content":"A","status":"completed"},{"content":"B","status":"pending"}]})");
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(std::get<chat_event::Entry>(plan[0]).entry.id, "plan");
    EXPECT_EQ(std::get<chat_event::Entry>(plan[0]).entry.text, "- [x] A\n- [ ] B");

    auto n1 = run(state, R"({"sessionUpdate":"notice","title":"Heads up"})");
    EXPECT_EQ(std::get<chat_event::Entry>(n1[0]).entry.id, "notice-1");
    auto err = run(
        state,
        R"({"sessionUpdate":"notice","title":"Broken","description":"why","severity":"error"})");
    EXPECT_EQ(std::get<chat_event::Error>(err[0]).text, "Broken\n\nwhy");
    EXPECT_TRUE(run(state, R"({"sessionUpdate":"notice","title":"","description":""})").empty());
    auto n2 = run(state, R"({"sessionUpdate":"notice","title":"T","description":"D"})");
    EXPECT_EQ(std::get<chat_event::Entry>(n2[0]).entry.id, "notice-2");
    EXPECT_EQ(std::get<chat_event::Entry>(n2[0]).entry.text, "T\n\nD");

    EXPECT_TRUE(run(state, R"({"sessionUpdate":"compaction_update","status":"started"})").empty());
    auto c = run(state, R"({"sessionUpdate":"compaction_update","status":"completed"})");
    EXPECT_EQ(std::get<chat_event::Entry>(c[0]).entry.id, "compaction-3");
    auto named = run(
        state, R"({"sessionUpdate":"compaction_update","status":"completed","compactionId":"k"})");
    EXPECT_EQ(std::get<chat_event::Entry>(named[0]).entry.id, "compaction-k");
}

TEST(SessionUpdate, SessionInfoGivesFailureTitleAndGoalInOrder) {
    auto state = UpdateDispatchState::create("s", Harness::Codex);
    auto events =
        run(state, R"({"sessionUpdate":"session_info_update","title":"  Fix\nbuild (fork) ",
        "_meta":{"rezararez":{"air":{"sessionFailure":{"title":"Quota","severity":"error"},
        "goal":{"objective":"Ship","status":"active"}}}}})");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<chat_event::Error>(events[0]).text, "Quota");
    EXPECT_EQ(std::get<chat_event::Title>(events[1]).title, "Fix build");
    EXPECT_EQ((*std::get<chat_event::Goal>(events[2]).goal)["objective"], "Ship");

    auto cleared = run(
        state,
        R"({"sessionUpdate":"session_info_update","_meta":{"rezararez":{"air":{"goal":null}}}})");
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_FALSE(std::get<chat_event::Goal>(cleared[0]).goal);
    EXPECT_TRUE(
        run(state,
            R"({"sessionUpdate":"session_info_update","_meta":{"rezararez":{"air":{"goal":{"status":"x"}}}}})")
            .empty());
}

TEST(SessionUpdate, AvailableCommandsKeepSkillsWithAbsolutePaths) {
    auto state = UpdateDispatchState::create("s", Harness::Codex);
    auto events = run(state, R"({"sessionUpdate":"available_commands_update","availableCommands":[
        {"name":"$review","description":"Review","_meta":{"rezararez":{"air":{"skillPath":"/skills/review"}}}},
        {"name":"skill:lint","_meta":{"rezararez":{"air":{"skillPath":"/skills/lint"}}}},
        {"name":"rel","_meta":{"rezararez":{"air":{"skillPath":"skills/rel"}}}},
        {"name":"two words","_meta":{"rezararez":{"air":{"skillPath":"/skills/x"}}}}]})");
    auto& commands = std::get<chat_event::Commands>(events[0]).commands;
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].name, "review");
    EXPECT_EQ(commands[0].description, "Review");
    EXPECT_EQ(commands[1].name, "lint");
    auto none =
        run(state, R"({"sessionUpdate":"available_commands_update","availableCommands":[]})");
    EXPECT_TRUE(std::get<chat_event::Commands>(none[0]).commands.empty());
}

TEST(SessionUpdate, ClaudeRateLimits) {
    struct Case {
        const char* json;
        bool reported;
        UsageLimitReport::Window window;
        float percent;
        std::optional<std::string> scope;
    } cases[] = {
        {R"({"rateLimitType":"seven_day_opus","utilization":0.42})", true,
         UsageLimitReport::Window::Week, 42.0f, "Opus"},
        {R"({"rateLimitType":"five_hour","status":"rejected"})", true,
         UsageLimitReport::Window::Session, 100.0f, std::nullopt},
        {R"({"rateLimitType":"five_hour","status":"allowed"})", false, {}, 0, std::nullopt},
        {R"({"rateLimitType":"overage","utilization":1})", true,
         UsageLimitReport::Window::Unspecified, 100.0f, "Extra usage"},
    };
    for (const Case& c : cases) {
        auto r = parse_claude_rate_limit(json::parse(c.json));
        ASSERT_EQ(r.has_value(), c.reported) << c.json;
        if (!r)
            continue;
        EXPECT_EQ(r->window, c.window) << c.json;
        EXPECT_NEAR(r->percent, c.percent, 0.001) << c.json;
        EXPECT_EQ(r->scope, c.scope) << c.json;
    }
}

TEST(SessionUpdate, FreshStateFiltersOrvikNoticesOnly) {
    for (Harness h : kAllHarnesses) {
        UpdateDispatchState s = UpdateDispatchState::create("s1", h);
        EXPECT_EQ(s.session_id, "s1");
        EXPECT_FALSE(s.current_message_id.has_value());
        EXPECT_EQ(s.item_counter, 0u);
        EXPECT_EQ(s.orvik_notice_filter, h == Harness::Orvik) << harness_name(h);
    }
}

TEST(SessionUpdate, OrvikSkillDiscoveryWarningsAreDropped) {
    struct Case {
        const char* update;
        bool dropped;
    } cases[] = {
        {R"({"sessionUpdate":"notice","title":"skill discovery warning: candidate /a/b skipped"})",
         true},
        {R"({"sessionUpdate":"notice","title":"  [context]  skill discovery warning: candidate x "})",
         true},
        {R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text",)"
         R"("text":"[context] skill discovery warning: candidate y"}})",
         true},
        {R"({"sessionUpdate":"notice","title":"skill discovery warning: candidate x; )"
         R"(inventory incomplete because root is unreadable"})",
         false},
        {R"({"sessionUpdate":"notice","title":"skill discovery warning: candidate x","severity":"error"})",
         false},
        {R"({"sessionUpdate":"notice","title":"[context][context] skill discovery warning: candidate x"})",
         false},
        {R"({"sessionUpdate":"notice","title":"Skill discovery warning: candidate x"})", false},
        {R"({"sessionUpdate":"notice","title":"skill discovery warning: candidates"})", false},
    };
    for (const Case& c : cases) {
        UpdateDispatchState orvik = UpdateDispatchState::create("s1", Harness::Orvik);
        EXPECT_EQ(run(orvik, c.update).empty(), c.dropped) << c.update;
        // The same update reaches every other harness's chat.
        UpdateDispatchState codex = UpdateDispatchState::create("s1", Harness::Codex);
        EXPECT_FALSE(run(codex, c.update).empty()) << c.update;
    }
}

TEST(ChatTitle, IsOneShortCleanLine) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {" \t\n\x01 ", ""},
        {"first\nsecond", "first second"},
        {"Plan (fork) (fork)  ", "Plan"},
        {"a (fork) b", "a (fork) b"},
        {"(fork)", ""},
        {"left\u202Eright", "left right"},
        {"zero\u200Bwidth", "zero width"},
        {std::string(200, 'a'), std::string(120, 'a')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitize_chat_title(c.in), c.out) << c.in;
    // Counted in characters, not bytes.
    std::string wide;
    for (int i = 0; i < 130; ++i)
        wide += "é";
    std::string expected;
    for (int i = 0; i < 120; ++i)
        expected += "é";
    EXPECT_EQ(sanitize_chat_title(wide), expected);
}

TEST(SessionUpdate, EachKindHasOneHandlerAndUnknownKindsNone) {
    // Each case: a kind, and the handler the table gives it (null: the kind produces nothing).
    struct Case {
        std::string_view kind;
        session_update::UpdateHandler handler;
    } cases[] = {
        {"agent_message_chunk", session_update::agent_message_chunk},
        {"user_message_chunk", session_update::user_message_chunk},
        {"plan", session_update::plan},
        {"notice", session_update::notice},
        {"compaction_update", session_update::compaction_update},
        // A call and its updates are one concern.
        {"tool_call", session_update::tool_call},
        {"tool_call_update", session_update::tool_call},
        {"session_info_update", session_update::session_info_update},
        {"available_commands_update", session_update::available_commands_update},
        {"async_task_spawned", session_update::background_work},
        {"subagent_spawned", session_update::background_work},
        {"async_task_progress", session_update::background_work},
        {"async_task_state_update", session_update::background_work},
        {"subagent_state_update", session_update::background_work},
        {"usage_update", session_update::usage_update},
        // Thoughts are not shown; they only keep the current message going.
        {"agent_thought_chunk", nullptr},
        {"", nullptr},
        {"Plan", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(session_update::handler_for(c.kind), c.handler) << c.kind;
}

TEST(SessionUpdate, AHandlerRunsAloneOnTheUpdateItIsGiven) {
    auto state = UpdateDispatchState::create("s", Harness::Claude);
    json update =
        json::parse(R"({"sessionUpdate":"plan","entries":[{"content":"A","status":"completed"}]})");
    auto events = session_update::plan(state, "plan", update, false);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<chat_event::Entry>(events[0]).entry.text, "- [x] A");
    // A live user message is the application's own and is not echoed back.
    json user = json::parse(R"({"content":{"type":"text","text":"hi"}})");
    EXPECT_TRUE(
        session_update::user_message_chunk(state, "user_message_chunk", user, false).empty());
    EXPECT_EQ(session_update::user_message_chunk(state, "user_message_chunk", user, true).size(),
              1u);
}

// A replayed user message keeps its image, given as an image block or as an inline data link,
// and its skill links read as the mentions the user typed.
TEST(SessionUpdateHandlers, ReplayedUserMessagesKeepImagesAndTheirMentions) {
    using Images = std::vector<std::pair<std::string, std::string>>;  // media type, bytes
    const std::string bytes("\x00\xff", 2);
    struct Case {
        std::string content;
        std::string text;
        Images images;
    } cases[] = {
        {R"j({"type":"text","text":"[$review](<file:///s/review/SKILL.md>) this."})j",
         "$review this.",
         {}},
        {R"j({"type":"image","mimeType":"image/png","data":"AP8="})j", "", {{"image/png", bytes}}},
        {R"j({"type":"text","text":"[@shot.png](data:image/png;base64,AP8=)"})j",
         "",
         {{"image/png", bytes}}},
        // Not an image after all: kept as the text it is.
        {R"j({"type":"text","text":"[@x](data:text/plain;base64,AP8=)"})j",
         "[@x](data:text/plain;base64,AP8=)",
         {}},
        {R"j({"type":"image","mimeType":"image/png","data":"%%"})j", "", {}},
        {R"j({"type":"image","data":"AP8="})j", "", {}},
    };
    for (const auto& c : cases) {
        auto state = UpdateDispatchState::create("s", Harness::Claude);
        json update = json::object();
        update["content"] = json::parse(c.content);
        auto events = session_update::user_message_chunk(state, "user_message_chunk", update, true);
        ASSERT_EQ(events.size(), 1u) << c.content;
        const auto& entry = std::get<chat_event::Entry>(events[0]).entry;
        EXPECT_EQ(entry.text, c.text) << c.content;
        Images images;
        for (const auto& image : entry.images)
            images.emplace_back(image.mime_type, std::string(image.data()));
        EXPECT_EQ(images, c.images) << c.content;
    }
}

}  // namespace
}  // namespace zephrin::agent
