#pragma once

// The ignore rules that apply inside one folder, as one node of a chain that a walk grows as it
// goes down: each node holds its folder's own ".ignore" and ".gitignore", its parent holds the
// folder above. The chain starts at the enclosing repository's top (or, outside any repository,
// at the file system's root), so the ignore files of the folders above a walk's start apply, and
// it ends at the files outside the tree: the repository's "info/exclude", then the user's global
// excludes. Git's rules apply whether or not there is a repository.
//
// Precedence, first match wins: the deepest folder first; within one folder ".ignore" before
// ".gitignore"; then "info/exclude"; then the global excludes. Within a file the last matching
// line wins. Nodes never change once made, so any number of threads may share a chain.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ignore_rules/rule_file.h"

namespace zephrin::ignore_rules {

struct Match {
    const RuleFile* file = nullptr;
    const Rule* rule = nullptr;

    Verdict verdict() const {
        if (rule == nullptr)
            return Verdict::Unmatched;
        return rule->negated ? Verdict::Kept : Verdict::Ignored;
    }
    bool ignored() const { return verdict() == Verdict::Ignored; }
};

class Scope : public std::enable_shared_from_this<Scope> {
public:
    // The scope inside `folder` (absolute): the chain from the repository's top (or "/") down to
    // it with every folder's ignore files read, plus the outside files. Whether `folder` itself
    // lies in an ignored folder is not asked: a walk started there lists its contents.
    static std::shared_ptr<const Scope> open(const std::filesystem::path& folder);

    // The scope inside the child folder `name` of this one, with its own ignore files read.
    std::shared_ptr<const Scope> enter(std::string_view name) const;

    // What the rules say of the entry `name` directly inside this scope's folder.
    Match match(std::string_view name, EntryKind kind) const;
    bool ignores(std::string_view name, EntryKind kind) const {
        return match(name, kind).ignored();
    }

    const std::filesystem::path& folder() const { return folder_; }
    // The folder's path from the chain's top, "" at the top.
    const std::string& relative() const { return relative_; }

    // Problems met while reading ignore files (unreadable, too large, a link in the tree); they
    // never fail a walk, the caller may log them.
    const std::vector<std::string>& problems() const { return problems_; }

    struct Outside;

private:
    Scope() = default;
    void read_own_files();

    std::shared_ptr<const Scope> parent_;
    std::shared_ptr<const Outside> outside_;
    std::vector<RuleFile> own_;  // ".ignore", then ".gitignore"
    std::filesystem::path folder_;
    std::string relative_;
    std::vector<std::string> problems_;
};

// Git's full answer for `path` (relative to the scope's folder, "/" between components): a folder
// on the way that the rules ignore ignores everything below it, and no "!" line inside it can
// keep a path (git never looks inside such a folder). Reads the ignore files of the folders on
// the way.
struct PathCheck {
    std::shared_ptr<const Scope> scope;  // keeps the matched rule alive
    Match match;
};
PathCheck check_path(const std::shared_ptr<const Scope>& scope, std::string_view path,
                     EntryKind kind);

}  // namespace zephrin::ignore_rules
