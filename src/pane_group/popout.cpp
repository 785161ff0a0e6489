/*
 * Moves a pane into a window of its own and back. pop_out opens the window around a PopoutView and
 * records it in popped_out once the window exists. The window's close request, its return control
 * and its menu all go through link->return_to_tile, while return_popped_out and close_popouts take
 * records out and schedule the removal of their windows. Records hold windows by id, and deferred
 * steps look them up again, so one that has gone meanwhile is skipped.
 */
#include "pane_group/popout.h"

#include <cstdio>

#include "common/visible_name.h"
#include "components/icon.h"
#include "components/root.h"
#include "components/theme/roles.h"
#include "components/title_bar.h"
#include "gui/element/anchored.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "pane_group/pane_group.h"
#include "pane_group/pane_group_view.h"
#include "pane_group/pane_kind.h"
#include "pane_group/pane_menus.h"
#include "pane_group/texts.h"
#include "settings/settings.h"

namespace zephrin::pane_group {
namespace {

using gui::px;
using gui::rems;

constexpr float kPopoutWindowButton = 14;

bool transparent_background(const gui::App& app) {
    const auto* s = app.try_global<settings::Settings>();
    return s && s->config().transparent_background;
}

gui::AnyElement glyph(const char* path, float size_rem, uint32_t color) {
    return components::icon_base()
        .path(path)
        .size(components::ComponentSize::custom_size(gui::abs_rems(size_rem)))
        .color(gui::rgb(color));
}

// One of the window's own buttons, a 14-px disc drawn where the system's would be.
gui::Div window_button(const char* id, const char* icon) {
    return gui::div()
        .id(id)
        .size(px(kPopoutWindowButton))
        .flex_none()
        .flex_row()
        .items_center()
        .justify_center()
        .rounded(gui::abs_px(kPopoutWindowButton / 2))
        .bg(gui::rgb(role::control))
        .hover([](gui::Style& s) { s.background = gui::rgb(role::control_hover); })
        .cursor_pointer()
        .child(glyph(icon, 0.5625f, role::muted_text))
        // The press must not start a window move of the bar beneath.
        .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                  gui::App&) { w.stop_propagation(); });
}

}  // namespace

std::string popout_title(const PaneItem& item) {
    // The window manager draws it: its control characters are written as escapes first.
    return common::visible_name(item.title()) + " — Zephrin";
}

// Schedules the end of a pop-out, so the window is not destroyed inside an update that may come
// from that same window. With `activate` the source window is raised, given the focus and
// announced to the live content before the pop-out is removed; without it only the removal
// happens. A record with no app is dropped.
void release_pane_item_later(PoppedOutPane record, bool activate) {
    // Read before the capture below moves `record` away.
    gui::App* app = record.app;
    if (!app)
        return;
    app->defer([record = std::move(record), activate](gui::App& a) {
        // While the app quits the hand-over is skipped, yet the window is still removed.
        if (activate && !a.is_quitting()) {
            if (gui::Window* source = gui::find_window(a, record.source_window)) {
                source->activate();
                record.item.focus(*source);
                if (const auto& live = record.item.live())
                    live->moved_to_window(*source);
            }
        }
        if (gui::Window* window = gui::find_window(a, record.window))
            window->remove();
    });
}

