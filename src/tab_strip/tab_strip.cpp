#include "tab_strip/tab_strip.h"

#include "components/ui/builders.h"

#include <chrono>
#include <memory>

#include "gui/element/div.h"
#include "gui/element/text.h"
#include "tab_strip/texts.h"
#include "tab_strip/time_labels.h"

namespace zephrin::tab_strip {
namespace {

using gui::px;
using workbench::Tab;
using workbench::Workbench;

constexpr uint32_t kText = 0xDCDCDC;
constexpr uint32_t kMuted = 0x9E9E9E;
constexpr uint32_t kHover = 0x1C1C1C;
constexpr uint32_t kAccent = 0x7DB7F5;
constexpr uint32_t kSurface = 0x0F0F0F;

std::string initial_of(const std::string& name) {
    if (name.empty())
        return "?";
    // The first character, whole even when it takes several bytes.
    size_t n = 1;
    while (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        ++n;
    return name.substr(0, n);
}

gui::AnyElement rail(const Workbench& wb, const std::shared_ptr<TabStripHandlers>& h) {
    auto column = gui::div()
                      .id("rail")
                      .flex_col()
                      .items_center()
                      .gap(px(6))
                      .pt(px(kTopBarHeight + 8))
                      .w(px(kRailWidth))
                      .h_full()
                      .flex_none();
    column = std::move(column).child(
        gui::div()
            .id("home")
            .size(px(32))
            .rounded(gui::abs_px(8))
            .flex_col()
            .items_center()
            .justify_center()
            .cursor_pointer()
            .bg(gui::rgb(wb.page == workbench::Page::Home ? kHover : kSurface))
            .child(gui::text("⌂"))
            .on_click([h](const gui::ClickEvent&, gui::Window&, gui::App&) { h->show_home(); }));
    auto tiles = gui::div().id("workspace-tiles").flex_col().items_center().gap(px(6));
    for (const auto& w : wb.workspaces) {
        bool active = w.id == wb.active_workspace && wb.page == workbench::Page::Tabs;
        uint32_t color = w.color.value_or(kAccent);
        tiles = std::move(tiles).child(
            gui::div()
                .id(gui::ElementId("workspace", static_cast<int64_t>(w.id)))
                .size(px(32))
                .rounded(gui::abs_px(8))
                .flex_col()
                .items_center()
                .justify_center()
                .cursor_pointer()
                .border(active ? 2 : 0)
                .border_color(gui::rgb(color))
                .bg(gui::rgb(kHover))
                .text_color(gui::rgb(color))
                .child(gui::text(initial_of(w.name)))
                .on_click([h, id = w.id](const gui::ClickEvent&, gui::Window&, gui::App&) {
                    h->activate_workspace(id);
                }));
    }
    column = std::move(column).child(std::move(tiles));
    if (h->open_shortcuts) {
        column = std::move(column)
                     .child(gui::div().flex_1())
                     .child(gui::div()
                                .id("keyboard-shortcuts")
                                .size(px(32))
                                .mb(px(8))
                                .rounded(gui::abs_px(8))
                                .flex_col()
                                .items_center()
                                .justify_center()
                                .cursor_pointer()
                                .bg(gui::rgb(kSurface))
                                .child(ui::icon("icons/keyboard-line.svg", 16))
                                .on_click([h](const gui::ClickEvent&, gui::Window&, gui::App&) {
                                    h->open_shortcuts();
                                }));
    }
    return std::move(column);
}

gui::AnyElement tab_row(const Workbench& wb, const Tab& t,
                        const std::shared_ptr<TabStripHandlers>& h) {
    bool active = t.id == wb.active_tab;
    std::string title = wb.display_title(t);
    if (title.empty())
        title = texts::kUntitled;
    auto row = gui::div()
                   .id(gui::ElementId("tab", static_cast<int64_t>(t.id)))
                   .flex_row()
                   .items_center()
                   .gap(px(6))
                   .h(px(kTabRowHeight))
                   .flex_none()
                   .p_x(px(10))
                   .rounded(gui::abs_px(6))
                   .cursor_pointer()
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .text_size(gui::abs_rems(0.8125f))
                   .text_color(gui::rgb(t.stale ? kMuted : kText))
                   .on_click([h, id = t.id](const gui::ClickEvent&, gui::Window&, gui::App&) {
                       h->activate_tab(id);
                   });
    if (active)
        row = std::move(row).bg(gui::rgb(kHover));
    if (t.pinned)
        row = std::move(row).child(gui::div().text_color(gui::rgb(kMuted)).child(gui::text("•")));
    row = std::move(row).child(
        gui::div().flex_1().min_w(px(0)).overflow_hidden().child(gui::text(std::move(title))));
    if (t.stale) {
        WallClock left{std::chrono::seconds(t.left.secs) + std::chrono::nanoseconds(t.left.nanos)};
        WallClock now = std::chrono::system_clock::now();
        row = std::move(row).child(gui::div()
                                       .flex_none()
                                       .text_size(gui::abs_rems(0.6875f))
                                       .text_color(gui::rgb(kMuted))
                                       .child(gui::text(tab_time_label(left, now, local_zone()))));
    }
    return row;
}

}  // namespace

std::vector<WallClock> label_stamps(const Workbench& wb) {
    std::vector<WallClock> out;
    auto stamp = [](const app_state::WallTime& t) {
        return WallClock{std::chrono::seconds(t.secs) + std::chrono::nanoseconds(t.nanos)};
    };
    std::optional<uint32_t> active = wb.active_workspace;
    for (const auto& t : wb.tabs)
        if (t.stale && t.workspace == active)
            out.push_back(stamp(t.left));
    for (const auto& c : wb.closed_chats)
        if (c.state && c.state->workspace == active)
            out.push_back(stamp(c.state->left));
    return out;
}

std::vector<uint32_t> sidebar_tab_ids(const Workbench& wb) {
    std::vector<uint32_t> ids;
    for (const auto& t : wb.tabs)
        if (t.workspace == std::optional<uint32_t>(wb.active_workspace))
            ids.push_back(t.id);
    return ids;
}

gui::AnyElement render_sidebar(const Workbench& wb, float width, bool with_tabs,
                               TabStripHandlers handlers) {
    auto h = std::make_shared<TabStripHandlers>(std::move(handlers));
    auto strip = gui::div()
                     .id("tab-strip")
                     .absolute()
                     .left(px(0))
                     .top(px(0))
                     .w(px(width))
                     .h_full()
                     .flex_row()
                     .child(rail(wb, h));
    if (!with_tabs)
        return strip;
    const workbench::Workspace* active = wb.workspace(wb.active_workspace);
    auto list = gui::div()
                    .id("tab-list")
                    .flex_col()
                    .flex_1()
                    .min_w(px(0))
                    .h_full()
                    .gap(px(2))
                    .pt(px(kTopBarHeight + 8))
                    .pr(px(8))
                    .overflow_y_scroll();
    list = std::move(list).child(gui::div()
                                     .id("workspace-header")
                                     .flex_none()
                                     .h(px(kTabRowHeight))
                                     .p_x(px(10))
                                     .text_color(gui::rgb(kMuted))
                                     .whitespace_nowrap()
                                     .overflow_hidden()
                                     .child(gui::text(active ? active->name : std::string())));
    bool inactive_header = false;
    for (uint32_t id : sidebar_tab_ids(wb)) {
        const Tab* t = wb.tab(id);
        if (t->stale && !inactive_header) {
            inactive_header = true;
            list = std::move(list).child(gui::div()
                                             .id("inactive-header")
                                             .flex_none()
                                             .mt(px(8))
                                             .p_x(px(10))
                                             .text_size(gui::abs_rems(0.75f))
                                             .text_color(gui::rgb(kMuted))
                                             .child(gui::text(texts::kInactive)));
        }
        list = std::move(list).child(tab_row(wb, *t, h));
    }
    list = std::move(list).child(
        gui::div()
            .id("new-tab")
            .flex_none()
            .h(px(kTabRowHeight))
            .p_x(px(10))
            .flex_row()
            .items_center()
            .rounded(gui::abs_px(6))
            .cursor_pointer()
            .text_color(gui::rgb(kMuted))
            .text_size(gui::abs_rems(0.8125f))
            .whitespace_nowrap()
            .child(gui::text(texts::kNewTab))
            .on_click([h](const gui::ClickEvent&, gui::Window&, gui::App&) { h->new_tab(); }));
    return std::move(strip).child(std::move(list));
}

}  // namespace zephrin::tab_strip
