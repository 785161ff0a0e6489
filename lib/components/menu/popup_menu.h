#pragma once

// PopupMenu: the one menu component. Every context menu is a PopupMenu state object; nested menus
// are PopupMenus held by a Submenu row of their parent. The menu never removes itself: confirm,
// cancel and a press outside end in `dismiss`, which emits gui::DismissEvent for the menu and each
// parent it reaches, and the owner takes it off the screen.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "components/icon.h"
#include "components/menu/aim.h"
#include "gui/app/app.h"
#include "gui/app/dismiss_event.h"
#include "gui/element/div.h"
#include "gui/input/focus_handle.h"

namespace zephrin::components::menu {

class PopupMenu;

using RowHandler = std::function<void(const gui::ClickEvent&, gui::Window&, gui::App&)>;
using RowRender = std::function<gui::AnyElement(gui::Window&, gui::App&)>;

struct Item {
    std::string label;
    std::optional<Icon> icon;
    std::optional<Icon> trailing_icon;
    std::optional<std::string> tooltip;
    std::shared_ptr<const gui::Action> action;
    std::shared_ptr<const RowHandler> handler;
    std::optional<gui::Hsla> color;
    bool disabled{false};
    bool checked{false};
};
struct Separator {};
struct Label {
    std::string label;
};
struct ElementItem {
    std::optional<Icon> icon;
    RowRender render;
    std::shared_ptr<const gui::Action> action;
    std::shared_ptr<const RowHandler> handler;
    bool disabled{false};
    bool checked{false};
};
struct Custom {
    RowRender render;
};
struct Submenu {
    std::string label;
    std::optional<Icon> icon;
    gui::Entity<PopupMenu> submenu;
    bool disabled{false};
};

using PopupMenuItem = std::variant<Item, Separator, Label, ElementItem, Custom, Submenu>;

// Sets `disabled` on an Item, ElementItem or Submenu; other kinds come back unchanged.
PopupMenuItem disabled(PopupMenuItem item, bool flag);
// Sets the action of an Item or ElementItem; for other kinds the action is dropped.
PopupMenuItem with_action(PopupMenuItem item, const gui::Action& action);

bool is_selectable(const PopupMenuItem& item);
bool is_clickable(const PopupMenuItem& item);
bool is_muted(const PopupMenuItem& item);

enum class MenuSize { Regular, Compact };

// Installed once by the application: rem-based metrics, a glass surface and the hooks.
struct PopupMenuStyle {
    std::function<gui::Hsla(gui::App&)> icon_color;
    std::function<void(gui::Bounds<>, gui::Window&, gui::App&)> cover;
    float row_height{1.625f};
    float row_padding{0.5f};
    float menu_padding{0.25f};
    float row_radius{0.5f};
    float font_size{0.8125f};
    float icon_size{0.875f};
};

// Computed once per render and handed to every row.
struct MenuMetrics {
    std::optional<float> font_size;
    std::optional<float> icon_size;
    bool styled{false};
    gui::Hsla icon_color;
    float row_height{26};
    float row_padding{8};
    float menu_padding{4};
    float row_radius{6};
    bool leading_column{false};
    bool fixed_width{false};
    bool check_trailing{false};
};

// The two-layer shadow of floating panels (menus, the input's search panel); replaces any shadow
// the element had.
gui::Div popover_shadow(gui::Div element);

enum SubmenuCorner : uint8_t { kOpensLeft = 1, kAlignsBottom = 2 };

class PopupMenu {
public:
    // An empty menu; `cx` gives it its own weak handle, which its submenus name as parent.
    explicit PopupMenu(gui::Context<PopupMenu>& cx);

    // ---- Filling
    void push(PopupMenuItem item) { items_.push_back(std::move(item)); }
    // A separator, unless the menu is empty or already ends with one.
    void separator();
    void label(std::string text) { items_.push_back(Label{std::move(text)}); }
    // Appends a Submenu row for `submenu` and makes this menu its parent.
    void submenu(std::string label, std::optional<Icon> icon, gui::Entity<PopupMenu> submenu,
                 gui::App& app);

    // ---- Settings the owner may change before showing the menu
    std::optional<float> width;
    std::optional<float> max_height;
    size_t pinned_count{0};
    MenuSize size{MenuSize::Regular};
    bool check_trailing{false};
    std::optional<gui::FocusHandle> restore_focus;

    // ---- State
    const std::vector<PopupMenuItem>& items() const { return items_; }
    std::optional<size_t> selected_index() const { return selected_index_; }
    const gui::FocusHandle& focus_handle() const { return focus_handle_; }
    gui::Bounds<> bounds() const { return bounds_; }
    uint8_t submenu_corner() const { return submenu_corner_; }
    const MenuAim& aim() const { return aim_; }
    const std::optional<gui::WeakEntity<PopupMenu>>& parent() const { return parent_; }
    gui::ScrollHandle& scroll_handle() { return scroll_handle_; }
    // Which child of the scrolling part the last selection asked to show, if any.
    std::optional<size_t> last_scroll_request() const { return last_scroll_request_; }

    // ---- Operations (inside an update of this menu)
    void select_up(gui::Context<PopupMenu>& cx);
    void select_down(gui::Context<PopupMenu>& cx);
    // Returns whether the action was handled.
    bool select_left(gui::Window& window, gui::Context<PopupMenu>& cx);
    bool select_right(gui::Window& window, gui::Context<PopupMenu>& cx);
    void confirm(gui::Window& window, gui::Context<PopupMenu>& cx);
    void dismiss(gui::Window& window, gui::Context<PopupMenu>& cx);
    bool enter_submenu(gui::Window& window, gui::Context<PopupMenu>& cx);
    bool close_submenu_selection(gui::Context<PopupMenu>& cx);
    bool opened_leftward(gui::App& app) const;
    void return_to_parent(gui::Window& window, gui::Context<PopupMenu>& cx);
    // Pointer moves over row `row` at `pointer` (window pixels).
    void hover_row(size_t row, gui::Point<> pointer, gui::Window& window,
                   gui::Context<PopupMenu>& cx);
    void row_hover_changed(size_t row, bool hovered, gui::Context<PopupMenu>& cx);
    void row_click(size_t row, gui::Window& window, gui::Context<PopupMenu>& cx);
    void mouse_down_outside(gui::Point<> position, gui::Window& window,
                            gui::Context<PopupMenu>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<PopupMenu>& cx);

private:
    void select_row(size_t row, bool scroll, gui::Context<PopupMenu>& cx);
    bool selected_is_submenu() const;
    const Submenu* selected_submenu() const;
    MenuMetrics metrics(gui::Window& window, gui::App& app) const;
    gui::AnyElement render_row(size_t index, const PopupMenuItem& item, const MenuMetrics& m,
                               gui::Window& window, gui::Context<PopupMenu>& cx);
    int depth(gui::App& app) const;

    gui::WeakEntity<PopupMenu> self_;
    std::optional<size_t> selected_index_;
    std::vector<PopupMenuItem> items_;
    std::vector<gui::Subscription> subscriptions_;
    MenuAim aim_;
    gui::FocusHandle focus_handle_;
    uint8_t submenu_corner_{0};
    float submenu_offset_x_{0};
    gui::ScrollHandle scroll_handle_;
    std::optional<size_t> last_scroll_request_;
    gui::Bounds<> bounds_;
    std::optional<gui::WeakEntity<PopupMenu>> parent_;
};

}  // namespace zephrin::components::menu
