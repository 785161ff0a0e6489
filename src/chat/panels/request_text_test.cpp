#include "chat/panels/request_text.h"

#include <gtest/gtest.h>

namespace zephrin::chat::panels {
namespace {

using Tag = agent::RequestKind::Tag;

// Each request kind has its fixed title; a titled request shows the agent's text, an untitled
// one "Allow this request?".
TEST(RequestText, Titles) {
    struct Case {
        agent::RequestKind kind;
        std::string want;
    } cases[] = {
        {{Tag::RunCommand, ""}, "Run this command?"},
        {{Tag::FileChanges, ""}, "Allow these file changes?"},
        {{Tag::Edit, ""}, "Allow this edit?"},
        {{Tag::ReadFile, ""}, "Allow reading this file?"},
        {{Tag::FetchPage, ""}, "Allow fetching this page?"},
        {{Tag::Search, ""}, "Allow this search?"},
        {{Tag::AllowNamed, "web access"}, "Allow web access?"},
        {{Tag::Titled, "Deploy to staging"}, "Deploy to staging"},
        {{Tag::Other, ""}, "Allow this request?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(request_title_text(c.kind), c.want);
}

// An agent's title cannot carry control characters or reorder the text around it: those
// characters are dropped (the fault this guards against: a right-to-left override making
// "Run rm -rf" read as something harmless).
TEST(RequestText, TitlesDropControlAndBidiOverrides) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"Delete\u202Etxt.exe", "Deletetxt.exe"},
        {"a\u2066b\u2069c\u202Ad\u202Ce", "abcde"},
        {"line\nbreak\ttab\x1b[31m", "linebreaktab[31m"},
        {"c1\u0085\u009Bend", "c1end"},
        {"caf\u00E9 \u05D0\u200F ok", "caf\u00E9 \u05D0\u200F ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_title(c.in), c.want);
        EXPECT_EQ(request_title_text({Tag::Titled, c.in}), c.want);
    }
    EXPECT_EQ(request_title_text({Tag::AllowNamed, "x\u202Ey"}), "Allow xy?");
}

// A code value is fenced one backtick longer than its longest backtick run, at least three, so
// the agent's text cannot close the block and turn the rest into markdown.
TEST(RequestText, CodeFenceOutlastsBacktickRuns) {
    struct Case {
        std::string code, language, want;
    } cases[] = {
        {"ls -la", "bash", "```bash\nls -la\n```"},
        {"echo ```", "bash", "````bash\necho ```\n````"},
        {"a `b` c", "", "```\na `b` c\n```"},
        {"`````` x", "", "```````\n`````` x\n```````"},
        {"", "", "```\n\n```"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fenced_code_block(c.code, c.language), c.want) << c.code;
}

agent::Question text_question(std::string key, bool optional = false) {
    agent::Question q;
    q.key = std::move(key);
    q.title = "Name?";
    q.optional = optional;
    return q;
}

// The answers of a question are its options, else its trimmed free answer; the trimmed text is
// what is sent (the fault: it used to be validated trimmed but sent as typed).
TEST(RequestText, FreeAnswerSentTrimmed) {
    agent::AgentRequest request;
    request.questions = {text_question("name"), text_question("note", true), text_question("pick")};
    std::vector<QuestionAnswerState> states{{{}, "  Ada \n"}, {{}, "   "}, {{"B"}, " typed "}};
    auto map = request_answer_map(request, states);
    EXPECT_EQ(map.at("name"), std::vector<std::string>{"Ada"});
    EXPECT_TRUE(map.at("note").empty());
    EXPECT_EQ(map.at("pick"), std::vector<std::string>{"B"});
}

// Only as many questions as have answer states are answered and validated.
TEST(RequestText, ShorterListWins) {
    agent::AgentRequest request;
    request.questions = {text_question("a"), text_question("b")};
    std::vector<QuestionAnswerState> states{{{}, "x"}};
    EXPECT_EQ(request_answer_map(request, states).size(), 1u);
    EXPECT_TRUE(request_answers_valid(request, states));
}

// A required question with a blank free answer has no answer: no error line, Submit disabled.
TEST(RequestText, BlankAnswer) {
    agent::AgentRequest request;
    request.questions = {text_question("a")};
    std::vector<QuestionAnswerState> states{{{}, "   "}};
    EXPECT_FALSE(question_error(request.questions[0], states[0]));
    EXPECT_FALSE(request_answers_valid(request, states));
    request.questions[0].optional = true;
    EXPECT_TRUE(request_answers_valid(request, states));
}

// A boolean answer is checked case-sensitively.
TEST(RequestText, BooleanAnswerCase) {
    agent::Question q = text_question("ok");
    q.kind = agent::AnswerKind::Boolean;
    EXPECT_EQ(question_error(q, {{}, "True"}), "Enter true or false");
    EXPECT_FALSE(question_error(q, {{}, " true "}));
}

// Single choice keeps exactly the clicked option; multiple choice toggles it.
TEST(RequestText, ChooseOption) {
    std::vector<std::string> s;
    choose_answer_option(s, "A", false);
    choose_answer_option(s, "B", false);
    EXPECT_EQ(s, std::vector<std::string>{"B"});
    choose_answer_option(s, "B", false);
    EXPECT_EQ(s, std::vector<std::string>{"B"});
    std::vector<std::string> m;
    choose_answer_option(m, "A", true);
    choose_answer_option(m, "B", true);
    choose_answer_option(m, "A", true);
    EXPECT_EQ(m, std::vector<std::string>{"B"});
}

// The free-answer row is chosen with text and no option; icons follow selected and multiple.
TEST(RequestText, FreeAnswerRowAndIcons) {
    EXPECT_TRUE(free_answer_chosen({}, " x "));
    EXPECT_FALSE(free_answer_chosen({"A"}, "x"));
    EXPECT_FALSE(free_answer_chosen({}, "  "));
    EXPECT_EQ(answer_option_icon(true, true), "icons/checkbox-fill.svg");
    EXPECT_EQ(answer_option_icon(true, false), "icons/radiobox-fill.svg");
    EXPECT_EQ(answer_option_icon(false, true), "icons/square-line.svg");
    EXPECT_EQ(answer_option_icon(false, false), "icons/round-line.svg");
}

// The message is not repeated when it equals a question's title or description.
TEST(RequestText, MessageShownOnce) {
    agent::AgentRequest request;
    request.kind = {Tag::Titled, "  Name?  "};
    request.questions = {text_question("a")};
    EXPECT_FALSE(shows_request_message(request));
    request.kind.text = "Tell me";
    EXPECT_TRUE(shows_request_message(request));
    request.kind.text = "   ";
    EXPECT_FALSE(shows_request_message(request));
}

// Two to five pending requests show dots; six or more the text "1 of N".
TEST(RequestText, Dots) {
    EXPECT_EQ(request_dots(1).dots, 0u);
    EXPECT_EQ(request_dots(2).dots, 2u);
    EXPECT_EQ(request_dots(5).dots, 5u);
    EXPECT_EQ(request_dots(6).dots, 0u);
    EXPECT_EQ(request_dots(6).text, "1 of 6");
}

// The disabled backgrounds are the button colours at alpha 40/255 over the panel, rounded down.
TEST(RequestText, DisabledBackground) {
    EXPECT_EQ(disabled_button_background(0xEDEDED), 0x393939u);
    EXPECT_EQ(disabled_button_background(0x2D2D2D), 0x1B1B1Bu);
}

}  // namespace
}  // namespace zephrin::chat::panels
