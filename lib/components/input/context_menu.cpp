/*
 * Shows one long-lived popup over an input. The constructor creates the popup and listens for its
 * dismissal, open_at refills it for the input's current state, and render anchors it at the stored
 * position while open is set. Dismissal by the popup and close both just clear that flag and
 * notify, so the next render returns an empty element.
 */
#include "components/input/context_menu.h"

#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/theme/theme.h"
#include "gui/element/anchored.h"
#include "gui/element/view.h"
#include "gui/window/window.h"

namespace zephrin::components {

using Cx = gui::Context<MouseContextMenu>;

MouseContextMenu::MouseContextMenu(gui::WeakEntity<InputState> input_, Cx& cx)
    : input(std::move(input_)),
      menu(cx.app().new_entity<menu::PopupMenu>([](gui::Context<menu::PopupMenu>& mc) {
          menu::PopupMenu m(mc);
          m.size = menu::MenuSize::Compact;
          return m;
      })) {
    // Subscribes to the popup entity made in the initializer list; the handle is stored in a
    // member so that it lasts as long as this object.
    subscriptions_.push_back(cx.template subscribe<gui::DismissEvent>(
        menu, [](MouseContextMenu& m, const auto&, const gui::DismissEvent&, Cx& c) {
            m.open = false;
            c.notify();
        }));
}

void MouseContextMenu::open_at(gui::Point<> at, bool can_edit, bool can_copy, bool can_paste,
                               const gui::FocusHandle& input_focus, Cx& cx) {
    position = at;
    cx.app().update(menu, [&](menu::PopupMenu& m, gui::Context<menu::PopupMenu>& mc) {
        // The new contents are moved into the existing entity, so the dismissal subscription from
        // the constructor still applies. The compact size has to be set again because the whole
        // value is replaced.
        menu::PopupMenu fresh(mc);
        fresh.size = menu::MenuSize::Compact;
        auto item = [](const char* label, IconName icon_name, const gui::Action& action,
                       bool enabled) {
            menu::Item i;
            i.label = label;
            i.icon = Icon().path(icon_name);
            // The actions passed in are temporaries, so the item keeps its own heap clone.
            i.action = std::shared_ptr<const gui::Action>(action.boxed_clone());
            i.disabled = !enabled;
            return i;
        };
        // Cut both copies and edits: with can_copy true and can_edit false, Copy is enabled and
        // Cut is not.
        fresh.push(item("Cut", IconName::Scissors, input::Cut{}, can_edit && can_copy));
        fresh.push(item("Copy", IconName::Copy, input::Copy{}, can_copy));
        fresh.push(item("Paste", IconName::Clipboard, input::Paste{}, can_paste));
        fresh.separator();
        fresh.push(item("Select All", IconName::Checkbox, input::SelectAll{}, true));
        fresh.restore_focus = input_focus;
        m = std::move(fresh);
        mc.notify();
    });
    open = true;
    cx.notify();
}

void MouseContextMenu::close(Cx& cx) {
    // Closing a closed menu does nothing and causes no redraw.
    if (!open)
        return;
    open = false;
    cx.notify();
}

gui::AnyElement MouseContextMenu::render(gui::Window& window, Cx& cx) {
    (void)window;
    if (!open)
        return gui::AnyElement(gui::div());
    // The menu sits inside the input, whose text may be set in a code font and whose pointer is
    // the I-beam: the menu takes the interface font and the arrow back.
    const theme::Theme& theme = theme::Theme::global(cx.app());
    return gui::AnyElement(
        gui::anchored().position(position).margin(8).child(gui::div()
                                                               .id("input-context-menu")
                                                               .font_family(theme.font_family)
                                                               .cursor(gui::CursorStyle::Arrow)
                                                               .child(gui::view(menu))));
}

}  // namespace zephrin::components
