#pragma once

// Myers' difference algorithm over token sequences, with a deadline: when it passes, the
// remaining middle is reported as one replaced block, so the result is coarser but still exact.

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

namespace zephrin::components {

// A changed block: old tokens [old_start, old_end) became new tokens [new_start, new_end).
struct DiffBlock {
    size_t old_start{0};
    size_t old_end{0};
    size_t new_start{0};
    size_t new_end{0};
    friend bool operator==(const DiffBlock&, const DiffBlock&) = default;
};

using DiffClock = std::chrono::steady_clock;

// Changed blocks between `a` and `b` in order; unchanged tokens lie between them.
std::vector<DiffBlock> diff_tokens(const std::vector<std::string_view>& a,
                                   const std::vector<std::string_view>& b,
                                   DiffClock::time_point deadline);

// Lines with their line feed; one token per Unicode scalar value.
std::vector<std::string_view> split_lines(std::string_view text);
std::vector<std::string_view> split_chars(std::string_view text);

}  // namespace zephrin::components
