/*
 * Turns an agent's permission or question request into the strings, icon paths and colour the
 * panel shows, and the user's choices into the answers sent back. The functions keep no state
 * between calls; the caller holds the `QuestionAnswerState` list, whose entries match the
 * request's questions by index. `question_answers` decides what counts as an answer, and the
 * answer map, the error line and the overall check all go through it, so what is checked is what
 * is sent.
 */
#include "chat/panels/request_text.h"

#include <algorithm>
#include <filesystem>

#include "agent/unicode_text.h"
#include "base/utf8.h"
#include "common/visible_name.h"
#include "components/theme/roles.h"

namespace zephrin::chat::panels {

namespace {

std::string_view trim(std::string_view s) {
    return agent::trim_unicode_space(s);
}

}  // namespace

std::string request_title_text(const agent::RequestKind& kind) {
    using Tag = agent::RequestKind::Tag;
    switch (kind.tag) {
        case Tag::RunCommand:
            return "Run this command?";
        case Tag::FileChanges:
            return "Allow these file changes?";
        case Tag::Edit:
            return "Allow this edit?";
        case Tag::ReadFile:
            return "Allow reading this file?";
        case Tag::FetchPage:
            return "Allow fetching this page?";
        case Tag::Search:
            return "Allow this search?";
        case Tag::AllowNamed:
            return "Allow " + sanitize_title(kind.text) + "?";
        case Tag::Titled:
            return sanitize_title(kind.text);
        // Falls out to the general question below, as would a tag value without a case.
        case Tag::Other:
            break;
    }
    return "Allow this request?";
}

std::string fenced_code_block(std::string_view code, std::string_view language) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : code) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
    std::string out;
    out.reserve(code.size() + 2 * fence.size() + language.size() + 2);
    out += fence;
    out += language;
    out += '\n';
    out += code;
    out += '\n';
    out += fence;
    return out;
}

components::text::TextSource detail_source(const agent::RequestDetail& detail) {
    // Escaped before fencing, so the fence is measured against the very text it encloses.
    std::string shown = common::bidi_controls_visible(detail.text);
    if (!detail.code)
        return components::text::TextSource::plain(std::move(shown));
    // The language is one of the fixed names in `detail_language` or empty, so no text from the
    // label reaches the opening fence line.
    return components::text::TextSource::markdown(
        fenced_code_block(shown, detail_language(detail.label)));
}

std::string detail_label(std::string_view label) {
    return common::visible_name(label);
}

std::string description_text(std::string_view description) {
    return common::bidi_controls_visible(description);
}

std::string detail_language(std::string_view label) {
    if (label == "Command")
        return "bash";
    const std::filesystem::path path{std::string(label)};
    const std::string name = path.filename().string();
    // Matched on the whole name before the extension is looked at: `Dockerfile.dev` has the
    // extension `.dev`, which the table does not know.
    if (name == "Dockerfile" || name == "Containerfile" || name.starts_with("Dockerfile."))
        return "dockerfile";
    // A name whose sole dot comes first has an empty `extension()`, so the table could not find
    // these.
    if (name == ".bashrc" || name == ".bash_profile" || name == ".profile" || name == ".zshrc")
        return "bash";
    static const std::pair<const char*, const char*> kByExtension[] = {
        {".go", "go"},          {".py", "python"},      {".sh", "bash"},
        {".bash", "bash"},      {".css", "css"},        {".rs", "rust"},
        {".ts", "typescript"},  {".tsx", "tsx"},        {".js", "javascript"},
        {".mjs", "javascript"}, {".cjs", "javascript"}, {".jsx", "javascript"},
        {".html", "html"},      {".htm", "html"},       {".json", "json"},
    };
    const std::string ext = path.extension().string();
    // Compared case-sensitively: `a.PY` finds no language and gets a fence without one.
    for (const auto& [e, language] : kByExtension) {
        if (ext == e)
            return language;
    }
    return {};
}

