#pragma once

// The word filter of the workspace switcher's list: a workspace shows when its name holds every
// white-space separated word of the query, whatever the letter case. Case is the Unicode default
// full lower-case mapping (root locale, Final_Sigma applied, no case folding), so "strasse" does
// not find "Straße" and "izmir" does not find "İzmir".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app_state/session_state.h"

namespace zephrin::chat::picker {

// The full lower-case mapping of a whole text, locale independent.
std::string lower_full(std::string_view text);

// The query's words, split at Unicode White_Space; no empty words.
std::vector<std::string_view> split_white_space(std::string_view text);

// Every word of the (already lower-cased) query occurs in the lower-cased name.
bool passes_word_test(std::string_view name, std::string_view lowered_query);

struct WorkspaceMatches {
    std::vector<app_state::Workspace> workspaces;
    std::vector<std::uint64_t> matches;  // ascending positions into `workspaces`
    std::string query;                   // as typed

    void update_matches();
    // The next passing position at or after `cursor`, which moves past every workspace examined.
    std::optional<std::uint64_t> next_match(std::size_t& cursor, std::string_view lowered_query) const;
};

}  // namespace zephrin::chat::picker
