/*
 * Checks reading and answering of adapter requests through the public functions, with JSON
 * literals as input. Two helpers build a permission form and a question form by way of
 * read_agent_request, so the reply tests also depend on the reading code. Tables hold the cases
 * where one rule has many inputs, and each loop prints the input, so a failure can be traced to
 * its row. The forms are built in memory and the replies compared as JSON values, so no connection
 * is needed.
 */
#include "agent/updates/agent_request.h"

#include <gtest/gtest.h>

namespace zephrin::agent {
namespace {

using nlohmann::json;
using Tag = RequestKind::Tag;

// Uses EXPECT because ASSERT needs a function that returns void. After a failure it hands back a
// default form, so the caller's comparisons still run instead of reading an empty optional.
RequestForm permission(const char* params) {
    auto form = read_agent_request("session/request_permission", json::parse(params), "1");
    EXPECT_TRUE(form.has_value());
    return form ? *form : RequestForm{};
}

// Details are compared as whole lists, so a missing, extra or reordered one fails the case. Flags
// left out of an expected detail are false: {"Command", "ls", true} is code, and its label is not
// a path.
TEST(AgentRequest, PermissionKindsDetailsAndToolKindsFollowTheToolCall) {
    struct Case {
        const char* params;
        RequestKind kind;
        std::optional<ToolKind> tool;
        std::vector<RequestDetail> details;
    } cases[] = {
        // A command alone is the one detail, as code.
        {R"({"toolCall":{"kind":"execute","rawInput":{"command":"make test"}}})",
         {Tag::RunCommand, ""},
         ToolKind::Run,
         {{"Command", "make test", true}}},
        // A kind outside the table with a title asks the title; without one it is Other.
        {R"({"toolCall":{"kind":"think","title":"Plan the work"}})",
         {Tag::Titled, "Plan the work"},
         std::nullopt,
         {}},
        {R"({"toolCall":{"kind":"think"}})", {Tag::Other, ""}, std::nullopt, {}},
        // Two diffs give two details in order; one without a path is a "Change".
        {R"({"toolCall":{"kind":"edit","content":[{"type":"diff","path":"a.cpp","newText":"x"},
            {"type":"diff","newText":"y"}]}})",
         {Tag::FileChanges, ""},
         ToolKind::Edit,
         {{"a.cpp", "x", true, true}, {"Change", "y", true, false}}},
        // Nothing else to show: the title is the request.
        {R"({"toolCall":{"kind":"read","title":"Read main.cpp","rawInput":{}}})",
         {Tag::ReadFile, ""},
         ToolKind::Read,
         {{"Request", "Read main.cpp", false}}},
        // A terminal's command sits inside its request; other raw input is shown as JSON.
        {R"({"toolCall":{"kind":"execute","name":"shell","rawInput":{"request":{"command":"ls"}}}})",
         {Tag::RunCommand, ""},
         ToolKind::Run,
         {{"Command", "ls", true}}},
        {R"({"toolCall":{"kind":"fetch","rawInput":{"url":"u"}}})",
         {Tag::FetchPage, ""},
         std::nullopt,
         {{"Input", "{\n  \"url\": \"u\"\n}", true}}},
        {R"({"toolCall":{"kind":"search","content":[{"type":"content","content":{"text":"why"}}]}})",
         {Tag::Search, ""},
         ToolKind::Search,
         {{"Details", "why", false}}},
    };
    for (const Case& c : cases) {
        RequestForm form = permission(c.params);
        // The kind is compared with its text, so a title that slips into a kind such as RunCommand
        // would fail here as well.
        EXPECT_EQ(form.request.kind, c.kind) << c.params;
        EXPECT_EQ(form.request.tool_kind, c.tool) << c.params;
        EXPECT_EQ(form.request.details, c.details) << c.params;
    }
}

