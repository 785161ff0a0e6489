/*
 * Splits a trimmed line at its first Unicode space into a command word and a rest, then picks the
 * kind by exact, case-sensitive comparison.
 */
#include "agent/acp/goal_command.h"

#include "agent/unicode_text.h"

namespace zephrin::agent {

std::optional<GoalCommand> parse_goal_command(std::string_view text) {
    std::string_view line = trim_unicode_space(text);
    if (line.empty())
        return std::nullopt;
    std::string_view word = line;
    std::string_view rest;
    for (std::size_t i = 0; i < line.size();) {
        // next_code_point moves i past the character, so `at` keeps where it began: in "/goal x"
        // the space gives at 5 and i 6, hence "/goal" and "x".
        std::size_t at = i;
        if (is_unicode_space(next_code_point(line, i))) {
            word = line.substr(0, at);
            rest = trim_unicode_space(line.substr(i));
            break;
        }
    }
    if (word == "/compact")
        return GoalCommand{GoalCommand::Kind::Compact, std::string(rest)};
    if (word != "/goal")
        return std::nullopt;
    // The whole rest must match to leave Set: "/goal pause now" sets the objective "pause now",
    // and a bare "/goal" is Set with an empty rest.
    GoalCommand::Kind kind = GoalCommand::Kind::Set;
    if (rest == "resume") {
        kind = GoalCommand::Kind::Resume;
    } else if (rest == "pause") {
        kind = GoalCommand::Kind::Pause;
    } else if (rest == "clear") {
        kind = GoalCommand::Kind::Clear;
    }
    return GoalCommand{kind, std::string(rest)};
}

std::optional<std::string_view> goal_action(GoalCommand::Kind kind) {
    switch (kind) {
        case GoalCommand::Kind::Set:
            return "set";
        case GoalCommand::Kind::Pause:
            return "pause";
        case GoalCommand::Kind::Resume:
            return "resume";
        case GoalCommand::Kind::Clear:
            return "clear";
        case GoalCommand::Kind::Compact:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zephrin::agent
