/*
 * Draws the settings page in two steps: settings_page_facts copies what is to be shown out of the
 * settings and the command table, and render_settings_page builds the elements from that copy.
 * Rows travel between the two as indexes into kCommandTable, so both steps must see the same
 * table. Changes leave by two ways: a command row dispatches its action through run_settings_row,
 * while the new-pane control writes its choice straight into the settings. Neither touches the
 * facts, so a change shows once they are read again.
 */
#include "app/settings_page.h"

#include <string>

#include "commands/command_table.h"
#include "common/actions.h"
#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "components/ui/mark.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"
#include "zephrin_version.h"

namespace zephrin::app {
namespace {

constexpr const char* kTitle = "Settings";
// The two literals are joined at compile time, so ZEPHRIN_VERSION has to be a macro that expands
// to a string literal.
constexpr const char* kVersionLine = "Zephrin " ZEPHRIN_VERSION;
// Matched exactly, case included, both for the label's mark and for the deferred run, so the two
// agree on which commands are developer ones.
constexpr std::string_view kDeveloperCategory = "Developer";

struct SegmentLook {
    const char* label;
    const char* icon;
};
// Paired by position with kNewPaneSegments in the header: 0 Chat, 1 Terminal, 2 Browser, 3 File. A
// change of order in one needs the same change in the other, or a segment would store a kind other
// than the one its label names.
constexpr SegmentLook kSegmentLooks[] = {{"Chat", "icons/chat-3-fill.svg"},
                                         {"Terminal", "icons/terminal-box-fill.svg"},
                                         {"Browser", "icons/world-2-fill.svg"},
                                         {"File", "icons/file-fill.svg"}};

}  // namespace

std::string settings_row_label(const commands::CommandEntry& entry) {
    std::string label(entry.title);
    if (entry.category == kDeveloperCategory)
        label += " (dev)";
    return label;
}

void run_settings_row(const commands::CommandEntry& entry, gui::Window& window, gui::App& app) {
    if (!entry.action)
        return;
    // Both conditions are needed: a developer command of another kind, such as DispatchStayOpen,
    // leaves the palette open and runs at once below.
    if (entry.category == kDeveloperCategory && entry.kind == commands::CommandKind::Dispatch) {
        // A developer command closes the palette first and runs once this update is over.
        window.dispatch_action(DismissPalette{});
        // Keeps the window's id and not a reference, since the window may be gone by the time this
        // runs; the lookup then gives null and the command is dropped. The action is made inside
        // the callback, so nothing has to own it while it waits.
        app.defer([make = entry.action, window_id = window.id()](gui::App& a) {
            if (gui::Window* w = gui::find_window(a, window_id))
                w->dispatch_action(*make());
        });
        return;
    }
    // The action made here is a temporary that lives until the dispatch returns.
    window.dispatch_action(*entry.action());
}

// The element id is built from the title, so rows shown together need distinct titles.
gui::AnyElement settings_command_row(const commands::CommandEntry& entry, std::optional<bool> on) {
    auto content = ui::ui_list_row_base()
                       .id("setting-" + std::string(entry.title))
                       .w_full()
                       .cursor_pointer()
                       .hover([](gui::Style& s) { s.background = gui::rgba(role::faint_fill); })
                       .child(gui::div()
                                  .flex_none()
                                  .text_color(gui::rgb(role::muted_text))
                                  .child(ui::icon(std::string(entry.icon), 16)))
                       .child(ui::ui_row_label(settings_row_label(entry)));
    // Tests whether there is a state at all, not its value: an empty `on` draws no switch, while
    // false draws one that is off.
    if (on)
        content = std::move(content).child(ui::Switch{*on}.render());
    if (!entry.action)
        return content;
    // The command's own handler changes the setting, so the row and the palette stay one road.
    return std::move(content).on_click(
        [entry](const gui::ClickEvent&, gui::Window& window, gui::App& a) {
            // Works on the handler's own copy of the entry, because the click comes long after the
            // caller's reference may have ended.
            run_settings_row(entry, window, a);
        });
}

namespace {

gui::AnyElement new_pane_row(size_t row, size_t selected, ui::Segmented& control,
                             gui::Window& window, gui::App& app) {
    const commands::CommandEntry& entry = commands::kCommandTable[row];
    std::vector<ui::SegmentedItem> items;
    for (const SegmentLook& look : kSegmentLooks)
        items.push_back({std::string(look.label), std::nullopt, ui::icon(look.icon, 14), true});
    auto on_change = [](size_t index, gui::Window&, gui::App& a) {
        // The bound keeps the array access below in range, and without the settings global there
        // is nothing to update, so the click changes nothing.
        if (index >= std::size(kNewPaneSegments) || !a.has_global<settings::Settings>())
            return;
        settings::update_settings(
            a, [index](settings::Config& c) { c.new_pane = kNewPaneSegments[index]; });
    };
    return ui::ui_list_row_base()
        .id("settings-new-pane")
        .w_full()
        .child(gui::div()
                   .flex_none()
                   .text_color(gui::rgb(role::muted_text))
                   .child(ui::icon(std::string(entry.icon), 16)))
        .child(ui::ui_row_label(std::string(entry.title)))
        .child(gui::div().flex_none().child(control.render(
            "settings-new-pane-choice", std::move(items), selected, on_change, 26, window, app)));
}

}  // namespace

// Searches the segment order for the kind, so Browser gives 2. A kind with no segment gives the
// last index, 3, which keeps the result a valid segment for the control.
size_t new_pane_segment(settings::NewPaneKind kind) {
    for (size_t i = 0; i < std::size(kNewPaneSegments); ++i)
        if (kNewPaneSegments[i] == kind)
            return i;
    return std::size(kNewPaneSegments) - 1;
}

SettingsPageFacts settings_page_facts(const gui::App& app) {
    const settings::Config& config = settings::config_or_defaults(app);
    SettingsPageFacts facts;
    for (const commands::SettingsGroup& group : commands::settings_page_groups(config)) {
        SettingsPageFacts::Group shown{std::string(group.category), {}};
        for (size_t row : group.rows) {
            const commands::CommandEntry& entry = commands::kCommandTable[row];
            // A command without a switch_state function gets an empty state, which later leaves
            // the switch out; one with it is asked now, so drawing needs no further look at the
            // app for it.
            shown.rows.push_back({row, entry.switch_state
                                           ? std::optional<bool>(entry.switch_state(app))
                                           : std::nullopt});
        }
        facts.groups.push_back(std::move(shown));
    }
    facts.new_pane = new_pane_segment(config.new_pane);
    facts.transparent = components::theme::transparent_background_active();
    return facts;
}

gui::AnyElement render_settings_page(const layout::Rect& area, const SettingsPageFacts& facts,
                                     ui::Segmented& new_pane, gui::Window& window, gui::App& app) {
    auto column = gui::div()
                      .flex_col()
                      .w_full()
                      .max_w(gui::rems(50))
                      .gap(gui::rems(1.5f))
                      .child(gui::div()
                                 .p_x(gui::rems(0.75f))
                                 .text_size(gui::abs_rems(1.375f))
                                 .child(gui::text(kTitle)));
    for (const SettingsPageFacts::Group& group : facts.groups) {
        auto rows = gui::div().flex_col();
        for (const SettingsPageFacts::Row& row : group.rows) {
            // The entry's kind alone decides the row. A choice list becomes the new-pane control
            // with its fixed id and segments, so the groups are expected to hold just that one
            // choice list.
            const commands::CommandEntry& entry = commands::kCommandTable[row.command];
            // The builder is moved from and handed back by child, so the result has to be assigned
            // again on each turn.
            rows = std::move(rows).child(
                entry.kind == commands::CommandKind::ChoiceList
                    ? new_pane_row(row.command, facts.new_pane, new_pane, window, app)
                    : settings_command_row(entry, row.on));
        }
        column = std::move(column).child(gui::div()
                                             .flex_col()
                                             .gap(gui::rems(0.5f))
                                             .child(gui::div()
                                                        .p_x(gui::rems(0.75f))
                                                        .text_size(gui::abs_rems(1))
                                                        .child(gui::text(group.category)))
                                             .child(std::move(rows)));
    }
    column = std::move(column).child(gui::div()
                                         .p_x(gui::rems(0.75f))
                                         .text_size(gui::abs_rems(0.8125f))
                                         .text_color(gui::rgb(role::text))
                                         .child(gui::text(kVersionLine)));
    // The outer box is fixed to the area and the inner one fills it and scrolls, so a long list
    // moves inside the area instead of growing past it.
    auto page = gui::div()
                    .id("settings-page")
                    .absolute()
                    .left(gui::px(area.x))
                    .top(gui::px(area.y))
                    .w(gui::px(area.width))
                    .h(gui::px(area.height))
                    .font_family("Geist")
                    .text_color(gui::rgb(role::bright_text))
                    .child(gui::div()
                               .id("settings-scroll")
                               .size_full()
                               .overflow_y_scroll()
                               .p(gui::rems(1.75f))
                               // Centres the column once the page is wider than it.
                               .flex_col()
                               .items_center()
                               .child(std::move(column)));
    if (!facts.transparent)
        page = std::move(page).bg(gui::rgb(role::window_background));
    return page;
}

}  // namespace zephrin::app
