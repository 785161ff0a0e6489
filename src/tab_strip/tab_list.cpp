#include "tab_strip/tab_list.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace zephrin::tab_strip {
namespace {

using workbench::Tab;
using workbench::Workbench;

std::string lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return needle.empty() || lower(haystack).find(needle) != std::string::npos;
}

WallClock wall(const app_state::WallTime& t) {
    return WallClock{std::chrono::seconds(t.secs) + std::chrono::nanoseconds(t.nanos)};
}

SidebarSection dated_section(WallClock stamp, WallClock now, const date::time_zone* zone) {
    long d = local_days_ago(stamp, now, zone);
    if (d <= 0)
        return SidebarSection::EarlierToday;
    return d == 1 ? SidebarSection::Yesterday : SidebarSection::Inactive;
}

bool tab_matches(const Workbench& wb, const Tab& t, std::string_view filter) {
    if (filter.empty() || contains(wb.display_title(t), filter))
        return true;
    if (!t.pane_group || t.pane_group->pane_count() < 2)
        return false;
    for (uint32_t id : t.pane_group->panes_in_layout())
        if (const auto* item = t.pane_group->item(id); item && contains(item->title(), filter))
            return true;
    return false;
}

}  // namespace

std::string filter_key(std::string_view typed) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(typed.data(), static_cast<int32_t>(typed.size())));
    int32_t start = 0;
    int32_t end = s.length();
    while (start < end && u_isUWhiteSpace(s.char32At(start)))
        start = s.moveIndex32(start, 1);
    while (end > start && u_isUWhiteSpace(s.char32At(s.moveIndex32(end, -1))))
        end = s.moveIndex32(end, -1);
    std::string out;
    icu::UnicodeString(s, start, end - start).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::vector<TabListEntry> filtered_tabs(const Workbench& wb, std::string_view filter,
                                        WallClock now, const date::time_zone* zone) {
    struct Keyed {
        TabListEntry entry;
        std::optional<WallClock> time;
    };
    std::vector<Keyed> kept;
    std::optional<uint32_t> active = wb.active_workspace;
    auto listed = [&](std::optional<uint32_t> workspace) {
        return !workspace || workspace == active;
    };
    for (const auto& t : wb.tabs) {
        if (!listed(t.workspace) || !tab_matches(wb, t, filter))
            continue;
        if (t.pinned) {
            kept.push_back({{t.id, SidebarSection::Pinned, false},
                            t.stale ? std::optional<WallClock>(wall(t.left)) : std::nullopt});
        } else if (!t.stale) {
            kept.push_back({{t.id, SidebarSection::Tabs, false}, std::nullopt});
        } else {
            WallClock left = wall(t.left);
            kept.push_back({{t.id, dated_section(left, now, zone), false}, left});
        }
    }
    for (const auto& c : wb.closed_chats) {
        if (!c.state || !listed(c.state->workspace) || !contains(c.title, filter))
            continue;
        WallClock left = wall(c.state->left);
        kept.push_back({{c.tab, dated_section(left, now, zone), true}, left});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
        if (a.entry.section != b.entry.section)
            return a.entry.section < b.entry.section;
        if (a.time.has_value() != b.time.has_value())
            return !a.time.has_value();
        if (a.time && b.time)
            return *a.time > *b.time;
        return false;
    });
    std::vector<TabListEntry> out;
    out.reserve(kept.size());
    for (auto& k : kept)
        out.push_back(k.entry);
    return out;
}

TabListLayout tab_list_layout(std::vector<TabListEntry> entries, bool filter_empty) {
    TabListLayout out;
    if (filter_empty) {
        auto after = std::find_if(entries.begin(), entries.end(), [](const TabListEntry& e) {
            return e.section != SidebarSection::Pinned && e.section != SidebarSection::Tabs;
        });
        entries.insert(after, TabListEntry{kNewTabRowId, SidebarSection::Tabs, false});
    }
    std::array<size_t, kSectionCount> counts{};
    for (const auto& e : entries)
        ++counts[static_cast<size_t>(e.section)];
    size_t above = 0;
    auto header = [&] { return above == 0 ? kFirstHeaderHeight : kLaterHeaderHeight; };
    for (size_t s = 0; s < kSectionCount; ++s) {
        auto section = static_cast<SidebarSection>(s);
        bool shown = counts[s] > 0 || section == SidebarSection::Tabs ||
                     (section == SidebarSection::EarlierToday && filter_empty);
        if (section == SidebarSection::Pinned)
            shown = counts[s] > 0;
        out.headers[s] = shown ? header() : 0;
        if (shown)
            out.rows.push_back(row::Section{section, out.headers[s]});
        out.height += out.headers[s];
        for (const auto& e : entries) {
            if (e.section != section)
                continue;
            if (e.id == kNewTabRowId)
                out.rows.push_back(row::NewTab{});
            else if (e.closed_chat)
                out.rows.push_back(row::ClosedChat{e.id});
            else
                out.rows.push_back(row::Tab{e.id});
            out.height += kRowHeight;
        }
        above += counts[s];
    }
    out.entries = std::move(entries);
    return out;
}

std::string_view section_label(SidebarSection section) {
    switch (section) {
        case SidebarSection::Pinned:
            return "Pinned";
        case SidebarSection::Tabs:
            return "Tabs";
        case SidebarSection::EarlierToday:
            return "Earlier today";
        case SidebarSection::Yesterday:
            return "Yesterday";
        case SidebarSection::Inactive:
            return "Inactive";
    }
    return {};
}

std::string_view section_icon(SidebarSection section) {
    switch (section) {
        case SidebarSection::Pinned:
            return "icons/pin-fill.svg";
        case SidebarSection::Tabs:
            return "icons/layout-top-fill.svg";
        case SidebarSection::EarlierToday:
            return "icons/sun-fill.svg";
        case SidebarSection::Yesterday:
            return "icons/history-line.svg";
        case SidebarSection::Inactive:
            return "icons/time-fill.svg";
    }
    return {};
}

}  // namespace zephrin::tab_strip