std::vector<std::string> question_answers(const std::vector<std::string>& selected,
                                          std::string_view free_text) {
    if (!selected.empty())
        return selected;
    std::string_view trimmed = trim(free_text);
    if (trimmed.empty())
        return {};
    return {std::string(trimmed)};
}

std::map<std::string, std::vector<std::string>> request_answer_map(
    const agent::AgentRequest& request, const std::vector<QuestionAnswerState>& states) {
    std::map<std::string, std::vector<std::string>> map;
    const std::size_t n = std::min(request.questions.size(), states.size());
    for (std::size_t i = 0; i < n; ++i) {
        // An unanswered question is entered with an empty list rather than left out; of two
        // questions with the same key, the later one's answers stay.
        map[request.questions[i].key] = question_answers(states[i].selected, states[i].free_text);
    }
    return map;
}

std::optional<std::string> question_error(const agent::Question& question,
                                          const QuestionAnswerState& state) {
    auto answers = question_answers(state.selected, state.free_text);
    // No error line shows before there is an answer, even for a required question;
    // `request_answers_valid` hands the empty list to the validator instead, so the button can
    // still be disabled.
    if (answers.empty())
        return std::nullopt;
    return agent::validate_elicitation_answer(question, answers);
}

bool request_answers_valid(const agent::AgentRequest& request,
                           const std::vector<QuestionAnswerState>& states) {
    const std::size_t n = std::min(request.questions.size(), states.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto answers = question_answers(states[i].selected, states[i].free_text);
        if (agent::validate_elicitation_answer(request.questions[i], answers))
            return false;
    }
    return true;
}

void choose_answer_option(std::vector<std::string>& selected, const std::string& value,
                          bool multiple) {
    if (!multiple) {
        selected = {value};
        return;
    }
    // A second click takes the value out; choosing it again puts it at the end, as the list is in
    // order of choosing.
    if (std::find(selected.begin(), selected.end(), value) != selected.end()) {
        std::erase(selected, value);
    } else {
        selected.push_back(value);
    }
}

bool free_answer_chosen(const std::vector<std::string>& selected, std::string_view free_text) {
    return selected.empty() && !trim(free_text).empty();
}

std::string_view answer_option_icon(bool selected, bool multiple) {
    if (selected)
        return multiple ? "icons/checkbox-fill.svg" : "icons/radiobox-fill.svg";
    return multiple ? "icons/square-line.svg" : "icons/round-line.svg";
}

bool shows_request_message(const agent::AgentRequest& request) {
    if (request.kind.tag != agent::RequestKind::Tag::Titled)
        return false;
    std::string_view message = trim(request.kind.text);
    if (message.empty())
        return false;
    for (const auto& q : request.questions) {
        if (trim(q.title) == message)
            return false;
        if (q.description && trim(*q.description) == message)
            return false;
    }
    return true;
}

RequestDots request_dots(std::size_t pending) {
    if (pending < 2)
        return {};
    if (pending < 6)
        return {pending, {}};
    return {0, "1 of " + std::to_string(pending)};
}

std::uint32_t disabled_button_background(std::uint32_t rgb) {
    std::uint32_t out = 0;
    // Shifts 16, 8 and 0 cover the three colour channels; `shift` is signed so that the step to -8
    // ends the loop.
    for (int shift = 16; shift >= 0; shift -= 8) {
        std::uint32_t fg = (rgb >> shift) & 0xFF;
        std::uint32_t bg = (role::panel >> shift) & 0xFF;
        // For 0xED over the panel's 0x18: (237 * 40 + 24 * 215) / 255 = 14640 / 255, rounded down
        // to 57, which is 0x39. The weights add up to 255, so a channel cannot pass 255 and spill
        // into its neighbour.
        out |= ((fg * 40 + bg * (255 - 40)) / 255) << shift;
    }
    return out;
}

}  // namespace zephrin::chat::panels
