#pragma once

// The titled sections of a path search's rows: the pinned typed folder on its own without a
// title, then the recent folders under "Recent", then the rest under "Workspaces" when the search
// spans the workspace folders, else under the listed folder's display form. The rest goes
// untitled when nothing recent stands between it and a pinned first row. Empty sections are
// left out.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zephrin::path_search {

inline constexpr const char* kRecentTitle = "Recent";
inline constexpr const char* kWorkspacesTitle = "Workspaces";

struct PathSection {
    std::string title;  // empty: no title row
    std::size_t first{0};
    std::size_t len{0};
    friend bool operator==(const PathSection&, const PathSection&) = default;
};

// `rows` results, the first pinned or not, `recent` recent rows after it, and the title of the
// rest: "Workspaces" when `workspaces`, else `base_label`.
std::vector<PathSection> path_sections(std::size_t rows, bool pinned, std::size_t recent,
                                       bool workspaces, const std::string& base_label);

// The section and row of flat row `index`; none past the end.
struct SectionRow {
    std::size_t section{0};
    std::size_t row{0};
};
std::optional<SectionRow> section_row(const std::vector<PathSection>& sections, std::size_t index);

}  // namespace zephrin::path_search
