#pragma once

// A terminal or chat pane shown in a window of its own. The window has no system title bar: its
// header is ours, with the window buttons, a strip that moves the window, and the "Return"
// control. The pane keeps its place in its tab, whose tile shows a placeholder meanwhile.
//
// The window reaches its pane group only through a `PopoutLink`, which the group's owner builds
// with weak handles: once the tab is gone every request is a no-op.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "components/menu/popup_menu.h"
#include "gui/app/subscription.h"
#include "gui/element/div.h"
#include "pane_group/pane_item.h"

namespace gui {
class Window;
template <typename T>
class Context;
}  // namespace gui

namespace zephrin::pane_group {

inline constexpr float kPopoutWidth = 780;
inline constexpr float kPopoutHeight = 640;
inline constexpr float kPopoutMinWidth = 360;
inline constexpr float kPopoutMinHeight = 300;
inline constexpr float kPopoutHeaderRem = 2.375f;

struct PopoutLink {
    // Brings the pane back into its tile and activates it there.
    std::function<void()> return_to_tile;
    // A mouse press in the window: the pane counts as seen and its tab as used.
    std::function<void()> pressed;
    // The group's colour now (read while drawing, so the window follows its changes).
    std::function<uint32_t()> accent;
    // Adds the window-level actions the pop-out hands to the main window.
    std::function<gui::Div(gui::Div)> actions;
};

class PopoutView {
public:
    PopoutView(uint32_t pane, PaneItem item, std::shared_ptr<PopoutLink> link)
        : pane_(pane), item_(std::move(item)), link_(std::move(link)) {}

    uint32_t pane() const { return pane_; }
    const PaneItem& item() const { return item_; }
    bool menu_open() const { return menu_.has_value(); }

    void open_menu(gui::Point<> at, gui::WeakEntity<PopoutView> self, gui::App& app);
    void close_menu() { menu_.reset(); }

    gui::AnyElement render(gui::Window& window, gui::Context<PopoutView>& cx);

private:
    struct Menu {
        gui::Entity<components::menu::PopupMenu> menu;
        gui::Point<> at;
        gui::Subscription dismissed;
    };

    uint32_t pane_;
    PaneItem item_;
    std::shared_ptr<PopoutLink> link_;
    std::optional<Menu> menu_;
    bool pending_menu_focus_{false};
};

// The pop-out window's title: the pane's title, then " — Zephrin".
std::string popout_title(const PaneItem& item);

}  // namespace zephrin::pane_group
