#pragma once

// Completing a typed path the way a shell does: the entries of the folder named so far whose
// names begin with the typed rest (case aside), their longest common beginning first, then each
// in turn, forwards or backwards, on further presses.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zephrin::file_tree {

// More candidates than this and the listing asks for more of the path instead.
inline constexpr std::size_t kMaxCompletions = 256;

struct PathCompletionRequest {
    // The field's text before the cursor.
    std::string typed;
    // The folder relative input is taken from.
    std::filesystem::path base;
    // The text after the cursor holds a "/": only folders may be completed.
    bool directories_only{false};
    bool show_dotfiles{false};
};

struct PathCompletions {
    // The candidate the last cycling step showed.
    std::optional<std::size_t> selected;
    // The typed folder part followed by an entry's name ("/" after a folder's).
    std::vector<std::string> candidates;
    // Their longest common beginning, when there are two or more and it is longer than `typed`.
    std::optional<std::string> common_prefix;
};

// Lists the folder (blocking: on a background thread). The error is the user's text: "Home
// directory is unavailable", "Too many matches. Type more of the path." or why the folder could
// not be resolved or read.
Result<PathCompletions> complete_path(const PathCompletionRequest& request);

// What one completion step puts in the field.
struct CompletionStep {
    std::string text;    // the inserted text followed by the kept suffix
    std::size_t cursor;  // a byte offset, right after the inserted text
    // Further presses cycle through the candidates (two or more).
    bool cycles{false};
};

// The next step: the common prefix once, then each candidate in turn; none without candidates.
// `suffix` is the text kept after the completed part (from the first "/" after the cursor); a
// candidate's final "/" goes when the suffix starts with one.
std::optional<CompletionStep> next_completion(PathCompletions& state, std::string_view suffix,
                                              bool backwards);

}  // namespace zephrin::file_tree
