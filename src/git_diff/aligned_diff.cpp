/*
 * Turns two texts into rows for a side-by-side view. Both are split into line tokens, the token
 * diff yields the replaced blocks, and two cursors walk old and new lines together, filling the
 * gaps between blocks with Same rows. Rows hold indices into the line lists, so those lists must
 * keep one entry per token.
 */
#include "git_diff/aligned_diff.h"

#include <algorithm>
#include <chrono>

#include "components/input/diff.h"

namespace zephrin::git_diff {
namespace {

// Past this the comparison reports the rest as one replaced block: coarser, never wrong.
constexpr auto kCompareBudget = std::chrono::seconds(1);

// Trims one newline, then one carriage return, so "a\r\n" shows as "a". The diff gets the
// untrimmed tokens.
std::vector<std::string> display_lines(const std::vector<std::string_view>& tokens) {
    std::vector<std::string> lines;
    lines.reserve(tokens.size());
    for (auto t : tokens) {
        if (!t.empty() && t.back() == '\n')
            t.remove_suffix(1);
        if (!t.empty() && t.back() == '\r')
            t.remove_suffix(1);
        lines.emplace_back(t);
    }
    return lines;
}

}  // namespace

AlignedDiff align_sides(std::string_view old_text, std::string_view new_text) {
    const auto old_tokens = components::split_lines(old_text);
    const auto new_tokens = components::split_lines(new_text);
    AlignedDiff out;
    out.old_lines = display_lines(old_tokens);
    out.new_lines = display_lines(new_tokens);
    const auto blocks = components::diff_tokens(old_tokens, new_tokens,
                                                components::DiffClock::now() + kCompareBudget);
    size_t o = 0, n = 0;
    auto same_until = [&](size_t old_end) {
        while (o < old_end) {
            out.rows.push_back(
                {DiffRow::Kind::Same, static_cast<uint32_t>(o), static_cast<uint32_t>(n)});
            ++o;
            ++n;
        }
    };
    for (const auto& b : blocks) {
        same_until(b.old_start);
        // Taken before the block's rows are pushed, so it is the index of the first of them.
        out.change_starts.push_back(out.rows.size());
        const size_t removed = b.old_end - b.old_start;
        const size_t added = b.new_end - b.new_start;
        for (size_t i = 0; i < std::max(removed, added); ++i) {
            DiffRow row;
            if (i < removed)
                row.old_line = static_cast<uint32_t>(b.old_start + i);
            if (i < added)
                row.new_line = static_cast<uint32_t>(b.new_start + i);
            row.kind = row.old_line && row.new_line ? DiffRow::Kind::Changed
                       : row.old_line               ? DiffRow::Kind::Removed
                                                    : DiffRow::Kind::Added;
            out.rows.push_back(row);
        }
        o = b.old_end;
        n = b.new_end;
    }
    same_until(out.old_lines.size());
    return out;
}

}  // namespace zephrin::git_diff
