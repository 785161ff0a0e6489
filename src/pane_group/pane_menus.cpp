/*
 * Builds the popup menus of a pane, of its pop-out window, of the convert button and of the diff
 * options. In a pane's menus the entries from its kind's registered record come first and the
 * shared ones follow. Callbacks are moved into one shared_ptr that the click closures copy, so
 * they outlive the function that built the menu. The entries made here either defer their work
 * past the click or dispatch a registered action, and the state they depend on is captured by
 * value while the menu is built.
 */
#include "pane_group/pane_menus.h"

#include <array>
#include <memory>

#include "gui/input/action_registry.h"
#include "pane_group/pane_kind.h"
#include "pane_group/texts.h"
#include "settings/settings_global.h"

namespace zephrin::pane_group {
namespace {

using components::menu::Item;
using components::menu::PopupMenu;

components::Icon icon(const char* path) {
    return components::icon_base().path(path);
}

// The closure owns a share of the callbacks, so they live as long as the item does. Null callbacks
// or an unset action are accepted: the entry is still shown and its click does nothing.
Item action_item(const char* label, const char* icon_path,
                 const std::shared_ptr<PaneMenuCallbacks>& callbacks, PaneAction action,
                 uint8_t argument = 0) {
    return pane_menu_step(label, icon_path, [callbacks, action, argument] {
        if (callbacks && callbacks->action)
            callbacks->action(action, argument);
    });
}

// Both the builder and `fill` borrow the caller's locals by reference, so this relies on
// new_entity running the builder before it returns. `fill` is called once per build, which lets
// pane_popout_menu move a function out of its parameter.
gui::Entity<PopupMenu> new_menu(gui::App& app, const std::function<void(PopupMenu&)>& fill) {
    return app.new_entity<PopupMenu>([&](gui::Context<PopupMenu>& cx) {
        PopupMenu menu(cx);
        fill(menu);
        return menu;
    });
}

}  // namespace

Item pane_menu_step(const char* label, const char* icon_path, std::function<void()> step) {
    Item item;
    item.label = label;
    item.icon = icon(icon_path);
    item.handler = std::make_shared<const components::menu::RowHandler>(
        [step = std::move(step)](const gui::ClickEvent&, gui::Window&, gui::App& app) {
            // The step is copied into the deferred closure, not moved: the handler is const and
            // may be clicked again, and the copy keeps the step alive if the menu is gone by the
            // time it runs.
            app.defer([step](gui::App&) { step(); });
        });
    return item;
}

Item pane_menu_action(const char* label, const char* icon_path, const PaneMenuSite& site,
                      PaneAction action, uint8_t argument) {
    return action_item(label, icon_path, site.callbacks, action, argument);
}

Item pane_menu_dispatch(const char* label, const char* icon_path, std::string_view name) {
    Item item;
    item.label = label;
    item.icon = icon(icon_path);
    // The action is built once, together with the menu, with an empty JSON object as its
    // arguments. A name that cannot be built leaves the item disabled for the life of this menu,
    // even if it is registered later.
    if (auto built = gui::ActionRegistry::global().build(name, nlohmann::json::object());
        built.ok())
        item.action = std::shared_ptr<const gui::Action>(std::move(built.value()));
    else
        item.disabled = true;
    return item;
}

void pane_convert_menu(PopupMenu& menu, std::optional<NewPaneKind> convertible,
                       const std::shared_ptr<PaneMenuCallbacks>& callbacks) {
    struct Entry {
        NewPaneKind kind;
        const char* icon;
        const char* label;
    };
    static constexpr std::array<Entry, 4> kEntries = {{
        {NewPaneKind::Chat, "icons/chat-3-fill.svg", texts::kConvertChat},
        {NewPaneKind::Terminal, "icons/terminal-box-fill.svg", texts::kConvertTerminal},
        {NewPaneKind::Browser, "icons/world-2-fill.svg", texts::kConvertBrowser},
        {NewPaneKind::File, "icons/file-fill.svg", texts::kConvertFile},
    }};
    for (const auto& e : kEntries) {
        // An empty `convertible` equals no kind, so all four entries are offered; with Terminal
        // the menu lists chat, browser and file.
        if (convertible == e.kind)
            continue;
        // The target kind travels as the callback's uint8_t argument, so the receiver has to read
        // it back as a NewPaneKind.
        menu.push(action_item(e.label, e.icon, callbacks, PaneAction::Convert,
                              static_cast<uint8_t>(e.kind)));
    }
}

void pane_actions_menu(PopupMenu& menu, std::optional<NewPaneKind> convertible, bool shares_tab,
                       const std::shared_ptr<PaneMenuCallbacks>& callbacks, gui::App& app) {
    if (shares_tab)
        menu.push(action_item(texts::kMoveToNewTab, "icons/external-link-fill.svg", callbacks,
                              PaneAction::MoveToNewTab));
    menu.push(action_item(texts::kMoveToInactive, "icons/time-fill.svg", callbacks,
                          PaneAction::MoveToInactive));
    auto convert =
        new_menu(app, [&](PopupMenu& m) { pane_convert_menu(m, convertible, callbacks); });
    menu.submenu(texts::kConvertTo, icon("icons/transfer-horizontal-fill.svg"), convert, app);
    menu.push(components::menu::Separator{});
    // Closing goes through registered actions rather than `callbacks`, so these two entries do not
    // need the callbacks to be set.
    menu.push(pane_menu_dispatch(texts::kClosePane, "icons/close-line.svg", "zephrin::ClosePane"));
    menu.push(
        pane_menu_dispatch(texts::kCloseTab, "icons/close-circle-line.svg", "zephrin::CloseTab"));
}

std::optional<gui::Entity<PopupMenu>> pane_header_menu(const PaneGroup& group, uint32_t pane,
                                                       bool pinned, PaneMenuCallbacks callbacks,
                                                       gui::App& app) {
    const PaneItem* item = group.item(pane);
    if (!item)
        return std::nullopt;
    auto shared = std::make_shared<PaneMenuCallbacks>(std::move(callbacks));
    PaneKind kind = item->kind();
    const PaneKindRecord& record = pane_kind_record(app, kind);
    // A pane alone in its tab has nothing to be moved away from, so the entry for a new tab
    // appears from two panes on.
    bool shares_tab = group.pane_count() > 1;
    return new_menu(app, [&](PopupMenu& menu) {
        if (record.header_menu)
            record.header_menu(menu, PaneMenuSite{*item, shared});
        if (record.facts.pops_out)
            menu.push(action_item(texts::kPopOut, "icons/external-link-fill.svg", shared,
                                  PaneAction::PopOut));
        // The click asks for the opposite of what the item said, whatever happened since.
        menu.push(pane_menu_step(pinned ? texts::kUnpinTab : texts::kPinTab,
                                 pinned ? "icons/pin-fill.svg" : "icons/pin-line.svg",
                                 [shared, pin = !pinned] {
                                     if (shared->set_pinned)
                                         shared->set_pinned(pin);
                                 }));
        pane_actions_menu(menu, convertible_kind(kind), shares_tab, shared, app);
    });
}

gui::Entity<PopupMenu> pane_popout_menu(const PaneItem& item, std::function<void()> return_to_tile,
                                        gui::App& app) {
    const PaneKindRecord& record = pane_kind_record(app, item.kind());
    return new_menu(app, [&](PopupMenu& menu) {
        if (record.popout_menu)
            record.popout_menu(menu, PaneMenuSite{item, nullptr});
        // The function is moved into the item's closure, since the click comes after this call has
        // returned.
        menu.push(pane_menu_step(texts::kReturnToTile, "icons/back-2-fill.svg",
                                 [step = std::move(return_to_tile)] {
                                     if (step)
                                         step();
                                 }));
    });
}

gui::Entity<PopupMenu> diff_options_menu(const settings::Config& config, gui::App& app) {
    // Each item asks for the opposite of, or the value other than, what the menu showed.
    auto setting_item = [](std::string label, bool checked,
                           std::function<void(settings::Config&)> change) {
        Item item;
        item.label = std::move(label);
        item.checked = checked;
        item.handler = std::make_shared<const components::menu::RowHandler>(
            [change = std::move(change)](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                // `change` is applied to the config that update_settings hands it after the click
                // and sets one field of it, instead of writing back a config copied when the menu
                // opened. Without the Settings global the click does nothing.
                app.defer([change](gui::App& a) {
                    if (a.has_global<settings::Settings>())
                        settings::update_settings(a, change);
                });
            });
        return item;
    };
    const bool sync = config.diff_sync_scrolling;
    const bool collapse = config.diff_collapse_unchanged;
    return new_menu(app, [&](PopupMenu& menu) {
        // The shown value is captured, so an entry shown checked writes false however often its
        // handler runs.
        menu.push(setting_item(texts::kSyncScrolling, sync,
                               [sync](settings::Config& c) { c.diff_sync_scrolling = !sync; }));
        menu.push(setting_item(
            texts::kCollapseUnchanged, collapse,
            [collapse](settings::Config& c) { c.diff_collapse_unchanged = !collapse; }));
        menu.push(components::menu::Separator{});
        menu.label(texts::kContextLines);
        for (uint32_t lines : {3u, 5u, 10u, 25u}) {
            // The entry is checked on an exact match: a configured 5 checks the second one, while
            // 7 checks none.
            Item item =
                setting_item(std::to_string(lines), config.diff_context_lines == lines,
                             [lines](settings::Config& c) { c.diff_context_lines = lines; });
            item.disabled = !collapse;
            menu.push(std::move(item));
        }
    });
}

gui::Entity<PopupMenu> pane_convert_popup(std::optional<NewPaneKind> convertible,
                                          PaneMenuCallbacks callbacks, gui::App& app) {
    auto shared = std::make_shared<PaneMenuCallbacks>(std::move(callbacks));
    return new_menu(app, [&](PopupMenu& m) { pane_convert_menu(m, convertible, shared); });
}

}  // namespace zephrin::pane_group
