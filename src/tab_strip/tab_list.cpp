/*
 * Turns the window model into the rows a sidebar draws, in two stages. First the tabs and closed
 * chats are filtered, given a section and sorted; then the sorted entries are laid out as headers
 * and rows, each row with a displacement and an opacity for the moment of drawing. The layout
 * stage relies on entries being ordered by section, since positions, header heights and the place
 * of the "New tab" row are read off that order. Between frames the state lives in the caller's
 * `TabListMotion`, which holds the picture a transition left from and the one it moves to; a list
 * at rest goes through the same code with a throwaway motion.
 */
#include "tab_strip/tab_list.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace zephrin::tab_strip {
namespace {

using workbench::Tab;
using workbench::Workbench;

// Uses the root locale so that matching does not vary with the user's language; under Turkish
// rules, for instance, "I" would not become "i".
std::string lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// Only the haystack is lowercased here, so the needle has to be a `filter_key` already; a needle
// with capitals would find nothing.
bool contains(std::string_view haystack, std::string_view needle) {
    return needle.empty() || lower(haystack).find(needle) != std::string::npos;
}

WallClock wall(const app_state::WallTime& t) {
    return WallClock{std::chrono::seconds(t.secs) + std::chrono::nanoseconds(t.nanos)};
}

// Goes by calendar days in `zone`, not by 24-hour spans: at 00:10 a tab left twenty minutes ago is
// already "Yesterday". A stamp in the future gives a negative count and lands in "Earlier today".
SidebarSection dated_section(WallClock stamp, WallClock now, const date::time_zone* zone) {
    long d = local_days_ago(stamp, now, zone);
    if (d <= 0)
        return SidebarSection::EarlierToday;
    return d == 1 ? SidebarSection::Yesterday : SidebarSection::Inactive;
}

}  // namespace

// A single pane never matches here; `tab_matches` tests the tab's display title first and turns to
// the panes only when that fails.
std::optional<uint32_t> matching_pane(const pane_group::PaneGroup& group, std::string_view filter) {
    if (filter.empty() || group.pane_count() < 2)
        return std::nullopt;
    for (uint32_t id : group.panes_in_layout())
        if (const auto* item = group.item(id); item && contains(item->title(), filter))
            return id;
    return std::nullopt;
}

namespace {

bool tab_matches(const Workbench& wb, const Tab& t, std::string_view filter) {
    if (filter.empty() || contains(wb.display_title(t), filter))
        return true;
    return t.pane_group && matching_pane(*t.pane_group, filter).has_value();
}

}  // namespace