// A permission request describes its tool by what the session reported of it, unless it says so
// itself.
TEST(AgentRequest, ARequestsToolCallIsCompletedFromTheOpenToolCall) {
    // The earlier update holds the kind and the command that the request below lacks. Both have a
    // title, which shows which side wins.
    std::unordered_map<std::string, json> open_tools{
        {"t1", json::parse(R"({"sessionUpdate":"tool_call","toolCallId":"t1","kind":"execute",
                              "title":"Run tests","rawInput":{"command":"make test"}})")}};
    auto params = complete_tool_call(
        json::parse(R"({"sessionId":"s","toolCall":{"toolCallId":"t1","title":"Run the tests"}})"),
        open_tools);
    // The request keeps its own title, "Run the tests", while the kind is filled in from the
    // update.
    EXPECT_EQ(params["toolCall"]["title"], "Run the tests");
    EXPECT_EQ(params["toolCall"]["kind"], "execute");
    // Reading the completed params shows that the copied keys are enough for the command to appear
    // as a detail.
    auto form = read_agent_request("session/request_permission", params, "1");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->request.kind, (RequestKind{Tag::RunCommand, ""}));
    EXPECT_EQ(form->request.details, (std::vector<RequestDetail>{{"Command", "make test", true}}));
    // An unknown or missing id, or no tool call at all, leaves the params as they are.
    for (const char* text :
         {R"({"toolCall":{"toolCallId":"t2"}})", R"({"toolCall":{"toolCallId":1}})",
          R"({"toolCall":"t1"})", R"({"options":[]})", R"([1])"}) {
        // The rows stop at different checks: an unknown id, an id that is a number, a tool call
        // that is a string, none at all, and params that are an array. The expected value is
        // parsed afresh, so any added key shows up.
        EXPECT_EQ(complete_tool_call(json::parse(text), open_tools), json::parse(text)) << text;
    }
}

// The first case lists "allow_always" before "allow_once" and expects "b", so choosing by position
// would fail it. The reject case is ordered the same way and expects "o".
TEST(AgentRequest, PermissionAnswersPickAnOptionByItsKind) {
    struct Case {
        const char* options;
        bool accept;
        json reply;
    } cases[] = {
        {R"([{"optionId":"a","kind":"allow_always"},{"optionId":"b","kind":"allow_once"}])",
         true,
         {{"outcome", {{"outcome", "selected"}, {"optionId", "b"}}}}},
        {R"([{"optionId":"x","kind":"other"},{"optionId":"a","kind":"allow_always"}])",
         true,
         {{"outcome", {{"outcome", "selected"}, {"optionId", "a"}}}}},
        // No allow kind at all: the first option.
        {R"([{"optionId":"x","kind":"other"}])",
         true,
         {{"outcome", {{"outcome", "selected"}, {"optionId", "x"}}}}},
        {R"([{"optionId":"r","kind":"reject_always"},{"optionId":"o","kind":"reject_once"}])",
         false,
         {{"outcome", {{"outcome", "selected"}, {"optionId", "o"}}}}},
        // Nothing to deny with, or no options: cancelled either way.
        {R"([{"optionId":"x","kind":"allow_once"}])",
         false,
         {{"outcome", {{"outcome", "cancelled"}}}}},
        {R"([])", true, {{"outcome", {{"outcome", "cancelled"}}}}},
    };
    for (const Case& c : cases) {
        // The tool call is left empty because the reply depends only on the options and on
        // `accept`.
        std::string params = std::string(R"({"toolCall":{},"options":)") + c.options + "}";
        auto reply = build_request_reply(permission(params.c_str()), c.accept, {});
        // Stops before std::get, which throws if the variant holds an error text instead.
        ASSERT_TRUE(std::holds_alternative<json>(reply)) << c.options;
        EXPECT_EQ(std::get<json>(reply), c.reply) << c.options;
    }
}

// The same elicitation method is refused in "url" mode and served in "form" mode. The served one
// has neither message nor schema, so those are not required for a form.
TEST(AgentRequest, OtherMethodsAndFormlessElicitationsAreNotServed) {
    EXPECT_FALSE(read_agent_request("fs/read_text_file", json::object(), "1"));
    EXPECT_FALSE(read_agent_request("elicitation/create", json{{"mode", "url"}}, "1"));
    EXPECT_TRUE(read_agent_request("elicitation/create", json{{"mode", "form"}}, "1"));
}

// Takes only the schema and wraps it in a fixed message and id. The result is dereferenced without
// a check, since this method and mode always give a form.
RequestForm form(const char* schema) {
    json params = {{"mode", "form"}, {"message", "Pick"}, {"requestedSchema", json::parse(schema)}};
    return *read_agent_request("elicitation/create", params, "7");
}

