#pragma once

// The rules of one ignore file (".gitignore", ".ignore", ".git/info/exclude" or the user's global
// excludes), read with git's syntax: one pattern a line, "#" starts a comment line, "!" keeps
// what an earlier line ignored, a trailing "/" limits a line to folders, a "/" anywhere else ties
// the pattern to the file's own folder, and a backslash takes the next byte as it is. Unescaped
// trailing spaces are dropped, a carriage return before the line feed too.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ignore_rules/glob.h"

namespace zephrin::ignore_rules {

enum class EntryKind : std::uint8_t { File, Folder };

// What the rules say of one path: nothing, ignore it, or keep it (a "!" line matched last).
enum class Verdict : std::uint8_t { Unmatched, Ignored, Kept };

struct Rule {
    // The line as git reports it: "!" and the trailing "/" included, trailing spaces gone.
    std::string written;
    std::size_t line = 0;  // counted from 1
    bool negated = false;
    bool folders_only = false;
    // No "/" but a trailing one: the pattern is matched against the last component only.
    bool name_only = false;
    Glob glob;
};

class RuleFile {
public:
    // Files larger than this are not read, as git refuses them too.
    static constexpr std::size_t max_size = 100u * 1024 * 1024;

    // `source` names the file in messages; `base` is the folder its patterns are relative to, as
    // a path relative to the matcher's top ("" for the top itself, else "a/b", no slashes at the
    // ends).
    RuleFile(std::string source, std::string base, std::string_view text);

    const std::string& source() const { return source_; }
    const std::string& base() const { return base_; }
    const std::vector<Rule>& rules() const { return rules_; }
    bool empty() const { return rules_.empty(); }

    // The last rule that speaks of `path` (relative to the matcher's top), or null. Paths outside
    // `base` are never matched.
    const Rule* match(std::string_view path, EntryKind kind) const;

private:
    std::string source_;
    std::string base_;
    std::vector<Rule> rules_;
};

}  // namespace zephrin::ignore_rules
