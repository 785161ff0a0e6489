/*
 * Builds and drives a popup menu whose rows can open further menus: keys and the pointer change
 * the selected row, and render turns the rows into elements. A submenu is drawn only while its row
 * is selected, so changing selected_index_ is what opens and closes it. Event closures reach the
 * menu through a weak handle and act on it inside an update. A submenu points back to its parent,
 * which lets a dismissal or a left or right key climb the chain. Placement uses bounds_, recorded
 * by an earlier layout.
 */
#include "components/menu/popup_menu.h"

#include <algorithm>

#include "base/overloaded.h"
#include "components/actions.h"
#include "components/glass.h"
#include "components/kbd.h"
#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "components/tooltip/tooltip.h"
#include "gui/element/anchored.h"
#include "gui/element/svg.h"
#include "gui/element/view.h"
#include "gui/window/window.h"

namespace zephrin::components::menu {
namespace {

using theme::Theme;

// Also the room that render wants to the right of a menu's left edge before it opens submenus on
// that side.
constexpr float kMaxWidth = 500;
constexpr float kMinWidth = 112;

// Runs `f(PopupMenu&, Context&)` on the menu behind `weak`, when it still exists.
template <typename F>
void with_menu(const gui::WeakEntity<PopupMenu>& weak, gui::App& app, F&& f) {
    if (auto menu = weak.upgrade())
        app.update(*menu, std::forward<F>(f));
}

gui::AnyElement glyph(const std::string& path, float size, std::optional<gui::Hsla> color) {
    auto icon = icon_base().path(path).size(ComponentSize::custom_size(gui::abs_px(size)));
    if (color)
        std::move(icon).color(*color);
    return icon;
}

}  // namespace

// Two shadows are layered, one dropped 10 px and a tighter one dropped 4 px.
gui::Div popover_shadow(gui::Div d) {
    return std::move(d).shadow({gui::BoxShadow{role::card_shadow, {0, 10}, 15, -3},
                                gui::BoxShadow{role::card_shadow, {0, 4}, 6, -4}});
}

// ---- Rows

PopupMenuItem disabled(PopupMenuItem item, bool flag) {
    // The flag is set on the three kinds that have one; other rows fall to the generic lambda and
    // come back unchanged.
    std::visit(Overloaded{[flag](Item& i) { i.disabled = flag; },
                          [flag](ElementItem& i) { i.disabled = flag; },
                          [flag](Submenu& i) { i.disabled = flag; }, [](auto&) {}},
               item);
    return item;
}

PopupMenuItem with_action(PopupMenuItem item, const gui::Action& action) {
    // The clone is shared, so copies of the row refer to one action object and the caller's action
    // need not outlive this call. Only Item and ElementItem carry an action; for other rows the
    // call changes nothing.
    std::shared_ptr<const gui::Action> boxed = action.boxed_clone();
    std::visit(Overloaded{[&](Item& i) { i.action = boxed; },
                          [&](ElementItem& i) { i.action = boxed; }, [](auto&) {}},
               item);
    return item;
}

// Says where the up and down searches may stop. An enabled submenu row counts here but not in
// is_clickable, since it opens by being selected and has nothing to confirm.
bool is_selectable(const PopupMenuItem& item) {
    return std::visit(
        Overloaded{[](const Item& i) { return !i.disabled; },
                   [](const ElementItem& i) { return !i.disabled; },
                   [](const Submenu& i) { return !i.disabled; }, [](const auto&) { return false; }},
        item);
}

bool is_clickable(const PopupMenuItem& item) {
    return std::visit(Overloaded{[](const Item& i) { return !i.disabled; },
                                 [](const ElementItem& i) { return !i.disabled; },
                                 [](const auto&) { return false; }},
                      item);
}

// The exact opposite of is_selectable, kind by kind. Labels, separators and custom rows are muted
// too, which keeps the hover highlight off them.
bool is_muted(const PopupMenuItem& item) {
    return std::visit(
        Overloaded{[](const Item& i) { return i.disabled; },
                   [](const ElementItem& i) { return i.disabled; },
                   [](const Submenu& i) { return i.disabled; }, [](const auto&) { return true; }},
        item);
}

// ---- Construction and filling

PopupMenu::PopupMenu(gui::Context<PopupMenu>& cx)
    : self_(cx.weak_entity()), focus_handle_(gui::focus_registry(cx.app()).create()) {}

// Drops a separator that would open the menu or follow another one, so callers can add one after
// each group without checking whether the group was empty. A trailing one is left for render to
// skip.
void PopupMenu::separator() {
    if (items_.empty() || std::holds_alternative<Separator>(items_.back()))
        return;
    items_.push_back(Separator{});
}

void PopupMenu::submenu(std::string label, std::optional<Icon> icon, gui::Entity<PopupMenu> submenu,
                        gui::App& app) {
    // The submenu gets the weak self_ and not the address of this object, because a menu is built
    // as a local value and then returned into its entity. The row owns the submenu, so a weak link
    // upwards also avoids an ownership cycle.
    app.update(submenu, [this](PopupMenu& m, gui::Context<PopupMenu>&) { m.parent_ = self_; });
    items_.push_back(Submenu{std::move(label), std::move(icon), std::move(submenu), false});
}

// ---- Selection

const Submenu* PopupMenu::selected_submenu() const {
    // An index past the end counts as no selection. The pointer returned refers into items_, so it
    // must not be kept across a change to the rows.
    if (!selected_index_ || *selected_index_ >= items_.size())
        return nullptr;
    return std::get_if<Submenu>(&items_[*selected_index_]);
}

bool PopupMenu::selected_is_submenu() const {
    return selected_submenu() != nullptr;
}

void PopupMenu::select_row(size_t row, bool scroll, gui::Context<PopupMenu>& cx) {
    selected_index_ = row;
    // Scrolling applies only with a max_height, since only then does render build the scrolling
    // part. That part holds the rows after the pinned ones, so its children are counted from
    // there: with 2 pinned rows, row 5 is child 3. Pinned rows stay in view and need no scroll.
    if (scroll && max_height && row >= pinned_count) {
        last_scroll_request_ = row - pinned_count;
        scroll_handle_.scroll_to_child(row - pinned_count);
    }
    cx.notify();
}

void PopupMenu::select_up(gui::Context<PopupMenu>& cx) {
    if (items_.empty())
        return;
    if (selected_index_ && *selected_index_ < items_.size()) {
        // Starts at the row just above the selected one, and does not run at all when row 0 is
        // selected, so the unsigned index never wraps.
        for (size_t i = *selected_index_; i-- > 0;) {
            if (is_selectable(items_[i])) {
                select_row(i, true, cx);
                return;
            }
        }
    }
    // Nothing selectable lies above, or nothing was selected: go round to the last selectable row.
    // With rows A, a disabled row and C, and A selected, this gives C at index 2.
    size_t target = 0;
    for (size_t i = items_.size(); i-- > 0;) {
        if (is_selectable(items_[i])) {
            target = i;
            break;
        }
    }
    // An empty selection never equals a number, so this returns only when the sole reachable row
    // is already selected, and saves a redraw.
    if (selected_index_ == target)
        return;
    select_row(target, true, cx);
}

// Looks below the selected row for the next selectable one, passing disabled rows, labels and
// separators. When there is none, or nothing was selected, the selection goes to row 0; if it is
// there already, nothing changes.
void PopupMenu::select_down(gui::Context<PopupMenu>& cx) {
    if (items_.empty())
        return;
    if (selected_index_ && *selected_index_ < items_.size()) {
        size_t s = *selected_index_;
        for (size_t i = s + 1; i < items_.size(); ++i) {
            if (is_selectable(items_[i])) {
                select_row(i, true, cx);
                return;
            }
        }
        if (s == 0)
            return;
    }
    select_row(0, true, cx);
}

// Moves the focus into the submenu of the selected row and selects the submenu's first row. This
// menu keeps its own selection, since clearing it would take the submenu off the screen. Returns
// false when the selected row is no submenu, so the key can be passed on.
bool PopupMenu::enter_submenu(gui::Window& window, gui::Context<PopupMenu>& cx) {
    const Submenu* row = selected_submenu();
    if (!row)
        return false;
    gui::Entity<PopupMenu> sub = row->submenu;
    cx.app().update(sub, [&window](PopupMenu& m, gui::Context<PopupMenu>& scx) {
        // Also true when nothing is selected, as an empty optional differs from 0. The scroll is
        // requested only without pinned rows, because otherwise row 0 is pinned and not part of
        // the scrolling list.
        if (m.selected_index_ != 0) {
            m.selected_index_ = 0;
            if (m.max_height && m.pinned_count == 0) {
                m.last_scroll_request_ = 0;
                m.scroll_handle_.scroll_to_child(0);
            }
        }
        scx.notify();
        window.focus(m.focus_handle_);
    });
    cx.notify();
    return true;
}

// Clears the highlight inside the submenu but leaves this menu's selection alone, so the submenu
// stays visible. True means that a submenu row was selected and the key counts as handled.
bool PopupMenu::close_submenu_selection(gui::Context<PopupMenu>& cx) {
    const Submenu* row = selected_submenu();
    if (!row)
        return false;
    cx.app().update(row->submenu, [](PopupMenu& m, gui::Context<PopupMenu>& scx) {
        m.selected_index_.reset();
        scx.notify();
    });
    return true;
}

// The side is decided by the parent, in the corner bits of its last render. A menu without a
// living parent counts as not opened leftward.
bool PopupMenu::opened_leftward(gui::App& app) const {
    if (!parent_)
        return false;
    auto parent = parent_->upgrade();
    if (!parent)
        return false;
    return (app.read(*parent).submenu_corner_ & kOpensLeft) != 0;
}

void PopupMenu::return_to_parent(gui::Window& window, gui::Context<PopupMenu>& cx) {
    if (!parent_)
        return;
    auto parent = parent_->upgrade();
    if (!parent)
        return;
    // Only this menu's selection is cleared. The parent still has the submenu row selected, so
    // this menu stays on screen while the parent takes the keys.
    selected_index_.reset();
    cx.notify();
    cx.app().update(*parent, [&window](PopupMenu& p, gui::Context<PopupMenu>& pcx) {
        window.focus(p.focus_handle_);
        pcx.notify();
    });
}

// Right means either into a submenu or back to the parent, depending on the sides. If submenus
// open to the right, it enters the selected one; if they open to the left, it only clears the
// selection inside it. If this menu itself hangs to the left of its parent, the parent lies to the
// right and gets the focus back.
bool PopupMenu::select_right(gui::Window& window, gui::Context<PopupMenu>& cx) {
    bool opens_left = (submenu_corner_ & kOpensLeft) != 0;
    bool handled = opens_left ? close_submenu_selection(cx) : enter_submenu(window, cx);
    if (opened_leftward(cx.app()))
        return_to_parent(window, cx);
    return handled;
}

// The mirror of select_right. In a submenu that opened to the right with an ordinary row selected,
// nothing is handled here, but the focus returns to the parent. A root menu has no parent, so the
// same key returns false and changes nothing.
bool PopupMenu::select_left(gui::Window& window, gui::Context<PopupMenu>& cx) {
    bool opens_left = (submenu_corner_ & kOpensLeft) != 0;
    bool handled = opens_left ? enter_submenu(window, cx) : close_submenu_selection(cx);
    if (!opened_leftward(cx.app()))
        return_to_parent(window, cx);
    return handled;
}

// ---- Confirm and dismiss

void PopupMenu::confirm(gui::Window& window, gui::Context<PopupMenu>& cx) {
    if (!selected_index_ || *selected_index_ >= items_.size())
        return;
    // The selection may rest on a row that cannot be clicked, such as a submenu; confirming it
    // neither runs anything nor closes the menu.
    const PopupMenuItem& item = items_[*selected_index_];
    if (!is_clickable(item))
        return;
    // Copies of the shared pointers keep the handler and the action alive while they are used,
    // even if the rows are changed meanwhile.
    std::shared_ptr<const RowHandler> handler;
    std::shared_ptr<const gui::Action> action;
    if (const auto* i = std::get_if<Item>(&item)) {
        handler = i->handler;
        action = i->action;
    } else if (const auto* e = std::get_if<ElementItem>(&item)) {
        handler = e->handler;
        action = e->action;
    }
    // A handler takes precedence: with both set, the action is not dispatched and serves only to
    // find the key label.
    if (handler) {
        (*handler)(gui::ClickEvent{}, window, cx.app());
    } else if (action) {
        // The focus goes back first, so the deferred dispatch starts from the element that had it
        // before the menu, not from the menu. The window is looked up again by id, as it may have
        // closed by then.
        if (restore_focus)
            window.focus(*restore_focus);
        // Dispatched once this update is over: the action's handlers may reach this menu.
        cx.app().defer([window_id = window.id(), action](gui::App& app) {
            if (gui::Window* w = gui::find_window(app, window_id))
                w->dispatch_action(*action);
        });
    }
    // Comes last, so a handler runs before the dismiss event is sent. The row is clickable and
    // thus no submenu, so the selection it was run from does not stop the dismissal.
    dismiss(window, cx);
}

// Closes this menu and then its parents one by one. Each sends its own dismiss event and gives the
// focus to its own restore_focus, if set, so the outermost menu that has one decides where the
// focus ends.
void PopupMenu::dismiss(gui::Window& window, gui::Context<PopupMenu>& cx) {
    // A menu whose submenu is showing stays.
    if (selected_is_submenu())
        return;
    cx.emit(gui::DismissEvent{});
    if (restore_focus)
        window.focus(*restore_focus);
    if (!parent_)
        return;
    auto parent = parent_->upgrade();
    if (!parent)
        return;
    cx.app().update(*parent, [&window](PopupMenu& p, gui::Context<PopupMenu>& pcx) {
        // Must come before the parent's dismiss: its selected row is the one showing this menu,
        // and the check at the top of dismiss would otherwise stop the chain there.
        p.selected_index_.reset();
        pcx.notify();
        p.dismiss(window, pcx);
    });
}

// ---- Pointer

void PopupMenu::mouse_down_outside(gui::Point<> position, gui::Window& window,
                                   gui::Context<PopupMenu>& cx) {
    // A press on the parent is outside this menu but still within the chain. It is left to the
    // parent's own rows, for otherwise the whole chain would close before they could act on it.
    // The border counts as inside.
    if (parent_) {
        if (auto parent = parent_->upgrade()) {
            if (contains_inclusive(cx.app().read(*parent).bounds_, position))
                return;
        }
    }
    dismiss(window, cx);
}

void PopupMenu::row_hover_changed(size_t row, bool hovered, gui::Context<PopupMenu>& cx) {
    // Only the pointer leaving the row that is still selected matters. If the selection has
    // already moved to another row, a late leave event must not clear it.
    if (hovered || selected_index_ != row || row >= items_.size())
        return;
    // A submenu row keeps its selection when the pointer leaves, or the submenu would vanish while
    // the pointer is on its way there.
    if (std::holds_alternative<Submenu>(items_[row]))
        return;
    selected_index_.reset();
    cx.notify();
}

void PopupMenu::row_click(size_t row, gui::Window& window, gui::Context<PopupMenu>& cx) {
    // A pending aim delay would otherwise select another row after the click.
    aim_.cancel();
    if (row >= items_.size())
        return;
    selected_index_ = row;
    cx.notify();
    confirm(window, cx);
}

void PopupMenu::hover_row(size_t row, gui::Point<> pointer, gui::Window& window,
                          gui::Context<PopupMenu>& cx) {
    // Set only while a submenu is showing. Without it no move counts as aiming, so the row under
    // the pointer is selected at once. With it, a move towards the submenu starts the delay, and
    // the callback below selects the row when the delay ends outside the submenu.
    std::optional<gui::Bounds<>> submenu_bounds;
    if (const Submenu* open = selected_submenu())
        submenu_bounds = cx.app().read(open->submenu).bounds_;
    MenuAim::hover<PopupMenu>(*this, cx, aim_, selected_index_ == row, submenu_bounds, pointer,
                              window.id(), [row](PopupMenu& m, gui::Context<PopupMenu>& mcx) {
                                  m.selected_index_ = row;
                                  mcx.notify();
                              });
}

// ---- Rendering

int PopupMenu::depth(gui::App& app) const {
    int d = 0;
    std::optional<gui::WeakEntity<PopupMenu>> up = parent_;
    while (up && d < 16) {
        auto p = up->upgrade();
        if (!p)
            break;
        ++d;
        up = app.read(*p).parent_;
    }
    return d;
}

MenuMetrics PopupMenu::metrics(gui::Window& window, gui::App& app) const {
    const Theme& theme = Theme::global(app);
    MenuMetrics m;
    m.fixed_width = width.has_value();
    m.check_trailing = check_trailing;
    if (const auto* style = app.try_global<PopupMenuStyle>()) {
        // Style lengths are multiples of the theme's font size: a row_height of 1.5 with a font
        // size of 16 gives 24 px.
        float rem = theme.font_size;
        (void)window;
        m.styled = true;
        m.row_height = style->row_height * rem;
        m.row_padding = style->row_padding * rem;
        m.menu_padding = style->menu_padding * rem;
        m.row_radius = style->row_radius * rem;
        m.font_size = style->font_size * rem;
        m.icon_size = style->icon_size * rem;
        m.icon_color = style->icon_color ? style->icon_color(app) : theme.muted_foreground;
    } else {
        bool compact = size == MenuSize::Compact;
        m.row_height = compact ? 20 : 26;
        m.row_padding = 8;
        m.menu_padding = 4;
        // The theme's radius is capped at 8 and halved for compact rows: a radius of 10 gives 8,
        // or 4 when compact.
        m.row_radius = std::min(theme.radius, 8.f) * (compact ? 0.5f : 1.f);
    }
    // One row with an icon, or with a check mark shown at the front, reserves the leading column
    // for all the rows that have one, so that their labels line up. A mark shown at the end does
    // not need it, hence the check_trailing test.
    for (const auto& item : items_) {
        bool has = std::visit(
            Overloaded{
                [&](const Item& i) { return i.icon.has_value() || (!check_trailing && i.checked); },
                [&](const ElementItem& i) {
                    return i.icon.has_value() || (!check_trailing && i.checked);
                },
                [](const Submenu& i) { return i.icon.has_value(); },
                [](const auto&) { return false; }},
            item);
        if (has) {
            m.leading_column = true;
            break;
        }
    }
    return m;
}

gui::AnyElement PopupMenu::render_row(size_t index, const PopupMenuItem& item, const MenuMetrics& m,
                                      gui::Window& window, gui::Context<PopupMenu>& cx) {
    gui::App& app = cx.app();
    const Theme& theme = Theme::global(app);
    // The row's closures capture this weak handle, so an event that arrives after the menu is gone
    // does nothing.
    auto weak = self_;
    std::string group = "popup-menu-item-" + std::to_string(index);
    float glyph_size = m.icon_size.value_or(10.5f);
    bool selected = selected_index_ == index;
    bool muted = is_muted(item);
    float label_gap = m.styled ? m.row_padding : 4.f;

    // Builds the leading cell of a row. Without a leading column it is an empty element; with one,
    // the 14 px box is there even when blank, which keeps the labels aligned. An icon wins over a
    // check mark.
    auto leading = [&](const std::optional<Icon>& icon, bool checked,
                       std::optional<gui::Hsla> color) -> gui::AnyElement {
        if (!m.leading_column)
            return {};
        auto box =
            gui::div().size(gui::px(14)).flex_none().flex_row().items_center().justify_center();
        if (icon) {
            // Copied because the item is const and the sizing call works on a movable icon.
            Icon copy = *icon;
            std::move(copy).size(ComponentSize::custom_size(gui::abs_px(glyph_size)));
            if (color)
                std::move(copy).color(*color);
            box = std::move(box).child(std::move(copy));
        } else if (checked && !m.check_trailing) {
            box = std::move(box).child(glyph("icons/check-line.svg", glyph_size, color));
        }
        return box;
    };
    auto trailing_check = [&]() {
        return gui::div()
            .size(gui::px(14))
            .flex_none()
            .flex_row()
            .items_center()
            .justify_center()
            .child(glyph("icons/check-line.svg", glyph_size, std::nullopt));
    };

    auto row = gui::div()
                   .flex_row()
                   .items_center()
                   .id(gui::ElementId(std::string(), int64_t(index)))
                   .group(group)
                   .flex_shrink(0)
                   .gap_x(gui::px(3.5f))
                   .text_size(gui::abs_px(m.font_size.value_or(12.25f)))
                   .whitespace_nowrap()
                   .text_color(theme.foreground)
                   .relative()
                   .justify_between()
                   .p_x(gui::px(m.row_padding))
                   .rounded(gui::abs_px(m.row_radius))
                   .on_hovered_mouse_move(
                       [weak, index](const gui::MouseMoveEvent& e, gui::Window& w, gui::App& app) {
                           with_menu(weak, app, [&](PopupMenu& menu, gui::Context<PopupMenu>& cx) {
                               menu.hover_row(index, e.position, w, cx);
                           });
                       })
                   .on_hover([weak, index](bool hovered, gui::Window&, gui::App& app) {
                       with_menu(weak, app, [&](PopupMenu& menu, gui::Context<PopupMenu>& cx) {
                           menu.row_hover_changed(index, hovered, cx);
                       });
                   });

    // Each kind adds its own content to the shared row. The row already has the hover handlers, so
    // every kind reports pointer moves, labels and separators included.
    std::visit(
        Overloaded{
            [&](const Separator&) {
                row = std::move(row)
                          .p_x(gui::px(0))
                          .mt(gui::px(1.75f))
                          .mb(gui::px(1.75f))
                          .ml(gui::px(-3.5f))
                          .mr(gui::px(-3.5f))
                          .h(gui::px(1))
                          .bg(theme.border);
            },
            [&](const Label& l) {
                row = std::move(row)
                          .gap_x(gui::px(label_gap))
                          .cursor(gui::CursorStyle::Arrow)
                          .child(leading(std::nullopt, false, std::nullopt))
                          .child(gui::div().flex_grow().child(l.label));
            },
            [&](const Item& i) {
                auto label = gui::div().child(i.label);
                if (i.color)
                    label = std::move(label).text_color(*i.color);
                // With a fixed menu width the label must be able to shrink below its text width,
                // hence the zero minimum, and is then cut off. Without one, the menu grows with
                // its longest label up to the maximum.
                if (m.fixed_width)
                    label = std::move(label)
                                .min_w(gui::px(0))
                                .overflow_x_hidden()
                                .whitespace_nowrap()
                                .truncate();
                auto content = gui::div()
                                   .flex_row()
                                   .w_full()
                                   .min_w(gui::px(0))
                                   .gap(gui::px(10.5f))
                                   .items_center()
                                   .justify_between()
                                   .child(std::move(label));
                // Only one mark fits at the end: a trailing check replaces the trailing icon.
                if (i.checked && m.check_trailing) {
                    content = std::move(content).child(trailing_check());
                } else if (i.trailing_icon) {
                    Icon t = *i.trailing_icon;
                    content = std::move(content).child(
                        std::move(t).size(ComponentSize::custom_size(gui::abs_px(glyph_size))));
                }
                if (i.action) {
                    // The menu holds the focus while it is open, so the binding is looked up for
                    // the element that will get it back. That is also where the action will be
                    // dispatched.
                    std::optional<gui::FocusId> focus;
                    if (restore_focus)
                        focus = restore_focus->id();
                    if (auto kbd = Kbd::binding_for_action(*i.action, window, focus))
                        content = std::move(content).child(kbd->render(app));
                }
                row = std::move(row)
                          .h(gui::px(m.row_height))
                          .gap_x(gui::px(label_gap))
                          .child(leading(i.icon, i.checked, i.color))
                          .child(std::move(content));
                if (i.tooltip) {
                    row = std::move(row).tooltip(
                        zephrin::components::tooltip::text_tooltip(*i.tooltip));
                }
            },
            [&](const ElementItem& e) {
                row = std::move(row)
                          .min_h(gui::px(m.row_height))
                          .gap_x(gui::px(label_gap))
                          .items_center()
                          .child(leading(e.icon, e.checked, std::nullopt))
                          .child(e.render ? e.render(window, app) : gui::AnyElement());
                if (e.checked && m.check_trailing)
                    row = std::move(row).child(trailing_check());
            },
            [&](const Custom& c) {
                row = std::move(row)
                          .cursor(gui::CursorStyle::Arrow)
                          .child(c.render ? c.render(window, app) : gui::AnyElement());
            },
            [&](const Submenu& s) {
                std::optional<gui::Hsla> arrow_color;
                if (m.styled)
                    arrow_color = m.icon_color;
                auto inner = gui::div()
                                 .flex_row()
                                 .w_full()
                                 .h_full()
                                 .min_h(gui::px(m.row_height))
                                 .items_center()
                                 .gap_x(gui::px(label_gap))
                                 .child(leading(s.icon, false, std::nullopt))
                                 .child(gui::div()
                                            .flex_row()
                                            .flex_grow()
                                            .items_center()
                                            .justify_between()
                                            .gap(gui::px(7))
                                            .child(s.label)
                                            .child(gui::div()
                                                       .size(gui::px(14))
                                                       .flex_none()
                                                       .flex_row()
                                                       .items_center()
                                                       .justify_center()
                                                       .child(glyph("icons/right-fill.svg",
                                                                    glyph_size, arrow_color))));
                row = std::move(row).child(std::move(inner));
                // The submenu is a child of its selected row, so it moves with the row and
                // disappears as soon as the selection does.
                if (selected) {
                    bool left = (submenu_corner_ & kOpensLeft) != 0;
                    bool bottom = (submenu_corner_ & kAlignsBottom) != 0;
                    // Names the corner of the submenu that is pinned to the overlay. Opening to
                    // the left pins a right corner so that the submenu grows leftward; aligning at
                    // the bottom pins a bottom corner so that it grows upward.
                    gui::AnchorCorner corner = left ? (bottom ? gui::AnchorCorner::BottomRight
                                                              : gui::AnchorCorner::TopRight)
                                                    : (bottom ? gui::AnchorCorner::BottomLeft
                                                              : gui::AnchorCorner::TopLeft);
                    auto overlay =
                        gui::div().id("submenu").absolute().left(gui::px(submenu_offset_x_));
                    overlay = bottom ? std::move(overlay).bottom(gui::px(0))
                                     : std::move(overlay).top(gui::px(-3.5f));
                    // The priority rises with the depth of this menu, so a submenu of a submenu is
                    // drawn above both: a root uses the base plus 1, its child the base plus 2.
                    row = std::move(row).child(std::move(overlay).child(
                        gui::anchored()
                            .anchor(corner)
                            .margin(4)
                            .priority(gui::kAnchoredPriority + 1 + depth(app))
                            .child(gui::view(s.submenu))));
                }
            }},
        item);

    // Muted rows get neither the hover colours nor the selected colours, even if the selection
    // rests on them.
    if (muted) {
        row = std::move(row).text_color(theme.muted_foreground);
    } else {
        gui::Hsla bg = theme.selected_background, fg = theme.selected_foreground;
        row = std::move(row).group_hover(group, [bg, fg](gui::Style& s) {
            s.background = bg;
            s.text.color = fg;
        });
        if (selected)
            row = std::move(row).bg(bg).text_color(fg);
    }
    // Submenu rows get no click handler; the pointer opens them through hover_row. The click is
    // stopped here so that elements under the menu do not act on it as well.
    if (is_clickable(item)) {
        row = std::move(row).cursor_pointer().on_click(
            [weak, index](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                w.stop_propagation();
                w.prevent_default();
                with_menu(weak, app, [&](PopupMenu& menu, gui::Context<PopupMenu>& cx) {
                    menu.row_click(index, w, cx);
                });
            });
    }
    return row;
}

gui::AnyElement PopupMenu::render(gui::Window& window, gui::Context<PopupMenu>& cx) {
    gui::App& app = cx.app();
    const Theme& theme = Theme::global(app);
    gui::Size<> viewport = window.viewport_size();

    // Rebuilt from nothing on each render, so a bit set for an earlier position does not linger.
    // The keys read the same bits later to tell which way is into the submenu.
    submenu_corner_ = 0;
    // Opens leftward unless 500 px fit to the right of this menu's left edge: in an 800 px
    // viewport a menu at x 300 opens to the right and one at x 301 to the left.
    if (bounds_.origin.x + kMaxWidth > viewport.width)
        submenu_corner_ |= kOpensLeft;
    if (bounds_.origin.y + bounds_.size.height > viewport.height)
        submenu_corner_ |= kAlignsBottom;
    // Submenus overlap this menu slightly when opening to the right: a menu 200 px wide puts them
    // 192 px from the row's left edge.
    submenu_offset_x_ = (submenu_corner_ & kOpensLeft) ? -16.f : bounds_.size.width - 8.f;

    MenuMetrics m = metrics(window, app);

    std::vector<gui::AnyElement> rows;
    bool nothing =
        items_.empty() || (items_.size() == 1 && std::holds_alternative<Separator>(items_[0]));
    if (!nothing) {
        for (size_t i = 0; i < items_.size(); ++i) {
            // A separator at the very end is not drawn. As only the last item can be dropped, row
            // i is still item i, which the handlers and the scroll index rely on.
            if (i + 1 == items_.size() && std::holds_alternative<Separator>(items_[i]))
                break;
            rows.push_back(render_row(i, items_[i], m, window, cx));
        }
    }
    float gap = m.styled ? 0.f : 1.75f;
    gui::AnyElement container;
    if (!max_height) {
        container = gui::div().flex_col().gap_y(gui::px(gap)).children(std::move(rows));
    } else {
        // Pinned rows go into a part that never shrinks and the others into the scrolling part
        // below it. pinned_count is capped because it may exceed the rows there are.
        size_t pinned = std::min(pinned_count, rows.size());
        std::vector<gui::AnyElement> head, rest;
        for (size_t i = 0; i < rows.size(); ++i)
            (i < pinned ? head : rest).push_back(std::move(rows[i]));
        container = gui::div()
                        .flex_col()
                        .min_h(gui::px(0))
                        .max_h(gui::px(std::min(0.7f * viewport.height, *max_height)))
                        .child(gui::div()
                                   .flex_col()
                                   .flex_shrink(0)
                                   .gap_y(gui::px(gap))
                                   .children(std::move(head)))
                        .child(gui::div()
                                   .id("scrolling-menu-items")
                                   .flex_col()
                                   .gap_y(gui::px(gap))
                                   .min_h(gui::px(0))
                                   .overflow_y_scroll()
                                   .track_scroll(scroll_handle_)
                                   .children(std::move(rest)));
    }

    auto weak = self_;
    auto root =
        gui::div().flex_col().id("popup-menu").key_context("PopupMenu").track_focus(focus_handle_);
    // Any key action drops a pending pointer delay first; otherwise the delay could end afterwards
    // and move the selection away from where the key put it. It runs in the capture step and must
    // propagate, or the on_action handlers below would not get the action.
    auto cancel_aim = [weak](gui::ActionPropagation& p, gui::App& app) {
        p.propagate();
        with_menu(weak, app, [](PopupMenu& menu, gui::Context<PopupMenu>&) { menu.aim_.cancel(); });
    };
    root =
        std::move(root)
            .capture_action<::ui::SelectUp>([cancel_aim](const ::ui::SelectUp&,
                                                         gui::ActionPropagation& p, gui::Window&,
                                                         gui::App& app) { cancel_aim(p, app); })
            .capture_action<::ui::SelectDown>([cancel_aim](const ::ui::SelectDown&,
                                                           gui::ActionPropagation& p, gui::Window&,
                                                           gui::App& app) { cancel_aim(p, app); })
            .capture_action<::ui::SelectLeft>([cancel_aim](const ::ui::SelectLeft&,
                                                           gui::ActionPropagation& p, gui::Window&,
                                                           gui::App& app) { cancel_aim(p, app); })
            .capture_action<::ui::SelectRight>([cancel_aim](const ::ui::SelectRight&,
                                                            gui::ActionPropagation& p, gui::Window&,
                                                            gui::App& app) { cancel_aim(p, app); })
            .capture_action<::ui::Confirm>([cancel_aim](const ::ui::Confirm&,
                                                        gui::ActionPropagation& p, gui::Window&,
                                                        gui::App& app) { cancel_aim(p, app); })
            .capture_action<::ui::Cancel>([cancel_aim](const ::ui::Cancel&,
                                                       gui::ActionPropagation& p, gui::Window&,
                                                       gui::App& app) { cancel_aim(p, app); })
            .on_action<::ui::SelectUp>([weak](const ::ui::SelectUp&, gui::Window&, gui::App& app) {
                with_menu(weak, app,
                          [](PopupMenu& menu, gui::Context<PopupMenu>& cx) { menu.select_up(cx); });
            })
            .on_action<::ui::SelectDown>(
                [weak](const ::ui::SelectDown&, gui::Window&, gui::App& app) {
                    with_menu(weak, app, [](PopupMenu& menu, gui::Context<PopupMenu>& cx) {
                        menu.select_down(cx);
                    });
                })
            .on_action<::ui::SelectLeft>([weak](const ::ui::SelectLeft&, gui::ActionPropagation& p,
                                                gui::Window& w, gui::App& app) {
                with_menu(weak, app, [&](PopupMenu& menu, gui::Context<PopupMenu>& cx) {
                    bool handled = menu.select_left(w, cx);
                    // A key that a root menu has no use for goes on to whatever encloses the menu.
                    // A submenu keeps it even when unhandled, as it may just have handed the focus
                    // to its parent. A parent that no longer exists makes this menu a root.
                    bool root_menu = !menu.parent_ || !menu.parent_->upgrade();
                    if (root_menu && !handled)
                        p.propagate();
                });
            })
            .on_action<::ui::SelectRight>([weak](const ::ui::SelectRight&,
                                                 gui::ActionPropagation& p, gui::Window& w,
                                                 gui::App& app) {
                with_menu(weak, app, [&](PopupMenu& menu, gui::Context<PopupMenu>& cx) {
                    bool handled = menu.select_right(w, cx);
                    bool root_menu = !menu.parent_ || !menu.parent_->upgrade();
                    if (root_menu && !handled)
                        p.propagate();
                });
            })
            .on_action<::ui::Confirm>([weak](const ::ui::Confirm&, gui::Window& w, gui::App& app) {
                with_menu(weak, app, [&](PopupMenu& menu, gui::Context<PopupMenu>& cx) {
                    menu.confirm(w, cx);
                });
            })
            .on_action<::ui::Cancel>([weak](const ::ui::Cancel&, gui::Window& w, gui::App& app) {
                with_menu(weak, app, [&](PopupMenu& menu, gui::Context<PopupMenu>& cx) {
                    menu.dismiss(w, cx);
                });
            })
            .on_mouse_down_out([weak](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                with_menu(weak, app, [&](PopupMenu& menu, gui::Context<PopupMenu>& cx) {
                    menu.mouse_down_outside(e.position, w, cx);
                });
            });

    float radius = theme.radius;
    if (m.styled) {
        // The menu's corner radius is the row's plus the padding between them, so both curves
        // share a centre: a padding of 4 and a row radius of 6 give 10. The glass is added as the
        // first child so that it lies behind the rows.
        radius = m.menu_padding + m.row_radius;
        root = std::move(root)
                   .bg(gui::transparent_black())
                   .rounded(gui::abs_px(radius))
                   .child(glass_surface(radius, theme.glass));
    } else {
        root = std::move(root).bg(theme.popover_background).rounded(gui::abs_px(radius));
    }
    root = popover_shadow(std::move(root)
                              .text_color(theme.popover_foreground)
                              .border(1)
                              .border_color(theme.border))
               .relative();

    auto items =
        gui::div()
            .id("items")
            .flex_col()
            .p(gui::px(m.menu_padding))
            .min_w(gui::px(kMinWidth))
            .max_w(gui::px(kMaxWidth))
            .when(width.has_value(), [this](gui::Div d) { return std::move(d).w(gui::px(*width)); })
            .child(std::move(container));
    // An unpainted layer over the whole menu that learns where the menu was laid out. The bounds
    // serve the next render, the aim test and the outside-press test. Storing them requests no
    // redraw, so a changed position affects the submenu's side from the next render on.
    auto reporter =
        gui::canvas(
            [weak](gui::Bounds<> bounds, gui::Window& w, gui::App& app) {
                if (const auto* style = app.try_global<PopupMenuStyle>(); style && style->cover) {
                    // The style's callback gets the bounds with 24 px added on every side: a 100
                    // by 50 menu at (40, 40) is passed as 148 by 98 at (16, 16).
                    gui::Bounds<> grown{{bounds.origin.x - 24, bounds.origin.y - 24},
                                        {bounds.size.width + 48, bounds.size.height + 48}};
                    style->cover(grown, w, app);
                }
                with_menu(weak, app, [bounds](PopupMenu& menu, gui::Context<PopupMenu>&) {
                    menu.bounds_ = bounds;
                });
            },
            nullptr)
            .absolute_fill();
    return std::move(root).child(std::move(items)).child(std::move(reporter));
}

}  // namespace zephrin::components::menu
