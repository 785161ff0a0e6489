#pragma once

// The tab list of the sidebar as rows: the active workspace's tabs and closed chats, narrowed by
// the filter, grouped in five sections with headers, and the "New tab" row. Pure functions of the
// window model and the clock, so the sidebar's render and its tests see the same rows.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "gui/executor/dispatcher.h"
#include "tab_strip/time_labels.h"
#include "workbench/workbench.h"

namespace zephrin::tab_strip {

enum class SidebarSection : uint8_t { Pinned, Tabs, EarlierToday, Yesterday, Inactive };
inline constexpr size_t kSectionCount = 5;

// The id of the "New tab" row, which no tab or closed chat has.
inline constexpr uint32_t kNewTabRowId = 0xFFFFFFFF;

// Unscaled px (at a 16 px rem).
inline constexpr float kRowHeight = 30;
inline constexpr float kFirstHeaderHeight = 24;
inline constexpr float kLaterHeaderHeight = 36;
// How long rows slide and fade when the list changes under the same filter.
inline constexpr std::chrono::milliseconds kTabListTransition{180};

struct TabListEntry {
    uint32_t id{0};
    SidebarSection section{SidebarSection::Tabs};
    bool closed_chat{false};
    friend bool operator==(const TabListEntry&, const TabListEntry&) = default;
};

// The filter as typed, trimmed of white space and lowercased.
std::string filter_key(std::string_view typed);

// The entries of the active workspace matching `filter` (a `filter_key`; empty matches all), in
// list order, without the "New tab" row. A tab matches on its display title, or, when it holds
// several panes, on any pane's title; a closed chat on its title.
std::vector<TabListEntry> filtered_tabs(const workbench::Workbench& wb, std::string_view filter,
                                        WallClock now, const date::time_zone* zone);

// The first pane, in layout order, of a group of two or more panes whose title holds `filter` (a
// `filter_key`); none for an empty filter or a single pane.
std::optional<uint32_t> matching_pane(const pane_group::PaneGroup& group, std::string_view filter);

namespace row {
struct Section {
    SidebarSection section;
    float height{0};
};
struct Tab {
    uint32_t id{0};
};
struct ClosedChat {
    uint32_t id{0};
};
struct NewTab {};
}  // namespace row
using SidebarRow = std::variant<row::Section, row::Tab, row::ClosedChat, row::NewTab>;

// How a row is drawn away from its slot while the list moves: displaced by `offset` (unscaled
// px, down when positive), at `opacity`, and above its neighbours when `raised`.
struct RowMotion {
    float offset{0};
    float opacity{1};
    bool raised{false};
    friend bool operator==(const RowMotion&, const RowMotion&) = default;
};

// What the list remembers between renders to move rows smoothly from one picture to the next.
// Positions are unscaled px from the top of the list, keyed by row id.
struct TabListMotion {
    uint32_t workspace{0};
    // The filter key of the last render; none before the first.
    std::optional<std::string> filter;
    std::vector<TabListEntry> entries;
    std::unordered_set<uint32_t> fade_ids;
    std::unordered_set<uint32_t> raised_ids;
    // The start of the running transition; none at rest.
    std::optional<gui::TimePoint> started;
    std::unordered_map<uint32_t, float> from_y;
    std::unordered_map<uint32_t, float> target_y;
    std::array<float, kSectionCount> from_headers{};
    std::array<float, kSectionCount> target_headers{};
};

struct TabListLayout {
    std::vector<TabListEntry> entries;  // with the "New tab" row when the filter is empty
    // The header heights as drawn now (unscaled px); 0 hides a header.
    std::array<float, kSectionCount> headers{};
    std::vector<SidebarRow> rows;
    // Beside `rows`, index for index.
    std::vector<RowMotion> motion;
    // Indices into `rows` of the rows drawn above the others.
    std::vector<size_t> raised_rows;
    // The largest displacement of a row (unscaled px): rows that far outside the view are built.
    float overdraw{0};
    // Unscaled px from the top of the list to the bottom of the last row.
    float height{0};
    // A transition is running: the list wants another frame.
    bool animating{false};
    // The list jumped to a new workspace or filter: it starts again at the top.
    bool scroll_to_top{false};
};

// The rows of the list at rest: a header per shown section (heights in unscaled px), then its
// entries.
TabListLayout tab_list_layout(std::vector<TabListEntry> entries, bool filter_empty);

// The rows of the list as drawn at `now`, moving from the picture `motion` holds. A new workspace
// or filter jumps at once; other changes of the entries slide rows to their new places (rows
// that change between the dated sections fade in instead) over `kTabListTransition`.
// `viewport_height` is the list's visible height in unscaled px (0 before its first layout).
TabListLayout tab_list_frame(TabListMotion& motion, std::vector<TabListEntry> entries,
                             uint32_t workspace, std::string_view filter, float viewport_height,
                             gui::TimePoint now);

// The header of a section: its label and icon.
std::string_view section_label(SidebarSection section);
std::string_view section_icon(SidebarSection section);

}  // namespace zephrin::tab_strip
