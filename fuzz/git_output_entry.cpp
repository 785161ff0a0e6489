#include <cstdlib>
#include <string_view>

#include "file_comparison/compare.h"
#include "fuzz_entries.h"
#include "git/status_parse.h"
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
    // The two sides of a diff: the unchanged blocks hold equal lines in order, and with the
    // removed and inserted lines they cover each side once.
    const size_t cut = bytes.find('\x01');
    const std::string_view old_text = bytes.substr(0, cut);
    const std::string_view new_text = cut == std::string_view::npos ? "" : bytes.substr(cut + 1);
    const auto old_lines = file_comparison::split_lines_keeping_ends(old_text);
    const auto new_lines = file_comparison::split_lines_keeping_ends(new_text);
    const auto result =
        file_comparison::compare_texts(components::Rope(old_text), components::Rope(new_text));
    size_t equal = 0, next_old = 0, next_new = 0;
    for (const auto& block : result.blocks) {
        if (block.old_index < next_old || block.new_index < next_new ||
            block.old_index + block.len > old_lines.size() ||
            block.new_index + block.len > new_lines.size())
            std::abort();
        for (size_t k = 0; k < block.len; ++k)
            if (old_lines[block.old_index + k] != new_lines[block.new_index + k])
                std::abort();
        next_old = block.old_index + block.len;
        next_new = block.new_index + block.len;
        equal += block.len;
    }
    auto count = [](const std::vector<file_comparison::Span>& spans) {
        size_t n = 0;
        for (const auto& s : spans)
            n += s.end - s.start;
        return n;
    };
    if (count(result.old_lines) + equal != old_lines.size() ||
        count(result.new_lines) + equal != new_lines.size())
        std::abort();
}

}  // namespace zephrin::fuzz
