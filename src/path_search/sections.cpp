/*
 * Cuts a flat list of rows into consecutive titled ranges, and turns a flat index back into a
 * range and a place within it. The ranges touch but never overlap.
 */
#include "path_search/sections.h"

#include <algorithm>

namespace zephrin::path_search {

std::vector<PathSection> path_sections(std::size_t rows, bool pinned, std::size_t recent,
                                       bool workspaces, const std::string& base_label) {
    const std::size_t head = std::min<std::size_t>(rows, pinned ? 1 : 0);
    // Both bounds are clamped to the rows there are: 2 rows, pinned, with 5 recent give head 1 and
    // recent_end 2, so the rest is empty.
    const std::size_t recent_end = std::min(rows, head + recent);
    std::string rest = workspaces ? std::string(kWorkspacesTitle) : base_label;
    if (recent_end == head && pinned)
        rest.clear();
    std::vector<PathSection> out;
    auto add = [&](std::string title, std::size_t first, std::size_t end) {
        if (end > first)
            out.push_back({std::move(title), first, end - first});
    };
    add("", 0, head);
    add(kRecentTitle, head, recent_end);
    add(std::move(rest), recent_end, rows);
    return out;
}

std::optional<SectionRow> section_row(const std::vector<PathSection>& sections, std::size_t index) {
    for (std::size_t s = 0; s < sections.size(); ++s)
        if (index >= sections[s].first && index < sections[s].first + sections[s].len)
            return SectionRow{s, index - sections[s].first};
    return std::nullopt;
}

}  // namespace zephrin::path_search
