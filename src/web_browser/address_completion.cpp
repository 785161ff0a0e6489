/*
 * Splits the address text at the cursor into a typed path and a suffix, then turns the candidates
 * found into the next text and cursor, keeping them for further steps.
 */
#include "web_browser/address_completion.h"

#include <utility>

namespace zephrin::web_browser {

std::optional<CompletionSplit> split_for_completion(std::string_view text, size_t cursor) {
    if (cursor > text.size())
        cursor = text.size();
    std::string_view typed = text.substr(0, cursor);
    // An absolute path or one below the home folder; "file:" URLs and web addresses are left to
    // the address rules.
    if (typed.empty() || (typed.front() != '/' && typed.front() != '~'))
        return std::nullopt;
    // Characters between the cursor and the next slash are dropped: "/usr/loc/bin" with the cursor
    // at 7 gives "/usr/lo" and "/bin".
    CompletionSplit split{std::string(typed), {}};
    if (const size_t slash = text.find('/', cursor); slash != std::string_view::npos)
        split.suffix = std::string(text.substr(slash));
    return split;
}

std::optional<CompletionApplied> apply_completion(file_tree::PathCompletions completions,
                                                  std::string suffix, bool backwards) {
    const size_t candidates = completions.candidates.size();
    std::optional<file_tree::CompletionStep> step =
        file_tree::next_completion(completions, suffix, backwards);
    if (!step)
        return std::nullopt;
    CompletionApplied applied{step->text, step->cursor, std::nullopt};
    // One candidate leaves nothing to step through, so keep stays empty.
    if (candidates >= 2)
        applied.keep =
            ShownCompletion{std::move(completions), std::move(suffix), step->text, step->cursor};
    return applied;
}

}  // namespace zephrin::web_browser