// Opens a window for `pane`, or raises the one it already has. `link` must not be null, since the
// close handler here and the view's render read it unchecked. An unknown pane, or a kind whose
// record has pops_out off, is ignored.
void PaneGroup::pop_out(uint32_t pane, gui::Window& source, gui::App& app,
                        std::shared_ptr<PopoutLink> link) {
    if (auto it = popped_out.find(pane); it != popped_out.end()) {
        // Already out: raise its window once the current update is over.
        app.defer([window = it->second.window, item = it->second.item](gui::App& a) {
            // The window id and the item were captured by value because the pane may have been
            // returned, and its record erased, before this runs.
            if (gui::Window* w = gui::find_window(a, window)) {
                w->activate();
                item.focus(*w);
            }
        });
        return;
    }
    const PaneItem* found = item(pane);
    if (!found || !pane_kind_record(app, found->kind()).facts.pops_out)
        return;
    dismiss_transients();
    activate_pane(pane);

    gui::WindowOptions options;
    options.bounds = {{0, 0}, {kPopoutWidth, kPopoutHeight}};
    options.centered = true;
    options.display_id = source.native().display_id();
    options.min_size = gui::Size<>{kPopoutMinWidth, kPopoutMinHeight};
    options.background = transparent_background(app) ? gui::WindowBackground::Blurred
                                                     : gui::WindowBackground::Opaque;
    options.title = popout_title(*found);
    // Copied, because `found` points to the group's own item and the window needs a handle that
    // does not depend on that pointer.
    PaneItem handle = *found;
    auto view = app.new_entity<PopoutView>(PopoutView(pane, handle, link));
    // Inside a Root like the main window: the zoomed rem size, the base text style and Tab
    // cycling reach the popped-out pane too.
    auto root = app.new_entity<components::Root>(components::Root::wrapping(view));
    auto opened = gui::open_window(app, options, gui::root_view(root));
    // Nothing has been recorded or told to the content yet, so on failure the pane stays in its
    // tile, which activate_pane was already called for.
    if (!opened.ok()) {
        std::fprintf(stderr, "Could not pop out pane: %s\n", opened.error().to_string().c_str());
        return;
    }
    gui::Window& window = *opened.value();
    if (const auto& live = handle.live())
        live->moved_to_window(window);
    handle.focus(window);
    // The window's close button and the system's close command bring the pane back; the
    // return closes the window itself.
    window.on_should_close([link](gui::Window&, gui::App&) {
        if (link->return_to_tile)
            link->return_to_tile();
        // Refusing the close leaves the removal to release_pane_item_later, which can first give
        // the pane back to its source window.
        return false;
    });
    // The raw `app` pointer is kept so that a later return can defer without being handed an App;
    // the App must outlive the record.
    popped_out.insert_or_assign(pane,
                                PoppedOutPane{std::move(handle), window.id(), source.id(), &app});
}

bool PaneGroup::return_popped_out(uint32_t pane, bool activate) {
    auto it = popped_out.find(pane);
    if (it == popped_out.end())
        return false;
    // The record is moved out before erase destroys it. The entry is gone before the deferred step
    // runs, so a second return for the same pane finds nothing and yields false.
    PoppedOutPane record = std::move(it->second);
    popped_out.erase(it);
    release_pane_item_later(std::move(record), activate);
    if (activate)
        activate_pane(pane);
    return true;
}

void PaneGroup::close_popouts() {
    // The group forgets its pop-outs before their windows are scheduled for removal. A moved-from
    // map is left in an unspecified state, hence the explicit clear.
    auto records = std::move(popped_out);
    popped_out.clear();
    for (auto& [pane, record] : records)
        release_pane_item_later(std::move(record), false);
}

// Opens the pane's menu at `at`, replacing one that is still held. The dismiss handler holds the
// view weakly, so a report that arrives after the view is gone changes nothing.
void PopoutView::open_menu(gui::Point<> at, gui::WeakEntity<PopoutView> self, gui::App& app) {
    auto link = link_;
    auto menu = pane_popout_menu(
        item_,
        [link] {
            if (link->return_to_tile)
                link->return_to_tile();
        },
        app);
    auto dismissed = app.subscribe<gui::DismissEvent>(
        menu, [self](const gui::Entity<components::menu::PopupMenu>& m, const gui::DismissEvent&,
                     gui::App& a) {
            // Deferred: the menu is still inside its own update when it reports.
            a.defer([self, id = m.id()](gui::App& a2) {
                (void)self.update(a2, [&](PopoutView& v, gui::Context<PopoutView>& c) {
                    // Menu ids are compared because the report is handled late: if menu A is
                    // dismissed and B opens before this runs, B's id differs from A's and B stays
                    // open.
                    if (v.menu_ && v.menu_->menu.id() == id) {
                        v.menu_.reset();
                        c.notify();
                    }
                });
            });
        });
    menu_ = Menu{menu, at, std::move(dismissed)};
    // No window is passed in here, so the next render moves the focus to the menu.
    pending_menu_focus_ = true;
}

