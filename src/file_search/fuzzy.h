#pragma once

// Fuzzy scoring shared by every ranked list: `query_atom` turns what the user typed into an atom,
// `fuzzy_atom_score` scores a text against it and `fuzzy_match_positions` says which bytes
// matched, for highlighting. The needle's characters must appear in the text in order; matches
// after "/" (or at the start) and runs of consecutive characters score higher, gaps cost.
// Case is ignored, accents are not. ASCII texts are matched byte by byte, others by the first
// code point of each grapheme cluster. Working memory is per thread, so any thread may score.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zephrin::file_search {

struct FuzzyAtom {
    enum class Kind { Fuzzy, Substring };
    std::u32string needle;  // lower-cased units
    Kind kind = Kind::Fuzzy;
    bool ignore_case = true;
    bool normalize = false;
};

struct FuzzyScore {
    bool matched = false;
    std::uint16_t score = 0;
    friend bool operator==(const FuzzyScore&, const FuzzyScore&) = default;
};

FuzzyAtom query_atom(std::string_view text, FuzzyAtom::Kind kind = FuzzyAtom::Kind::Fuzzy);

FuzzyScore fuzzy_atom_score(const FuzzyAtom& atom, std::string_view text);

// Byte ranges [start, end) of the text that the atom matched, ascending, touching ranges merged.
std::vector<std::pair<std::size_t, std::size_t>> fuzzy_match_positions(const FuzzyAtom& atom,
                                                                       std::string_view text);

}  // namespace zephrin::file_search
