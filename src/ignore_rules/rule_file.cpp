/*
 * Turns the text of one ignore file into an ordered rule list and finds the rule that decides a
 * path. The constructor splits lines and passes each candidate to parse_line, which strips the
 * markers and compiles the rest into a Glob. match then relies on the file order being kept, since
 * later rules override earlier ones.
 */
#include "ignore_rules/rule_file.h"

#include <optional>

namespace zephrin::ignore_rules {

namespace {

// Drops the run of spaces at the end of a line unless a backslash escapes its first space.
std::string_view trim_trailing_spaces(std::string_view line) {
    std::size_t keep = line.size();
    std::size_t run_start = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            if (run_start == std::string_view::npos)
                run_start = i;
        } else if (line[i] == '\\') {
            // Skipping the escaped byte keeps it out of any run: "a\" followed by two spaces keeps
            // the first space and drops the second.
            if (++i >= line.size())
                return line;  // a lone trailing backslash keeps the line as it is
            run_start = std::string_view::npos;
        } else {
            run_start = std::string_view::npos;
        }
    }
    if (run_start != std::string_view::npos)
        keep = run_start;
    return line.substr(0, keep);
}

std::optional<Rule> parse_line(std::string_view line, std::size_t number) {
    // A NUL ends the line for git, which reads lines as C strings.
    if (auto nul = line.find('\0'); nul != std::string_view::npos)
        line = line.substr(0, nul);
    line = trim_trailing_spaces(line);
    if (line.empty())
        return std::nullopt;
    Rule rule;
    rule.written = std::string(line);
    rule.line = number;
    std::string_view p = line;
    if (p.front() == '!') {
        rule.negated = true;
        p.remove_prefix(1);
    }
    // The final slash goes before the test for "/" below, so "build/" still matches by name at any
    // depth, while "/build" is tied to the base folder.
    if (!p.empty() && p.back() == '/') {
        rule.folders_only = true;
        p.remove_suffix(1);
    }
    if (p.empty())
        return std::nullopt;  // matches no name
    rule.name_only = p.find('/') == std::string_view::npos;
    if (rule.name_only) {
        rule.glob = Glob::compile(p, Glob::Head::Whole);
    } else {
        if (p.front() == '/')
            p.remove_prefix(1);
        rule.glob = Glob::compile(p, Glob::Head::LiteralHeadSplit);
    }
    return rule;
}

}  // namespace

RuleFile::RuleFile(std::string source, std::string base, std::string_view text)
    : source_(std::move(source)), base_(std::move(base)) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Blank and comment lines are counted too, so rule.line is the 1-based line in the file.
    std::size_t number = 1;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // The carriage return of a CRLF line goes, on the last line too.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() != '#')
            if (auto rule = parse_line(line, number))
                rules_.push_back(std::move(*rule));
        ++number;
        start = end + 1;
    }
}

// Returns the deciding rule even when it is negated, so the caller must check that; null means no
// rule applies. The pointer refers to this object's own rules.
const Rule* RuleFile::match(std::string_view path, EntryKind kind) const {
    std::string_view inside = path;
    if (!base_.empty()) {
        // With base "sub", "sub/a" leaves "a", while "subway/a" fails the slash test and "sub"
        // itself is too short.
        if (path.size() <= base_.size() + 1 || !path.starts_with(base_) ||
            path[base_.size()] != '/')
            return nullptr;
        inside = path.substr(base_.size() + 1);
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Backwards, so the last match wins: after "*.log" and "!keep.log", "keep.log" yields the
    // negated rule.
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if (it->folders_only && kind != EntryKind::Folder)
            continue;
        if (it->glob.matches(it->name_only ? name : inside))
            return &*it;
    }
    return nullptr;
}

}  // namespace zephrin::ignore_rules
