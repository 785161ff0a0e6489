#pragma once

// What the request panel shows and sends for an agent's permission or question request, kept
// apart from its elements: the title, the code block of a detail, the answers of a question and
// the paging indicator. Titles and code come from the agent, so they are made safe here: a title
// loses control and bidirectional-override characters, and code is fenced with a backtick run
// longer than any inside it, so it cannot close its block early.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/updates/agent_request.h"
#include "chat/transcript/text_trim.h"
#include "components/text/source.h"

namespace zephrin::chat::panels {

// Titles lose control and bidirectional-override characters (chat/transcript/text_trim.h).
using chat::sanitize_title;

// "Run this command?", "Allow these file changes?", …, the agent's own text for a titled request.
std::string request_title_text(const agent::RequestKind& kind);

// A fenced markdown code block: the fence is one backtick longer than the longest run of
// backticks in `code`, and at least three.
std::string fenced_code_block(std::string_view code, std::string_view language);

// What a detail's value shows: markdown of its fenced code block (in the language its label
// names) for code, plain text otherwise; bidirectional controls as escapes either way.
components::text::TextSource detail_source(const agent::RequestDetail& detail);
// A detail's label line ("Details", a file's path, "Change"), control characters as escapes.
std::string detail_label(std::string_view label);
// A question's or an option's description: bidirectional controls as escapes.
std::string description_text(std::string_view description);

// The language of a detail's code block: "bash" for a command, else the one its label names as
// a file path (empty when none).
std::string detail_language(std::string_view label);

// The answers of one question: the selected options, else the trimmed free answer when it is not
// empty, else none. The trimmed text is what is validated and what is sent.
std::vector<std::string> question_answers(const std::vector<std::string>& selected,
                                          std::string_view free_text);

// What the panel keeps per question: the chosen options in the order chosen and the free answer
// as typed.
struct QuestionAnswerState {
    std::vector<std::string> selected;
    std::string free_text;
};

// The answers to send, by question key, for as many questions as have answer states. Free
// answers go out trimmed, exactly as they were validated.
std::map<std::string, std::vector<std::string>> request_answer_map(
    const agent::AgentRequest& request, const std::vector<QuestionAnswerState>& states);

// The error shown under question `index`, when it has an answer that is refused; none otherwise.
std::optional<std::string> question_error(const agent::Question& question,
                                          const QuestionAnswerState& state);

// Allow/Submit is enabled when every question (up to the shorter list) accepts its answers; a
// question without any answer fails unless it is optional.
bool request_answers_valid(const agent::AgentRequest& request,
                           const std::vector<QuestionAnswerState>& states);

// An option click: a multiple-choice question toggles the value, a single-choice question keeps
// exactly this value.
void choose_answer_option(std::vector<std::string>& selected, const std::string& value,
                          bool multiple);

// The free-answer row counts as chosen when its trimmed text is not empty and no option is.
bool free_answer_chosen(const std::vector<std::string>& selected, std::string_view free_text);

// "icons/checkbox-fill.svg", "icons/radiobox-fill.svg", "icons/square-line.svg",
// "icons/round-line.svg".
std::string_view answer_option_icon(bool selected, bool multiple);

// The agent's message is shown above the questions unless it is blank or repeats a question's
// title or description (all compared trimmed).
bool shows_request_message(const agent::AgentRequest& request);

// The paging indicator: one dot per pending request below 6, else the text "1 of N"; nothing
// below 2.
struct RequestDots {
    std::size_t dots = 0;
    std::string text;
};
RequestDots request_dots(std::size_t pending);

// A colour laid at alpha 40/255 over the panel colour #181818, each channel rounded down: the
// disabled background of the request buttons.
std::uint32_t disabled_button_background(std::uint32_t rgb);

}  // namespace zephrin::chat::panels
