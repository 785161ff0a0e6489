#pragma once

// The text rules of list queries: trimming Unicode white space, Unicode lower-casing, and the word
// filter of searchable lists (every word of the query a substring of an item's text).

#include <string>
#include <string_view>
#include <vector>

#include "base/lowercase.h"

namespace zephrin::components::list {

// Whether code point `c` has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);
// `text` (UTF-8) without leading and trailing white space; inner white space stays.
std::string trim_white_space(std::string_view text);
// Unicode lower-casing of the whole string (the length may change).
using zephrin::lowercase;
// The non-empty pieces of `text` between runs of white space.
std::vector<std::string> split_words(std::string_view text);

// The word filter: holds the query's lower-cased words and tests texts against them.
class WordFilter {
public:
    explicit WordFilter(std::string_view query);
    // With no words, every text matches; otherwise every word must occur in the lower-cased text.
    bool matches(std::string_view text) const;

private:
    std::vector<std::string> words_;
    // Reused between calls: filtering a long list lower-cases every item's text.
    mutable std::string lowered_;
};

}  // namespace zephrin::components::list
