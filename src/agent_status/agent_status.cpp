/*
 * Decides whether an agent's stop is worth an alert and writes the alert's title and detail.
 * `agent_status_alert` is the gate: it updates the caller's set of unseen panes and calls
 * `compose_alert` only for a first unseen stop with known facts. That picks the status word and,
 * for chats, passes the newest entry with text to `message_preview`. Text is handled as code
 * points, so a cut never splits a UTF-8 sequence.
 */
#include "agent_status/agent_status.h"

#include <unicode/uchar.h>

#include "agent_status/texts.h"
#include "base/utf8.h"

namespace zephrin::agent_status {
namespace {

constexpr size_t kPreviewWords = 12;
constexpr size_t kPreviewChars = 90;

// Any numeric type counts, so a preview may end in a character such as "½" as well as in a plain
// digit.
bool is_letter_or_digit(char32_t c) {
    auto cp = static_cast<UChar32>(c);
    return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_space(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// `utf8::decode` has to advance `i`, as nothing else in the loop does.
std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    size_t i = 0;
    while (i < text.size())
        out.push_back(utf8::decode(text, i));
    return out;
}

std::string encode(const std::vector<char32_t>& chars) {
    std::string out;
    for (char32_t c : chars)
        utf8::append(out, c);
    return out;
}

std::string_view chat_harness_name(agent::Harness harness) {
    switch (harness) {
        case agent::Harness::Codex:
            return texts::kCodex;
        case agent::Harness::Claude:
            return texts::kClaudeCode;
        case agent::Harness::Pi:
            return texts::kPi;
        case agent::Harness::Orvik:
            return texts::kOrvik;
    }
    return texts::kOrvik;
}

}  // namespace

std::optional<std::string> message_preview(std::string_view text) {
    std::vector<char32_t> chars = decode(text);
    std::vector<std::vector<char32_t>> words;
    bool more = false;
    std::vector<char32_t> word;
    // Runs one step past the end so that a last word without trailing space is stored by the same
    // branch.
    for (size_t i = 0; i <= chars.size(); ++i) {
        if (i == chars.size() || is_space(chars[i])) {
            if (!word.empty()) {
                // `more` is set only when a thirteenth word is complete, so trailing space after
                // the twelfth does not count as a cut.
                if (words.size() == kPreviewWords) {
                    more = true;
                    break;
                }
                words.push_back(std::move(word));
                word.clear();
            }
            continue;
        }
        word.push_back(chars[i]);
    }
    if (words.empty())
        return std::nullopt;
    std::vector<char32_t> joined;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i)
            joined.push_back(U' ');
        joined.insert(joined.end(), words[i].begin(), words[i].end());
    }
    if (!more && joined.size() <= kPreviewChars)
        return encode(joined);
    // The cut may fall inside a word: twelve words of ten letters join to 131 characters, and the
    // first 90 end two letters into the ninth.
    if (joined.size() > kPreviewChars)
        joined.resize(kPreviewChars);
    // Runs for a cut by word count too, so "twelve," before a thirteenth word loses its comma. A
    // text without letters or digits shrinks to the ellipsis alone.
    while (!joined.empty() && !is_letter_or_digit(joined.back()))
        joined.pop_back();
    // The ellipsis comes on top of the limit, so a cut preview can reach 91 characters.
    return encode(joined) + "\u2026";
}

std::optional<AgentAlertText> compose_alert(uint32_t pane, const PaneFacts& facts) {
    if (const auto* terminal = std::get_if<TerminalFacts>(&facts)) {
        // A terminal recognises only the agents its shell can run.
        if (!terminal->agent || *terminal->agent == agent::Harness::Orvik)
            return std::nullopt;
        std::string_view status = terminal->needs_input ? texts::kNeedsInput : texts::kFinished;
        return AgentAlertText{
            std::string(chat_harness_name(*terminal->agent)) + " " + std::string(status),
            std::nullopt, *terminal->agent, pane};
    }
    const auto& chat = std::get<ChatFacts>(facts);
    std::string_view status = texts::kFinished;
    // The order sets the precedence: not responding hides stopped, which hides a pending question.
    // A chat that is no longer running reads as stopped even while it waits for an answer.
    if (chat.not_responding) {
        status = texts::kNotResponding;
    } else if (!chat.running || chat.last_turn_stopped) {
        status = texts::kStopped;
    } else if (chat.waiting_for_answer) {
        status = texts::kNeedsInput;
    }
    std::optional<std::string> detail;
    // The search ends at the newest entry that has text, even if that text is only white space;
    // the detail is then empty rather than taken from an older entry.
    for (auto it = chat.entries.rbegin(); it != chat.entries.rend(); ++it) {
        if (*it) {
            detail = message_preview(**it);
            break;
        }
    }
    return AgentAlertText{std::string(chat_harness_name(chat.harness)) + " " + std::string(status),
                          std::move(detail), chat.harness, pane};
}

AgentStatusOutcome agent_status_alert(std::set<uint32_t>& unseen, uint32_t pane, bool working,
                                      bool seen, const std::optional<PaneFacts>& facts) {
    AgentStatusOutcome out;
    out.started = working;
    // Either case clears the mark, which is what lets the pane's next unseen stop alert again.
    if (working || seen) {
        unseen.erase(pane);
        return out;
    }
    if (unseen.contains(pane))
        return out;
    // Marked before the facts are checked, so a stop that yields no alert still silences later
    // ones until the pane is seen or its agent works again.
    unseen.insert(pane);
    if (!facts)
        return out;
    out.alert = compose_alert(pane, *facts);
    return out;
}

}  // namespace zephrin::agent_status
