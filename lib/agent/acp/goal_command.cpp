#include "agent/acp/goal_command.h"

namespace zephrin::agent {

namespace {

// Decodes the code point at `i` and advances past it; a stray byte stands for itself.
char32_t decode_at(std::string_view s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (len == 1 || i + len > s.size()) {
        ++i;
        return c;
    }
    char32_t cp = c & (0x7F >> len);
    for (int k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = start;
        if (!is_white_space(decode_at(s, next)))
            break;
        start = next;
    }
    s.remove_prefix(start);
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (!is_white_space(decode_at(s, i)))
            end = i;
    }
    return s.substr(0, end);
}

}  // namespace

std::optional<GoalCommand> parse_goal_command(std::string_view text) {
    std::string_view line = trim(text);
    if (line.empty())
        return std::nullopt;
    std::string_view word = line;
    std::string_view rest;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t at = i;
        if (is_white_space(decode_at(line, i))) {
            word = line.substr(0, at);
            rest = trim(line.substr(i));
            break;
        }
    }
    if (word == "/compact")
        return GoalCommand{GoalCommand::Kind::Compact, std::string(rest)};
    if (word != "/goal")
        return std::nullopt;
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
