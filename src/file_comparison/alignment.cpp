/*
 * Turns the equal blocks of a comparison into fold ranges and blank rows. Folding looks at each
 * block alone, while padding remembers where the previous block ended on both sides, so it needs
 * the blocks in ascending order.
 */
#include "file_comparison/alignment.h"

namespace zephrin::file_comparison {

std::vector<CollapsedPair> collapsed_regions(const std::vector<EqualBlock>& blocks,
                                             uint32_t context) {
    std::vector<CollapsedPair> out;
    const size_t c = context;
    for (const EqualBlock& b : blocks) {
        const size_t start = b.first ? 0 : c;
        // Ten lines with a context of 3 fold offsets 3 to 7, end excluded. The sizes are unsigned,
        // so a run shorter than its context gets an end of 0 and fails the test below; subtracting
        // would wrap round.
        size_t end = b.len;
        if (!b.last)
            end = b.len < c ? 0 : b.len - c;
        // Fewer than four hidden lines save no room worth a fold.
        if (end < start + 4)
            continue;
        out.push_back(
            {{b.old_index + start, b.old_index + end}, {b.new_index + start, b.new_index + end}});
    }
    return out;
}

Fillers filler_rows(const std::vector<EqualBlock>& blocks, const RowsBetween& left_rows,
                    size_t left_lines, const RowsBetween& right_rows, size_t right_lines) {
    Fillers f;
    // The shorter side of a stretch gets the blank rows before the line that follows it.
    auto pad = [&](size_t l, size_t r, size_t old_line, size_t new_line) {
        if (r < l)
            f.right.emplace_back(new_line, l - r);
        else if (l < r)
            f.left.emplace_back(old_line, r - l);
    };
    size_t prev_old = 0, prev_new = 0;
    for (const EqualBlock& b : blocks) {
        pad(left_rows(prev_old, b.old_index), right_rows(prev_new, b.new_index), b.old_index,
            b.new_index);
        prev_old = b.old_index + b.len;
        prev_new = b.new_index + b.len;
        if (left_rows(b.old_index, prev_old) == right_rows(b.new_index, prev_new))
            continue;
        for (size_t i = 0; i < b.len; ++i) {
            const size_t x = left_rows(b.old_index + i, b.old_index + i + 1);
            const size_t y = right_rows(b.new_index + i, b.new_index + i + 1);
            pad(x, y, b.old_index + i + 1, b.new_index + i + 1);
        }
    }
    // Covers what follows the last block, or both whole texts when there is none. These blank rows
    // are keyed by the line count, one past the last line.
    pad(left_rows(prev_old, left_lines), right_rows(prev_new, right_lines), left_lines,
        right_lines);
    return f;
}

}  // namespace zephrin::file_comparison
