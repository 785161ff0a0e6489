#include <cstdlib>
#include <string_view>

#include "fuzz_entries.h"
#include "git/status_parse.h"
#include "git_diff/aligned_diff.h"
#include "scratch.h"

namespace zephrin::fuzz {

void run_git_output(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = as_text(data, size);
    // The three record readers take whatever git (or anything posing as it) printed.
    if (auto status = git::parse_status(bytes)) {
        for (const auto& f : status->files)
            if (f.untracked && (f.index_status != '?' || f.worktree_status != '?'))
                std::abort();
    }
    (void)git::parse_branches(bytes);
    (void)git::parse_stashes(bytes);
    // The two sides of a diff: every line of each side shows once, in order.
    const size_t cut = bytes.find('\x01');
    const std::string_view old_text = bytes.substr(0, cut);
    const std::string_view new_text = cut == std::string_view::npos ? "" : bytes.substr(cut + 1);
    const auto aligned = git_diff::align_sides(old_text, new_text);
    size_t next_old = 0, next_new = 0;
    for (const auto& row : aligned.rows) {
        if (row.old_line && *row.old_line != next_old++)
            std::abort();
        if (row.new_line && *row.new_line != next_new++)
            std::abort();
        if (!row.old_line && !row.new_line)
            std::abort();
    }
    if (next_old != aligned.old_lines.size() || next_new != aligned.new_lines.size())
        std::abort();
}

}  // namespace zephrin::fuzz
