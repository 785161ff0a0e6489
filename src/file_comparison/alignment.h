#pragma once

// Where the two columns of a comparison fold and pad their lines: the unchanged runs that
// collapse (with some lines of context kept round each change), and the blank rows each editor
// takes so that equal lines sit on the same row in both columns while they scroll together.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "file_comparison/compare.h"

namespace zephrin::file_comparison {

// One unchanged run folded in both columns: its lines in the old text and in the new one.
struct CollapsedPair {
    Span old_lines;
    Span new_lines;
    friend bool operator==(const CollapsedPair&, const CollapsedPair&) = default;
};

// The unchanged runs that hide at least four lines, keeping `context` lines next to each change
// (none above the first run of the file, none below the last).
std::vector<CollapsedPair> collapsed_regions(const std::vector<EqualBlock>& blocks,
                                             uint32_t context);

// Blank rows before a line: (line, rows).
using FillerRows = std::vector<std::pair<size_t, size_t>>;
struct Fillers {
    FillerRows left;
    FillerRows right;
    friend bool operator==(const Fillers&, const Fillers&) = default;
};

// The display rows of lines [a, b) of one editor.
using RowsBetween = std::function<size_t(size_t a, size_t b)>;

// The blank rows that line up every unchanged line of both texts, and each line of an unchanged
// run whose rows differ between the columns (one wraps where the other does not).
Fillers filler_rows(const std::vector<EqualBlock>& blocks, const RowsBetween& left_rows,
                    size_t left_lines, const RowsBetween& right_rows, size_t right_lines);

}  // namespace zephrin::file_comparison