// Three properties give two questions, because "colour_custom" is folded into "colour". Only
// "colour" is required, so "n" may be left unanswered.
TEST(AgentRequest, CompanionsAreNotFieldsAndTakeTypedAnswers) {
    RequestForm f = form(R"({"properties":{
        "colour":{"type":"string","enum":["red","blue"]},
        "colour_custom":{"type":"string"},
        "n":{"type":"integer"}},"required":["colour"]})");
    ASSERT_EQ(f.request.questions.size(), 2u);
    // "n" comes first because the shorter key sorts before "colour", although it is written last
    // in the schema.
    EXPECT_EQ(f.request.questions[0].key, "n");
    EXPECT_EQ(f.request.questions[1].key, "colour");
    EXPECT_TRUE(f.request.questions[1].custom);
    EXPECT_EQ(f.request.questions[1].placeholder, "Type another answer");
    EXPECT_EQ(f.request.kind, (RequestKind{Tag::Titled, "Pick"}));
    // "green" is not among the labels, so it is sent under "colour_custom" and "colour" itself is
    // absent. The unanswered "n" leaves no key either.
    auto typed = build_request_reply(f, true, {{"colour", {"green"}}});
    EXPECT_EQ(std::get<json>(typed),
              (json{{"action", "accept"}, {"content", {{"colour_custom", "green"}}}}));
    // "blue" is a label and goes under the field's own key. The answer " 4 " is trimmed and sent
    // as the number 4, not as text.
    auto chosen = build_request_reply(f, true, {{"colour", {"blue"}}, {"n", {" 4 "}}});
    EXPECT_EQ(std::get<json>(chosen),
              (json{{"action", "accept"}, {"content", {{"colour", "blue"}, {"n", 4}}}}));
}

// The options are read from "anyOf" inside "items". The pick "B" is a label and comes back as its
// value "b", inside a list.
TEST(AgentRequest, OnePickOfAMultipleChoiceIsStillAList) {
    RequestForm f = form(R"({"properties":{"tags":{"type":"array",
        "items":{"anyOf":[{"const":"a","title":"A"},{"const":"b","title":"B"}]}}}})");
    ASSERT_EQ(f.request.questions.size(), 1u);
    EXPECT_TRUE(f.request.questions[0].multiple);
    auto reply = build_request_reply(f, true, {{"tags", {"B"}}});
    EXPECT_EQ(std::get<json>(reply), (json{{"action", "accept"}, {"content", {{"tags", {"b"}}}}}));
}

TEST(AgentRequest, AnswersAreCheckedBeforeAnythingIsSent) {
    // The three flags in a row are `multiple`, `custom` and `optional`. The integer and number
    // questions are optional while the other two are required, so an empty answer list can be
    // tried both ways.
    Question boolean{"b", "b", std::nullopt, AnswerKind::Boolean, {}, false, false, false, ""};
    Question integer{"i", "i", std::nullopt, AnswerKind::Integer, {}, false, false, true, ""};
    Question number{"x", "x", std::nullopt, AnswerKind::Number, {}, false, false, true, ""};
    Question single{
        "s", "s", std::nullopt, AnswerKind::Text, {{"A", json("a"), ""}}, false, false, false, ""};
    struct Case {
        const Question* question;
        std::vector<std::string> answers;
        std::optional<std::string> error;
    } cases[] = {
        {&boolean, {" true "}, std::nullopt},
        {&boolean, {"yes"}, "Enter true or false"},
        {&boolean, {}, "Choose or enter an answer"},
        {&boolean, {"  "}, "Enter an answer"},
        {&integer, {"1.5"}, "Enter a whole number"},
        {&integer, {}, std::nullopt},
        {&number, {"1.5"}, std::nullopt},
        {&number, {"-3"}, std::nullopt},
        {&number, {"many"}, "Enter a number"},
        {&single, {"A", "A"}, "Choose one answer"},
        {&single, {"B"}, "Choose an available answer"},
    };
    // Some rows depend on the order of the checks. A blank answer to the required boolean is
    // reported as missing before it is read as a boolean, and two picks of "A" fail on their count
    // although both are labels.
    for (const Case& c : cases) {
        EXPECT_EQ(validate_elicitation_answer(*c.question, c.answers), c.error)
            << c.question->key << " " << (c.answers.empty() ? "" : c.answers[0]);
    }
    // Called directly here, as validation only reports errors and does not return the converted
    // value.
    EXPECT_EQ(std::get<json>(convert_answer(AnswerKind::Boolean, " true ")), json(true));
    EXPECT_EQ(std::get<std::string>(convert_answer(AnswerKind::Unsupported, "x")),
              "This field's answer type is not supported");
}

// The same unreadable answer "x" is used twice: declining never looks at it, while accepting
// returns its error text in place of a result.
TEST(AgentRequest, DecliningIgnoresTheAnswersAndAWrongAnswerSendsNothing) {
    RequestForm f = form(R"({"properties":{"n":{"type":"integer"}},"required":["n"]})");
    EXPECT_EQ(std::get<json>(build_request_reply(f, false, {{"n", {"x"}}})),
              (json{{"action", "decline"}}));
    EXPECT_EQ(std::get<std::string>(build_request_reply(f, true, {{"n", {"x"}}})),
              "Enter a whole number");
    // The failed answer has not changed the form, so it can still be withdrawn.
    EXPECT_EQ(withdrawn_request_reply(f), (json{{"action", "cancel"}}));
}

}  // namespace
}  // namespace zephrin::agent