gui::AnyElement PopoutView::render(gui::Window& window, gui::Context<PopoutView>& cx) {
    window.set_title(popout_title(item_));
    if (pending_menu_focus_ && menu_) {
        pending_menu_focus_ = false;
        window.focus(cx.app().read(menu_->menu).focus_handle());
    }
    float rem = window.rem_size();
    float header = kPopoutHeaderRem * rem;
    bool transparent = transparent_background(cx.app());
    uint32_t accent = link_->accent ? link_->accent() : kDefaultAccent;
    auto self = cx.weak_entity();
    auto link = link_;
    gui::App* app = &cx.app();

    // The buttons are placed by hand over the bar: in a header of 40 px their top is 40 / 2 - 14 /
    // 2 = 13 px, which centres them.
    auto buttons = gui::div()
                       .absolute()
                       .left(px(9))
                       .top(px(header / 2 - kPopoutWindowButton / 2))
                       .flex_row()
                       .gap(px(8))
                       .child(window_button("popout-close", "icons/close-line.svg")
                                  .on_click([](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                                      // Asks like the system's close command, which returns the
                                      // pane.
                                      w.native().close();
                                  }))
                       .child(window_button("popout-maximize", "icons/square-line.svg")
                                  .on_click([](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                                      w.native().titlebar_double_click();
                                  }));
    auto return_control =
        gui::div()
            .id("return-to-tile")
            .h(rems(1.625f))
            .p_x(rems(0.5f))
            .flex_row()
            .items_center()
            .gap(rems(0.375f))
            .rounded(gui::abs_rems(0.375f))
            .cursor_pointer()
            .text_size(gui::abs_rems(0.75f))
            .text_color(gui::rgb(role::text))
            .whitespace_nowrap()
            .hover([](gui::Style& s) { s.background = gui::rgb(role::surface); })
            .child(glyph("icons/back-2-fill.svg", 0.875f, role::text))
            .child(gui::text(texts::kReturn))
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); })
            .on_click([link](const gui::ClickEvent&, gui::Window&, gui::App&) {
                if (link->return_to_tile)
                    link->return_to_tile();
            });
    // The left padding clears the two buttons: 9 px of margin, two discs of 14, the 8 px gap
    // between them and 12 more give 57 px.
    auto bar = components::title_bar()
                   .style([header, accent](gui::Div d) {
                       return std::move(d)
                           .w_full()
                           .h(px(header))
                           .pl(px(9 + 2 * kPopoutWindowButton + 8 + 12))
                           .pr(rems(0.375f))
                           .border_b(1)
                           .border_color(gui::rgb(accent).opacity(0.25f));
                   })
                   .child(gui::div()
                              .flex_1()
                              .min_w(px(0))
                              .truncate()
                              .text_size(gui::abs_rems(0.75f))
                              .text_color(gui::rgb(role::muted_text))
                              .child(gui::text(common::visible_name(item_.title()))))
                   .child(std::move(return_control))
                   .render(window, cx.app());

    auto root = gui::div()
                    .id("popped-out-pane")
                    .size_full()
                    .relative()
                    .flex_col()
                    .font_family("Geist")
                    .text_color(gui::rgb(role::text));
    // With the transparent setting on, the root paints no fill, so a blurred window background can
    // show through.
    if (!transparent)
        root = std::move(root).bg(gui::rgb(role::window_background));
    // The link hears of a left or right press first. The menu opens in a deferred step, after the
    // press has been handled, and through the weak handle in case the view has gone by then.
    auto pressed = [link, self, app](const gui::MouseDownEvent& e, gui::Window&, gui::App&) {
        if (link->pressed)
            link->pressed();
        if (e.button == gui::MouseButton::Right) {
            app->defer([self, at = e.position](gui::App& a) {
                (void)self.update(a, [&](PopoutView& v, gui::Context<PopoutView>& c) {
                    v.open_menu(at, self, a);
                    c.notify();
                });
            });
        }
    };
    root = std::move(root)
               .on_mouse_down(gui::MouseButton::Left, pressed)
               .on_mouse_down(gui::MouseButton::Right, pressed);
    if (link_->actions)
        root = link_->actions(std::move(root));
    // The buttons follow the bar among the children, so they are painted over it.
    root = std::move(root)
               .child(gui::div()
                          .flex_none()
                          .w_full()
                          .relative()
                          .child(std::move(bar))
                          .child(std::move(buttons)))
               .child(gui::div().flex_1().min_h(px(0)).relative().overflow_hidden().child(
                   render_pane_content(item_, window)));
    // Added last, so that the menu is drawn above the pane's content.
    if (menu_)
        root = std::move(root).child(
            gui::anchored().position(menu_->at).child(gui::view(menu_->menu)));
    return root;
}

}  // namespace zephrin::pane_group
