#pragma once

// The one search path the harness layer uses to find `node`, `npm` and harness programs, and the
// PATH value it hands to every child. A desktop-started process inherits a short PATH, so a few
// usual install folders are appended. Nothing is cached: each call reads the environment.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace zephrin::agent {

using SearchPath = std::vector<std::filesystem::path>;
using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// PATH pieces (empty ones included), then HOME/.local/bin, /opt/homebrew/bin, /usr/local/bin,
// /usr/bin, /bin.
SearchPath agent_search_path();

// The first entry joined with `name` that is (following links) a regular file with an execute bit.
std::optional<std::filesystem::path> find_executable(const SearchPath& path, std::string_view name);

// Entries joined with ":"; none when an entry itself contains ":".
std::optional<std::string> join_search_path(const SearchPath& path);
// The same, as an error for callers that fail on it.
Result<std::string> join_search_path_or_error(const SearchPath& path);

// True when `path`, following links, is a regular file with at least one execute bit.
bool is_executable_file(const std::filesystem::path& path);

// A child process to start: program, arguments and the variables set on top of the inherited
// environment (kept in name order; a later set of the same name replaces the value).
struct ChildCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    // Inherited variables the child must not see (a repository location set by a hook, say).
    std::set<std::string> env_unset = {};
};

void command_set_envs(ChildCommand& command, const EnvPairs& pairs);
void command_set_path(ChildCommand& command, std::string path);

}  // namespace zephrin::agent
