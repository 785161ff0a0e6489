/*
 * Turns the typed text into a ranked list of commands. A text that passes the gate and starts with
 * a slash is compared with the name of each command the harness offers, and the hits are sorted by
 * score. The candidate order is the order of the unfiltered list and also settles ties, so
 * changing it changes both.
 */
#include "chat/composer/slash_command.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"
#include "file_search/fuzzy.h"

namespace zephrin::chat::composer {
namespace {

// Indexed by the enum's value: the order must match the first five enumerators, so that GoalPause,
// value 1, finds "goal pause".
constexpr std::array<std::string_view, 5> kGoalNames{"goal", "goal pause", "goal resume",
                                                     "goal clear", "compact"};

bool has_space(std::string_view text) {
    // The loop has no step of its own because decode moves `i` past the character it reads.
    for (std::size_t i = 0; i < text.size();) {
        if (utf8::is_space(utf8::decode(text, i)))
            return true;
    }
    return false;
}

bool ends_in_space(std::string_view text) {
    if (text.empty())
        return false;
    std::size_t start = text.size() - 1;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the last character. The
    // three-byte space U+3000 would not be recognised from its last byte alone.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    std::size_t i = start;
    return utf8::is_space(utf8::decode(text, i));
}

}  // namespace

std::string_view slash_command_name(SlashCommand command) {
    switch (command) {
        case SlashCommand::Model:
            return "model";
        case SlashCommand::New:
            return "new";
        case SlashCommand::Usage:
            return "usage";
        case SlashCommand::Session:
            return "session";
        case SlashCommand::Resume:
            return "resume";
        case SlashCommand::Fast:
            return "fast";
        default:
            // Only the five goal and compact commands may get here. A new enumerator needs its own
            // case, or it would index past the end of the array.
            return kGoalNames[static_cast<std::size_t>(command)];
    }
}

std::vector<SlashCommand> slash_command_candidates(agent::Harness harness) {
    using S = SlashCommand;
    std::vector<S> list{S::Model, S::New, S::Usage, S::Session, S::Resume};
    if (harness != agent::Harness::Pi)
        list.push_back(S::Fast);
    switch (harness) {
        case agent::Harness::Codex:
            list.insert(list.end(),
                        {S::Goal, S::GoalPause, S::GoalResume, S::GoalClear, S::Compact});
            break;
        case agent::Harness::Claude:
            list.insert(list.end(), {S::Goal, S::GoalClear, S::Compact});
            break;
        case agent::Harness::Pi:
            list.push_back(S::Compact);
            break;
        case agent::Harness::Orvik:
            break;
    }
    return list;
}

std::vector<SlashCommand> slash_command_matches(std::string_view text, agent::Harness harness,
                                                const SlashListGate& gate) {
    if (gate.folder_chooser_open || gate.picker_open || !gate.composer_focused || gate.dismissed)
        return {};
    if (text.empty() || text.front() != '/')
        return {};
    // The list closes as soon as a space follows the command name.
    if (text.size() > 1 && ends_in_space(text))
        return {};
    const std::string_view query = text.substr(1);
    const bool spaced = has_space(query);
    const auto atom = file_search::query_atom(query);
    struct Scored {
        SlashCommand command;
        std::uint16_t score;
    };
    std::vector<Scored> scored;
    for (SlashCommand c : slash_command_candidates(harness)) {
        std::string_view name = slash_command_name(c);
        // With a space inside, the query must be an exact prefix: "goal c" keeps "goal clear" and
        // drops "goal pause". These hits all score 0 and so stay in candidate order.
        if (spaced) {
            if (query.size() <= name.size() && name.substr(0, query.size()) == query)
                scored.push_back({c, 0});
        } else if (auto s = file_search::fuzzy_atom_score(atom, name); s.matched) {
            scored.push_back({c, s.score});
        }
    }
    // The sort must be stable, or commands with equal scores could change places.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<SlashCommand> out;
    out.reserve(scored.size());
    for (const auto& s : scored)
        out.push_back(s.command);
    return out;
}

std::size_t slash_highlight_row(std::size_t highlight, std::size_t count) {
    // Zero is handled apart because `count - 1` would wrap around to a huge unsigned number.
    return count == 0 ? 0 : std::min(highlight, count - 1);
}

}  // namespace zephrin::chat::composer
