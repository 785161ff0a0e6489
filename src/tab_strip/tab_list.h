#pragma once

// The tab list of the sidebar as rows: the active workspace's tabs and closed chats, narrowed by
// the filter, grouped in five sections with headers, and the "New tab" row. Pure functions of the
// window model and the clock, so the sidebar's render and its tests see the same rows.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

struct TabListLayout {
    std::vector<TabListEntry> entries;  // with the "New tab" row when the filter is empty
    std::array<float, kSectionCount> headers{};
    std::vector<SidebarRow> rows;
    // Unscaled px from the top of the list to the bottom of the last row.
    float height{0};
};

// The rows of the list: a header per shown section (heights in unscaled px), then its entries.
TabListLayout tab_list_layout(std::vector<TabListEntry> entries, bool filter_empty);

// The header of a section: its label and icon.
std::string_view section_label(SidebarSection section);
std::string_view section_icon(SidebarSection section);

}  // namespace zephrin::tab_strip
