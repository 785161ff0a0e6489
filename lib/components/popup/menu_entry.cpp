/*
 * Turns a described menu entry into a row that the popup menu can draw and click, and attaches
 * parsed keystrokes to entries. The conversion copies label, keystroke text and tint into the
 * row's render closure and shares the handler through its pointer, so the row does not depend on
 * the entry it came from. The keystroke in the row is display text; typed keys are matched against
 * the entries themselves.
 */
#include "components/popup/menu_entry.h"

#include "base/panic.h"
#include "components/kbd.h"
#include "components/theme/roles.h"
#include "gui/input/keystroke.h"
#include "gui/window/window.h"

namespace zephrin::popup {

MenuEntry menu_keystroke(MenuEntry entry, std::string_view binding) {
    auto parsed = gui::parse_keystroke_text(binding);
    if (!parsed)
        zephrin::panic("valid command key");
    entry.keystroke = parsed->keystroke;
    return entry;
}

gui::Hsla destructive_color() {
    return gui::rgb(role::danger);
}

components::menu::PopupMenuItem popup_menu_entry(const MenuEntry& entry) {
    std::optional<gui::Hsla> tint;
    if (entry.destructive)
        tint = destructive_color();
    std::optional<std::string> keys;
    if (entry.keystroke)
        keys = components::Kbd::format_keystroke(*entry.keystroke);

    components::menu::ElementItem item;
    auto icon = components::icon_base()
                    .path(entry.icon)
                    .size(components::ComponentSize::custom_size(gui::abs_px(14)));
    if (tint)
        icon = std::move(icon).color(*tint);
    item.icon = std::move(icon);
    item.disabled = entry.disabled;
    item.render = [label = entry.label, keys, tint](gui::Window&, gui::App&) -> gui::AnyElement {
        auto row = gui::div()
                       .flex_row()
                       .flex_1()
                       .w_full()
                       .items_center()
                       .justify_between()
                       .gap_x(gui::rems(1.5f))
                       .child(gui::div().whitespace_nowrap().child(label));
        if (tint)
            row = std::move(row).text_color(*tint);
        // Coloured on its own, so the red of a destructive row does not reach the keystroke.
        if (keys)
            row = std::move(row).child(
                gui::div().flex_none().text_color(gui::rgb(role::muted_text)).child(*keys));
        return row;
    };
    item.handler = std::make_shared<const components::menu::RowHandler>(
        [handler = entry.handler](const gui::ClickEvent&, gui::Window& window, gui::App& app) {
            // After the click has been dispatched, as its own update of the window.
            app.defer([handler, window_id = window.id()](gui::App& app) {
                // Looked up again by id because the window may have closed since the click; the
                // handler is then skipped.
                if (gui::Window* w = gui::find_window(app, window_id))
                    (*handler)(*w, app);
            });
        });
    return item;
}

}  // namespace zephrin::popup