// Trims by code point, not by byte or UTF-16 unit, so a character outside the basic plane is never
// cut in half. Text of nothing but white space ends with `start == end` and gives an empty key,
// which matches everything.
std::string filter_key(std::string_view typed) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(typed.data(), static_cast<int32_t>(typed.size())));
    int32_t start = 0;
    int32_t end = s.length();
    while (start < end && u_isUWhiteSpace(s.char32At(start)))
        start = s.moveIndex32(start, 1);
    // `end` is one past the last kept character, so the test looks at the code point before it;
    // `end > start` stops the walk when nothing is left.
    while (end > start && u_isUWhiteSpace(s.char32At(s.moveIndex32(end, -1))))
        end = s.moveIndex32(end, -1);
    std::string out;
    icu::UnicodeString(s, start, end - start).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::vector<TabListEntry> filtered_tabs(const Workbench& wb, std::string_view filter, WallClock now,
                                        const date::time_zone* zone) {
    struct Keyed {
        TabListEntry entry;
        std::optional<WallClock> time;
    };
    std::vector<Keyed> kept;
    std::optional<uint32_t> active = wb.active_workspace;
    // An entry without a workspace is listed in every workspace. When no workspace is active, such
    // entries are the only ones that pass.
    auto listed = [&](std::optional<uint32_t> workspace) {
        return !workspace || workspace == active;
    };
    for (const auto& t : wb.tabs) {
        if (!listed(t.workspace) || !tab_matches(wb, t, filter))
            continue;
        // The pin is tested before staleness, so a pinned tab stays in "Pinned" however long ago
        // it was left; its time then serves only to order it there.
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
        // The null test has to come first, as the workspace and the time left are both read
        // through `state`.
        if (!c.state || !listed(c.state->workspace) || !contains(c.title, filter))
            continue;
        WallClock left = wall(c.state->left);
        kept.push_back({{c.tab, dated_section(left, now, zone), true}, left});
    }
    // Stability matters: open tabs carry no time and all tie, so they keep the order of `wb.tabs`,
    // and at equal times tabs stay ahead of closed chats because they were pushed first.
    std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
        if (a.entry.section != b.entry.section)
            return a.entry.section < b.entry.section;
        // Within a section, entries without a time come first, which puts pinned open tabs above
        // pinned stale ones.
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

namespace {

using Headers = std::array<float, kSectionCount>;
using Positions = std::unordered_map<uint32_t, float>;

// Inserts before the first dated entry, or at the end when there is none, so the row closes the
// "Tabs" section and the entries stay ordered by section.
std::vector<TabListEntry> with_new_tab_row(std::vector<TabListEntry> entries, bool filter_empty) {
    if (!filter_empty)
        return entries;
    auto after = std::find_if(entries.begin(), entries.end(), [](const TabListEntry& e) {
        return e.section != SidebarSection::Pinned && e.section != SidebarSection::Tabs;
    });
    entries.insert(after, TabListEntry{kNewTabRowId, SidebarSection::Tabs, false});
    return entries;
}

// The header heights of a picture at rest: a section shows its header when it has rows ("Tabs"
// always, "Earlier today" whenever the "New tab" row shows, as the drop target for the inactive
// rows); a header below other rows leaves a gap above it.
Headers target_headers(const std::vector<TabListEntry>& entries, bool filter_empty) {
    std::array<size_t, kSectionCount> counts{};
    for (const auto& e : entries)
        ++counts[static_cast<size_t>(e.section)];
    Headers out{};
    // Counts rows, not headers. With an empty filter and no tabs, the "New tab" row makes "Earlier
    // today" a later header of 36; with a filter that only inactive tabs match, nothing stands
    // under "Tabs" and the "Inactive" header also gets 24.
    size_t above = 0;
    for (size_t s = 0; s < kSectionCount; ++s) {
        auto section = static_cast<SidebarSection>(s);
        bool shown = counts[s] > 0 || section == SidebarSection::Tabs ||
                     (section == SidebarSection::EarlierToday && filter_empty);
        if (shown)
            out[s] = above == 0 ? kFirstHeaderHeight : kLaterHeaderHeight;
        above += counts[s];
    }
    return out;
}

// y of each entry: its index's share of rows plus the headers of its section and those above.
std::vector<float> entry_positions(const std::vector<TabListEntry>& entries,
                                   const Headers& headers) {
    // `through[s]` is the height of the headers down to and including section s. With headers of
    // 24 and 36, one pinned row and two tabs, the first tab has index 1 and y = 30 + 60 = 90.
    std::array<float, kSectionCount> through{};
    float sum = 0;
    for (size_t s = 0; s < kSectionCount; ++s)
        through[s] = sum += headers[s];
    std::vector<float> out;
    out.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        out.push_back(static_cast<float>(i) * kRowHeight +
                      through[static_cast<size_t>(entries[i].section)]);
    return out;
}

// Keyed by id alone, so an entry whose `closed_chat` flag changes under the same id carries on as
// the same row.
Positions target_positions(const std::vector<TabListEntry>& entries, const Headers& headers) {
    auto ys = entry_positions(entries, headers);
    Positions out;
    out.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        out.emplace(entries[i].id, ys[i]);
    return out;
}

// Linear progress of the transition at `now` (1 at rest) and its quintic ease-out.
float progress(const TabListMotion& m, gui::TimePoint now) {
    if (!m.started)
        return 1;
    std::chrono::duration<float> elapsed = now - *m.started;
    std::chrono::duration<float> length = kTabListTransition;
    return std::clamp(elapsed / length, 0.0f, 1.0f);
}

// Fast at first, then settling: at t = 0.5 the row has covered 1 - 0.5^5 = 0.96875 of its way.
float ease_out(float t) {
    float u = 1 - t;
    return 1 - u * u * u * u * u;
}

Headers current_headers(const TabListMotion& m, float e) {
    Headers out{};
    for (size_t s = 0; s < kSectionCount; ++s)
        out[s] = m.from_headers[s] + e * (m.target_headers[s] - m.from_headers[s]);
    return out;
}

// A row with no recorded start is taken to start at its target, so it does not move.
float current_y(const TabListMotion& m, uint32_t id, float target, float e) {
    auto from = m.from_y.find(id);
    float start = from == m.from_y.end() ? target : from->second;
    return start + e * (target - start);
}

// Makes both ends of the motion the same picture, so interpolation yields the target at any
// progress. `from_y` is copied from `target_y` because `targets` has been moved from by then.
// `entries` is left for the caller to set.
void jump(TabListMotion& m, Positions targets, const Headers& headers) {
    m.target_y = std::move(targets);
    m.from_y = m.target_y;
    m.target_headers = headers;
    m.from_headers = headers;
    m.raised_ids.clear();
    m.fade_ids.clear();
    m.started.reset();
}

void start_transition(TabListMotion& m, const std::vector<TabListEntry>& entries, Positions targets,
                      const Headers& headers, float viewport, gui::TimePoint now) {
    // The picture as drawn at `now` is worked out before any field of `m` is overwritten; a change
    // in the middle of a transition then carries on from there instead of snapping. After a
    // transition has run out, progress is clamped to 1 and this picture is the old target.
    float e = ease_out(progress(m, now));
    Headers from_headers = current_headers(m, e);
    Positions current;
    current.reserve(m.target_y.size());
    for (const auto& [id, target] : m.target_y)
        current.emplace(id, current_y(m, id, target, e));
    std::unordered_map<uint32_t, SidebarSection> old_sections;
    old_sections.reserve(m.entries.size());
    // `m.entries` still holds the previous list here, as `tab_list_frame` replaces it only after
    // this call.
    for (const auto& entry : m.entries)
        old_sections.emplace(entry.id, entry.section);
    // A row crossing into or out of the pinned rows slides above the others; one moving between
    // the other sections fades in at its new place.
    m.raised_ids.clear();
    m.fade_ids.clear();
    for (const auto& entry : entries) {
        // A row new to the list has no old section, so it is neither raised nor faded and simply
        // appears at its target.
        auto old = old_sections.find(entry.id);
        if (old == old_sections.end() || old->second == entry.section)
            continue;
        if (old->second == SidebarSection::Pinned || entry.section == SidebarSection::Pinned)
            m.raised_ids.insert(entry.id);
        else
            m.fade_ids.insert(entry.id);
    }
    Positions from;
    from.reserve(targets.size());
    for (const auto& [id, target] : targets) {
        auto now_at = current.find(id);
        if (now_at == current.end()) {
            from.emplace(id, target);
            continue;
        }
        float y = now_at->second;
        // Rows moving up are drawn above those moving down to make room for them.
        if (target < y)
            m.raised_ids.insert(id);
        // A row never slides in from further than a screen away; a fading row does not slide.
        from.emplace(id, m.fade_ids.contains(id)
                             ? target
                             : std::clamp(y, target - viewport, target + viewport));
    }
    m.from_y = std::move(from);
    m.target_y = std::move(targets);
    m.from_headers = from_headers;
    m.target_headers = headers;
    // The full transition length starts over with each change, however far the last one had come.
    m.started = now;
}

TabListLayout rows_of(const TabListMotion& m, std::vector<TabListEntry> entries,
                      gui::TimePoint now) {
    float t = progress(m, now);
    float e = ease_out(t);
    TabListLayout out;
    out.headers = current_headers(m, e);
    out.animating = m.started && t < 1;
    // Fading rows stay invisible for the first 40 % of the time, then come in linearly: t = 0.5
    // gives 0.1 / 0.6, about 0.17.
    float fade = std::clamp((t - 0.4f) / 0.6f, 0.0f, 1.0f);
    auto laid = entry_positions(entries, out.headers);
    size_t next = 0;
    for (size_t s = 0; s < kSectionCount; ++s) {
        auto section = static_cast<SidebarSection>(s);
        // Tests the drawn height, not the target: a header that is shrinking away keeps its row
        // until it reaches 0, and one growing from 0 has no row in the first frame.
        if (out.headers[s] > 0) {
            out.rows.push_back(row::Section{section, out.headers[s]});
            // Headers get a default motion so that `motion` stays index for index with `rows`.
            out.motion.push_back({});
            out.height += out.headers[s];
        }
        // `next` runs on across the sections, so an entry out of section order would stop the walk
        // and drop the rows after it.
        for (; next < entries.size() && entries[next].section == section; ++next) {
            const auto& entry = entries[next];
            if (entry.id == kNewTabRowId)
                out.rows.push_back(row::NewTab{});
            else if (entry.closed_chat)
                out.rows.push_back(row::ClosedChat{entry.id});
            else
                out.rows.push_back(row::Tab{entry.id});
            RowMotion motion;
            // `laid` already shifts with the changing headers. Subtracting it leaves the offset
            // that puts the row at its interpolated y: drawn at 84 with its slot at 0, the offset
            // is 84.
            if (auto target = m.target_y.find(entry.id); target != m.target_y.end())
                motion.offset = current_y(m, entry.id, target->second, e) - laid[next];
            if (m.fade_ids.contains(entry.id))
                motion.opacity = fade;
            motion.raised = m.raised_ids.contains(entry.id);
            if (motion.raised)
                out.raised_rows.push_back(out.rows.size() - 1);
            out.overdraw = std::max(out.overdraw, std::abs(motion.offset));
            out.motion.push_back(motion);
            out.height += kRowHeight;
        }
    }
    out.entries = std::move(entries);
    return out;
}

}  // namespace

// Does not filter: `filter` is compared with the last one and decides whether the "New tab" row
// shows. The last render's values are stored only after the branches, which compare against them.
TabListLayout tab_list_frame(TabListMotion& motion, std::vector<TabListEntry> entries,
                             uint32_t workspace, std::string_view filter, float viewport_height,
                             gui::TimePoint now) {
    entries = with_new_tab_row(std::move(entries), filter.empty());
    Headers headers = target_headers(entries, filter.empty());
    bool scroll_to_top = false;
    if (!motion.filter || motion.workspace != workspace || *motion.filter != filter) {
        jump(motion, target_positions(entries, headers), headers);
        scroll_to_top = true;
    } else if (entries == motion.entries) {
        // Settling clears the raised and fading sets too; otherwise rows would still be drawn as
        // raised after they stopped.
        if (motion.started && now - *motion.started >= kTabListTransition) {
            motion.started.reset();
            motion.raised_ids.clear();
            motion.fade_ids.clear();
            motion.from_y = motion.target_y;
            motion.from_headers = motion.target_headers;
        }
    } else if (viewport_height <= 0) {
        // Without a viewport height there is no limit for how far a row may slide, so the list
        // jumps, but it keeps its scroll position as workspace and filter are unchanged.
        jump(motion, target_positions(entries, headers), headers);
    } else {
        start_transition(motion, entries, target_positions(entries, headers), headers,
                         viewport_height, now);
    }
    motion.workspace = workspace;
    motion.filter = std::string(filter);
    motion.entries = entries;
    TabListLayout out = rows_of(motion, std::move(entries), now);
    out.scroll_to_top = scroll_to_top;
    return out;
}

// The local motion has no start time, so progress is 1 and the time passed to `rows_of` has no
// effect.
TabListLayout tab_list_layout(std::vector<TabListEntry> entries, bool filter_empty) {
    entries = with_new_tab_row(std::move(entries), filter_empty);
    Headers headers = target_headers(entries, filter_empty);
    TabListMotion rest;
    jump(rest, target_positions(entries, headers), headers);
    return rows_of(rest, std::move(entries), gui::TimePoint{});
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
    // Reached only by a value outside the enumerators; the result is then empty.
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
