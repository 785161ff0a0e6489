#pragma once

// Completing a local path typed in a page's address field: Tab lists the folder named so far
// and fills in the longest common beginning of the matches, further presses cycle through them
// (Shift+Tab backwards), the way a shell completes. Only text that reads as a local path ("/…"
// or "~…") is completed; for a web address or a search Tab goes on to move the focus. The
// listing runs off the main thread; the page owns the running listing and drops it whenever the
// field changes by other means.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "file_tree/path_completion.h"

namespace zephrin::web_browser {

// What one press completes: the text left of the cursor, and the tail kept after the completed
// part (from the first "/" right of the cursor; what lies between is replaced).
struct CompletionSplit {
    std::string typed;
    std::string suffix;
};
// None when the text before the cursor is not a local path (the key is not the field's).
// `cursor` is a byte offset into `text`.
std::optional<CompletionSplit> split_for_completion(std::string_view text, size_t cursor);

// The completion the field shows, with the text and cursor its last step left: the next press
// on an unchanged field cycles through it without listing the folder again.
struct ShownCompletion {
    file_tree::PathCompletions completions;
    std::string suffix;
    std::string text;
    size_t cursor{0};
};

// One step over `completions`: the field's new text and cursor, and what to keep for the next
// press (none when there is nothing to cycle through). None without any candidate.
struct CompletionApplied {
    std::string text;
    size_t cursor{0};
    std::optional<ShownCompletion> keep;
};
std::optional<CompletionApplied> apply_completion(file_tree::PathCompletions completions,
                                                  std::string suffix, bool backwards);

}  // namespace zephrin::web_browser
