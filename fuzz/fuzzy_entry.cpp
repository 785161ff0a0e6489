#include <cstdlib>
#include <string_view>

#include "file_search/fuzzy.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

// The first line is the typed needle, every further line a text scored against it.
void run_fuzzy(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = as_text(data, size);
    const std::size_t first_end = input.find('\n');
    const std::string_view needle = input.substr(0, first_end);
    if (first_end == std::string_view::npos)
        return;
    const file_search::FuzzyAtom atom = file_search::query_atom(needle);
    std::size_t start = first_end + 1;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string_view text = input.substr(start, end - start);
        const file_search::FuzzyScore score = file_search::fuzzy_atom_score(atom, text);
        const auto ranges = file_search::fuzzy_match_positions(atom, text);
        // An empty needle matches every text with nothing to mark; a score comes only with a match.
        if (atom.needle.empty() && (!score.matched || score.score != 0 || !ranges.empty()))
            std::abort();
        if (!score.matched && score.score != 0)
            std::abort();
        if (!atom.needle.empty() && score.matched && ranges.empty())
            std::abort();
        // Ranges lie in the text, ascending, apart (touching ones are merged).
        std::size_t last_end = 0;
        bool first = true;
        for (auto [from, to] : ranges) {
            if (from >= to || to > text.size() || (!first && from <= last_end))
                std::abort();
            last_end = to;
            first = false;
        }
        start = end + 1;
    }
}

}  // namespace zephrin::fuzz
