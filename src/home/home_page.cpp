/*
 * Builds the home page from the workbench's tabs and its list of sent prompts. Both lists are
 * collected anew on each render as plain entries, so nothing here keeps state between frames.
 * Those entries become clickable rows, and a click hands the row's own entry to the caller's
 * callback. Usage figures come below them, live when an application is supplied and a fixed
 * placeholder otherwise. The whole column scrolls inside the rectangle the caller gives.
 */
#include "home/home_page.h"

#include <algorithm>
#include <memory>

#include "common/visible_name.h"
#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "home/texts.h"
#include "home/usage_dashboard.h"

namespace zephrin::home {
namespace {

using gui::px;
using gui::rems;

// Draws one titled list. The notice for an empty list speaks of agents, so it suits Running;
// render_home asks for Recent only when that list has rows.
gui::AnyElement section(const char* title, const char* id, const std::vector<HomeListEntry>& rows,
                        bool running, const std::shared_ptr<OpenEntry>& open) {
    auto body = gui::div().flex_col().gap(rems(0.125f));
    if (rows.empty()) {
        body = gui::div()
                   .flex_col()
                   .items_center()
                   .p_y(rems(1.5f))
                   .gap(rems(0.75f))
                   .text_color(gui::rgb(role::muted_text))
                   .text_size(gui::abs_rems(0.875f))
                   .child(gui::text(texts::kNoAgentsRunning));
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        // Builder calls consume the div, hence the assignment back to body. The click handler
        // keeps its own copy of the entry, because the vector behind rows is gone once render_home
        // returns.
        body = std::move(body).child(
            gui::div()
                .id(gui::ElementId(id, static_cast<int64_t>(i)))
                .flex_row()
                .items_center()
                .p_y(rems(0.5f))
                .p_x(rems(0.625f))
                .gap(rems(0.625f))
                .rounded(gui::abs_rems(0.5f))
                .cursor_pointer()
                .bg(gui::rgba(role::hover_fill))
                .text_color(gui::rgb(running ? role::accent : role::text))
                .text_size(gui::abs_rems(0.8125f))
                .child(gui::div().flex_1().min_w(px(0)).truncate().child(
                    gui::text(common::visible_name(rows[i].title))))
                .child(rows[i].workspace_mark ? rows[i].workspace_mark->render(16)
                                              : gui::AnyElement(gui::div()))
                .on_click([open, entry = rows[i]](const gui::ClickEvent&, gui::Window&, gui::App&) {
                    (*open)(entry);
                }));
    }
    return gui::div()
        .id(id)
        .flex_col()
        .gap(rems(0.625f))
        .child(gui::div().text_size(gui::abs_rems(1.375f)).child(gui::text(title)))
        .child(std::move(body));
}

// A tab without a workspace, or whose workspace id no longer resolves, yields no chip; its row
// then gets an empty div in that place.
std::optional<workbench::Chip> chip_of(const workbench::Workbench& wb, const workbench::Tab& t) {
    const auto* w = t.workspace ? wb.workspace(*t.workspace) : nullptr;
    if (!w)
        return std::nullopt;
    return workbench::Chip::of(*w);
}

}  // namespace

// Works per pane, not per tab: a tab with agents in two panes gives two rows, each opening its own
// pane.
std::vector<HomeListEntry> running_entries(const workbench::Workbench& wb) {
    std::vector<HomeListEntry> out;
    for (const auto& t : wb.tabs) {
        if (!t.pane_group)
            continue;
        for (uint32_t pane : t.pane_group->panes_in_layout()) {
            const auto* item = t.pane_group->item(pane);
            if (!item || !item->runs_agent())
                continue;
            std::string label = item->title();
            if (label.empty())
                continue;
            // A pane alone in its tab is listed under the tab's display title; with several panes
            // the pane's own title is needed to tell them apart.
            std::string title = t.pane_group->pane_count() == 1 ? wb.display_title(t) : label;
            out.push_back({std::move(title), t.id, pane, chip_of(wb, t)});
        }
    }
    return out;
}

// Sent prompts can outlive their tab or pane, so each record is resolved again here and dropped
// when either is gone. Repeats are kept: two prompts sent to one pane make two rows.
std::vector<HomeListEntry> recent_entries(const workbench::Workbench& wb) {
    std::vector<HomeListEntry> out;
    for (auto it = wb.sent.rbegin(); it != wb.sent.rend(); ++it) {
        const workbench::Tab* t = wb.tab(it->tab);
        if (!t || !t->pane_group)
            continue;
        const auto* item = t->pane_group->item(it->pane);
        if (!item || item->title().empty())
            continue;
        out.push_back({it->text, it->tab, it->pane, chip_of(wb, *t)});
    }
    return out;
}

gui::AnyElement render_home(const workbench::Workbench& wb, layout::Rect rect, OpenEntry open,
                            gui::App* app) {
    // One callback is shared by the handlers of all rows. An empty one still renders, but calling
    // it on a click would throw std::bad_function_call.
    auto shared = std::make_shared<OpenEntry>(std::move(open));
    auto running = running_entries(wb);
    auto recent = recent_entries(wb);
    auto column = gui::div().flex_col().w_full().max_w(rems(50)).gap(rems(1.5f));
    // With both lists empty neither heading appears. Recent prompts alone still bring up Running,
    // with its notice.
    if (!running.empty() || !recent.empty()) {
        column = std::move(column).child(
            section(texts::kRunning, "home-running", running, true, shared));
        if (!recent.empty())
            column = std::move(column).child(
                section(texts::kRecent, "home-recent", recent, false, shared));
    }
    if (app)
        column = std::move(column).child(render_usage_dashboard(*app));
    else
        column = std::move(column).child(
            gui::div()
                .id("home-usage")
                .flex_col()
                .gap(rems(0.625f))
                .child(gui::div().text_size(gui::abs_rems(1.375f)).child(gui::text(texts::kUsage)))
                .child(gui::div()
                           .text_color(gui::rgb(role::muted_text))
                           .text_size(gui::abs_rems(0.875f))
                           .whitespace_nowrap()
                           .child(gui::text(texts::kNoRecordedUsage))));
    // The rail's Home item is "home": the page's own scroll container has a name of its own.
    return gui::div()
        .id("home-usage-scroll")
        .absolute()
        .left(px(rect.x))
        .top(px(rect.y))
        .w(px(rect.width))
        .h(px(rect.height))
        .bg(gui::rgb(role::window_background))
        .text_color(gui::rgb(role::bright_text))
        .font_family("Geist")
        .flex_col()
        .items_center()
        .p(rems(1.75f))
        .overflow_y_scroll()
        .child(std::move(column));
}

}  // namespace zephrin::home
