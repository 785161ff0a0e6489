/*
 * Finds the workspaces whose names contain each word of the query as a substring. update_matches
 * lower-cases the query once, then next_match walks the list with a cursor and tests one name at a
 * time through passes_word_test. Positions are rebuilt from zero on each run, so update_matches
 * must run again after `query` or `workspaces` changes.
 */
#include "chat/picker/word_filter.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.h"

namespace zephrin::chat::picker {

std::string lower_full(std::string_view text) {
    // Root locale: the default full mappings with Final_Sigma and no language rules.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t at = i;
        if (utf8::is_space(utf8::decode(text, i))) {
            // `at` is where the space begins and `i` already lies past it. "a  b" gives "a" at the
            // first space, nothing at the second, and "b" after the loop.
            if (at > start) words.push_back(text.substr(start, at - start));
            start = i;
        }
    }
    if (start < text.size()) words.push_back(text.substr(start));
    return words;
}

bool passes_word_test(std::string_view name, std::string_view lowered_query) {
    const std::string lowered = lower_full(name);
    // A query without words skips the loop, so the name passes.
    for (std::string_view word : split_white_space(lowered_query)) {
        if (lowered.find(word) == std::string::npos) return false;
    }
    return true;
}

std::optional<std::uint64_t> WorkspaceMatches::next_match(std::size_t& cursor, std::string_view lowered_query) const {
    while (cursor < workspaces.size()) {
        std::size_t at = cursor++;
        if (passes_word_test(workspaces[at].name, lowered_query)) return at;
    }
    return std::nullopt;
}

void WorkspaceMatches::update_matches() {
    const std::string lowered = lower_full(query);
    std::vector<std::uint64_t> kept;
    std::size_t cursor = 0;
    while (auto next = next_match(cursor, lowered)) kept.push_back(*next);
    matches = std::move(kept);
}

}  // namespace zephrin::chat::picker
