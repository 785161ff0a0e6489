#pragma once

// The two sides of a text diff laid out as rows that line up: unchanged lines side by side, a
// replaced block paired line by line with blanks where one side has fewer lines, removed lines
// beside a blank and added lines after one. Built off the main thread from the two whole texts,
// so the view draws any row without scanning the others.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephrin::git_diff {

struct DiffRow {
    enum class Kind : uint8_t { Same, Changed, Removed, Added };
    Kind kind{Kind::Same};
    // Indices into the sides' lines (a line's number is its index plus one).
    std::optional<uint32_t> old_line;
    std::optional<uint32_t> new_line;
    friend bool operator==(const DiffRow&, const DiffRow&) = default;
};

struct AlignedDiff {
    std::vector<std::string> old_lines;
    std::vector<std::string> new_lines;
    std::vector<DiffRow> rows;
    // Row indices where a change starts.
    std::vector<size_t> change_starts;
};

AlignedDiff align_sides(std::string_view old_text, std::string_view new_text);

}  // namespace zephrin::git_diff
