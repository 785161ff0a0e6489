// The window's side of the active tab's panes: the handlers its frames and dividers call, the
// actions of the pane menus and buttons, the events the group hands back, and the pane menu.

#include <algorithm>
#include <filesystem>

#include "agent_status/agent_status.h"
#include "app/app_window.h"
#include "app/window_parts.h"
#include "app/window_settings.h"
#include "base/utf8.h"
#include "common/actions.h"
#include "gui/element/anchored.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "pane_group/pane_menus.h"
#include "pane_group/popout.h"
#include "settings/settings_global.h"
#include "terminal/view/terminal_pane.h"

namespace zephrin::app {

using pane_group::PaneAction;
using pane_group::PaneGroupEvent;

// Builds the callbacks that one tab's frames and dividers call. They hold the tab's id and a weak
// window handle instead of pointers to the tab or its group, so a call that arrives after the tab
// has closed finds nothing and does nothing. Simple changes run at once; actions, menus and
// pop-outs are deferred until the current update is over.
pane_group::PaneGroupHandlers AppWindow::pane_handlers(uint32_t tab,
                                                       gui::WeakEntity<AppWindow> self,
                                                       gui::App* app) {
    // Runs f in the window and then notifies, so the window redraws even when f found nothing to
    // change; handlers that redraw only on success call self.update themselves. The result is
    // dropped, so a window that is gone is passed over in silence.
    auto update = [self, app](auto f) {
        (void)self.update(*app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
            f(w);
            c.notify();
        });
    };
    // Null when the tab is gone or has no pane group. The lookup is repeated at each call because
    // a pointer kept in a handler could outlive the tab.
    auto group_of = [tab](AppWindow& w) -> pane_group::PaneGroup* {
        auto* t = w.workbench_.tab(tab);
        return t ? t->pane_group.get() : nullptr;
    };
    pane_group::PaneGroupHandlers h;
    // Activating a pane also counts as seeing it. The alerts are synced after the unseen mark is
    // erased, as they would otherwise still count this pane.
    h.activate_pane = [update, group_of, tab](uint32_t pane) {
        update([&](AppWindow& w) {
            if (auto* g = group_of(w)) {
                g->activate_pane(pane);
                g->unseen.erase(pane);
                w.parts_->alerts.sync();
                w.pane_group_used(tab);
            }
        });
    };
    h.pane_activity = [update, tab] { update([&](AppWindow& w) { w.pane_group_used(tab); }); };
    // Ends what a press should not leave open, the pane menu and an unfinished divider drag,
    // before the pane takes the focus. It is handed the window, so it can move the focus itself,
    // which activate_pane does not do.
    h.press_pane = [update, group_of](uint32_t pane, gui::Window& window) {
        update([&](AppWindow& w) {
            auto* g = group_of(w);
            if (!g)
                return;
            w.close_pane_menu();
            w.parts_->divider_drag.reset();
            g->activate_pane(pane);
            g->focus_active(window);
        });
    };
    // The drag is kept in the window's parts and not in the handler, so that drag_to and end_drag
    // find it, and a press in a pane or a moved pane can cancel it.
    h.begin_drag = [update, group_of](pane_group::DividerDrag d, gui::Window& window) {
        update([&](AppWindow& w) {
            w.parts_->divider_drag = d;
            if (auto* g = group_of(w))
                g->focus_active(window);
        });
    };
    h.drag_to = [update, group_of](float position) {
        update([&](AppWindow& w) {
            auto* g = group_of(w);
            // Moves that arrive with no drag under way are ignored. The position is measured
            // against the pane rectangle and scale the window last kept, the same pair
            // drop_tab_on_pane uses.
            if (g && w.parts_->divider_drag)
                pane_group::drag_pane_divider(*g, w.last_pane_rect_, w.last_pane_scale_,
                                              *w.parts_->divider_drag, position);
        });
    };
    h.end_drag = [update] {
        update([&](AppWindow& w) {
            // The session is saved once, when the drag ends, and not at each move. A release with
            // no drag under way saves nothing.
            if (w.parts_->divider_drag) {
                w.parts_->divider_drag.reset();
                w.save_session();
            }
        });
    };
    // Buttons run their action after the click, never inside it.
    h.pane_action = [self, app, tab](uint32_t pane, PaneAction action, uint8_t argument) {
        app->defer([self, tab, pane, action, argument](gui::App& a) {
            (void)self.update(a, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                w.run_pane_action(tab, pane, action, argument);
                c.notify();
            });
        });
    };
    // With a pane given, its controls unfold; with none, they fold again unless menu_pane is set,
    // which keeps them out while a marked menu is open. Going from pane 1 to pane 2 at point p
    // stores p; a further call for pane 2 at point q keeps p; a call for pane 2 without a point
    // clears it.
    h.hover_controls = [update, group_of](std::optional<uint32_t> pane,
                                          std::optional<gui::Point<>> pointer) {
        update([&](AppWindow& w) {
            if (auto* g = group_of(w)) {
                if (pane) {
                    // Only the pointer that unfolds them marks where it stood; anything else
                    // (a click on "more", a press ignored once) ends that mark.
                    if (g->hovered_pane != pane)
                        g->reveal_point = pointer;
                    else if (!pointer)
                        g->reveal_point.reset();
                    g->hovered_pane = pane;
                } else if (!g->menu_pane) {
                    g->hovered_pane.reset();
                    g->reveal_point.reset();
                }
            }
        });
    };
    // Opened once the current update is over. The weak handle goes along because the menu's own
    // callbacks need it to reach the window later.
    h.open_pane_menu = [self, app, tab](uint32_t pane, gui::Point<> at) {
        app->defer([self, tab, pane, at](gui::App& a) {
            (void)self.update(a, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                w.open_pane_menu(tab, pane, at, false, self, a);
                c.notify();
            });
        });
    };
    h.show_popout = [self, app, tab](uint32_t pane) {
        app->defer([self, tab, pane](gui::App& a) {
            (void)self.update(a, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                w.pop_out(tab, pane);
                c.notify();
            });
        });
    };
    // A pane dragged to another place: the menu and any divider drag end, the pane takes the focus
    // at the next frame, and the session keeps the new layout.
    auto moved = [](AppWindow& w, gui::Context<AppWindow>& c) {
        w.close_pane_menu();
        w.parts_->divider_drag.reset();
        w.keys_next_.pane = true;
        w.save_session();
        c.notify();
    };
    // Swaps two panes. When the group refuses, the menu, any divider drag and the saved session
    // stay as they were and nothing redraws, since moved runs only on success.
    h.drop_pane = [self, app, group_of, moved](uint32_t dragged, uint32_t target) {
        (void)self.update(*app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
            auto* g = group_of(w);
            if (g && g->swap_panes(dragged, target))
                moved(w, c);
        });
    };
    h.move_pane = [self, app, group_of, moved](uint32_t dragged, pane_group::TabDropPlace place) {
        (void)self.update(*app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
            auto* g = group_of(w);
            if (g && g->move_pane(dragged, place))
                moved(w, c);
        });
    };
    h.track_tab_drop = [update, group_of, self, app](
                           uint32_t pane, std::optional<pane_group::TabDropPlace> place) {
        // Only a change redraws: pointer moves within the same half write nothing.
        bool changed = false;
        (void)self.update(*app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
            auto* g = group_of(w);
            changed = g && g->track_tab_drop(pane, place);
            if (changed)
                c.notify();
        });
    };
    // Here tab is the one dropped on, and dropped is the one whose panes move over. The drop is
    // deferred because it takes a tab out of the list, which should not happen while the pointer
    // event is still being handled.
    h.drop_tab = [self, app, tab](uint32_t dropped, pane_group::TabDropPlace place) {
        app->defer([self, tab, dropped, place](gui::App& a) {
            (void)self.update(a, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                w.drop_tab_on_pane(tab, dropped, place);
                c.notify();
            });
        });
    };
    // With command set the call does nothing. Any other key counts as seeing the active pane and
    // using the tab; nothing is saved here.
    h.key_down = [update, group_of, tab](bool command) {
        if (command)
            return;
        update([&](AppWindow& w) {
            auto* g = group_of(w);
            if (!g)
                return;
            g->unseen.erase(g->active_pane());
            w.workbench_.mark_used(tab);
        });
    };
    h.return_popout = [update, tab](uint32_t pane) {
        update([&](AppWindow& w) { w.return_popout(tab, pane, true); });
    };
    // A pane's content is asked outside the window's update: what it reports on the way (a
    // document without a file asks for a name) comes back to the window.
    auto live_of = [update, group_of](uint32_t pane) {
        // The shared pointer is copied out of the update, so the content stays alive for the call
        // made on it afterwards, even if its pane closes in between.
        std::shared_ptr<pane_group::PaneContent> live;
        update([&](AppWindow& w) {
            if (auto* g = group_of(w); g && g->item(pane))
                live = g->item(pane)->live();
        });
        return live;
    };
    // Works in two steps: the window's update closes the menus and gives the pane the focus, then
    // the document is saved after that update has ended. If the pane is gone the first step stops
    // early, and live_of yields null, so the second does nothing either.
    h.save_document = [update, group_of, live_of](uint32_t pane, gui::Window& window) {
        update([&](AppWindow& w) {
            auto* g = group_of(w);
            if (!g || !g->item(pane))
                return;
            w.close_pane_menu();
            g->activate_pane(pane);
            g->dismiss_transients();
            g->focus_active(window);
        });
        if (auto live = live_of(pane))
            if (auto* document = live->as_document())
                document->save();
    };
    // Content that is not a document answers as_document with null, and the call then has no
    // effect.
    h.toggle_preview = [live_of](uint32_t pane) {
        if (auto live = live_of(pane))
            if (auto* document = live->as_document())
                document->toggle_preview();
    };
    h.open_diff_options = [self, app, tab](uint32_t pane, gui::Point<> at) {
        app->defer([self, tab, pane, at](gui::App& a) {
            (void)self.update(a, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                w.open_diff_options(tab, pane, at, self, a);
                c.notify();
            });
        });
    };
    h.open_diff_file = [live_of](uint32_t pane) {
        if (auto live = live_of(pane))
            if (auto* diff = live->as_diff())
                diff->open_file();
    };
    // Shares open_pane_menu with the header menu; the true argument narrows it to the kinds the
    // pane can become.
    h.open_convert_menu = [self, app, tab](uint32_t pane, gui::Point<> at) {
        app->defer([self, tab, pane, at](gui::App& a) {
            (void)self.update(a, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                w.open_pane_menu(tab, pane, at, true, self, a);
                c.notify();
            });
        });
    };
    return h;
}

// Runs one action of a menu or button on a pane. What the group can do by itself is done inside it
// and then saved here. What reaches beyond the group, such as closing a pane or moving it to
// another tab, comes back as an event, and saving is then left to the event's own handling.
void AppWindow::run_pane_action(uint32_t tab, uint32_t pane, PaneAction action, uint8_t argument) {
    auto* t = workbench_.tab(tab);
    if (!t || !t->pane_group)
        return;
    // Closed first, so that its marks are cleared from the group before the action changes the
    // panes.
    close_pane_menu();
    auto [kind, font] = new_pane_choice(*app_);
    auto event =
        t->pane_group->run_pane_action(pane, action, argument, {kind, font}, last_pane_rect_);
    if (event)
        apply_pane_event(tab, *event);
    else
        save_session();
}

// Records that the tab was used. It runs on ordinary pane activity, so it saves the session only
// when a stale tab comes back, not on each call.
void AppWindow::pane_group_used(uint32_t tab) {
    const workbench::Tab* t = workbench_.tab(tab);
    if (!t)
        return;
    // Read before mark_used, because afterwards the tab may no longer count as stale.
    const bool was_stale = t->stale;
    workbench_.mark_used(tab);
    if (was_stale)
        save_session();
}

// Carries out the events a group cannot handle alone, since they touch the tab list, the save
// handling or another window. The branch is picked at compile time from the event's type and the
// chain has no final else, so a new event type without a branch compiles and does nothing.
void AppWindow::apply_pane_event(uint32_t tab, const PaneGroupEvent& event) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, pane_group::pane_event::ClosePane>) {
                // Closing and converting both end the pane's present content, so both go through
                // saves. The last argument tells them apart: kClosePane for a close, the new kind
                // for a conversion.
                parts_->saves.close_pane(tab, e.pane, workbench::kClosePane);
            } else if constexpr (std::is_same_v<E, pane_group::pane_event::Convert>) {
                parts_->saves.close_pane(tab, e.pane, e.kind);
            } else if constexpr (std::is_same_v<E, pane_group::pane_event::SetPinned>) {
                workbench_.set_tab_pinned(tab, e.pinned);
                save_session();
            } else if constexpr (std::is_same_v<E, pane_group::pane_event::MoveToNewTab> ||
                                 std::is_same_v<E, pane_group::pane_event::MoveToInactive>) {
                // Both events lift the pane into a new tab of its own; they differ in whether that
                // tab ends up active or suspended.
                auto* t = workbench_.tab(tab);
                if (!t || !t->pane_group)
                    return;
                bool inactive = std::is_same_v<E, pane_group::pane_event::MoveToInactive>;
                // The only pane of a tab goes nowhere else: the tab itself is suspended.
                if (inactive && t->pane_group->pane_count() < 2) {
                    // True means the suspended tab no longer holds the window, so the tab the
                    // workbench now names as active is brought up.
                    if (workbench_.move_to_inactive(tab))
                        activate_tab(workbench_.active_tab);
                    save_session();
                    return;
                }
                // Workspace and directory are copied now, because t points into the tab list and
                // must not be relied on once insert_tab has changed it.
                auto workspace = t->workspace;
                app_state::Path dir = t->pane_group->directory();
                // Without an item taken out there is nothing to move, and returning here avoids
                // adding an empty tab.
                auto item = t->pane_group->remove_pane(e.pane);
                if (!item)
                    return;
                auto group = std::make_unique<pane_group::PaneGroup>(
                    pane_group::PaneGroup::new_single(dir, std::nullopt));
                group->layout() = layout::fresh_layout();
                // The live item itself is moved, so its content carries on in the new tab. It
                // becomes pane 1 there, whatever id it had before; e.pane has no meaning in the
                // new group.
                group->set_pane_item(1, std::move(*item));
                uint32_t id =
                    workbench_.insert_tab(workspace, std::move(group), workbench::Preview::No,
                                          parts_->opener.new_tab_placement());
                // The new tab took the window on insertion; suspended, it hands it back.
                if (inactive) {
                    if (workbench_.move_to_inactive(id))
                        activate_tab(workbench_.active_tab);
                } else {
                    workbench_.activate_tab(id);
                }
                save_session();
            } else if constexpr (std::is_same_v<E, pane_group::pane_event::DuplicatePage>) {
                auto* t = workbench_.tab(tab);
                if (!t)
                    return;
                // Only the address is carried over: the copy is built from a saved state and
                // shares nothing with the live page.
                app_state::BrowserState page{{app_state::SavedTab{e.address, {}}}, 0};
                auto group = std::make_unique<pane_group::PaneGroup>(
                    pane_group::PaneGroup::new_single(t->pane_group->directory(), page));
                parts_->opener.insert_pane_group_tab(std::move(group), t->workspace,
                                                     workbench::Preview::No);
            } else if constexpr (std::is_same_v<E, pane_group::pane_event::PopOut>) {
                pop_out(tab, e.pane);
            }
        },
        event);
}

// Brings the main window to the front with the focus in it, so that an action dispatched next
// starts from there. The window is looked up by id at each call, and null tells the caller to drop
// what it meant to send.
gui::Window* AppWindow::raise_main_window() {
    gui::Window* main = gui::find_window(*app_, window_id_);
    if (!main)
        return nullptr;
    main->activate();
    if (focus_)
        main->focus(*focus_);
    return main;
}

// Makes the callbacks through which a pop-out window reaches its pane's tab. Like the tab's own
// handlers they carry ids and a weak handle, since the tab may close while the pop-out is still
// up. Without self_ the link comes back with none of them set.
std::shared_ptr<pane_group::PopoutLink> AppWindow::popout_link(uint32_t tab, uint32_t pane) {
    auto link = std::make_shared<pane_group::PopoutLink>();
    if (!self_)
        return link;
    gui::WeakEntity<AppWindow> self = *self_;
    gui::App* app = app_;
    auto update = [self, app](auto f) {
        (void)self.update(*app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
            f(w);
            c.notify();
        });
    };
    link->return_to_tile = [update, tab, pane] {
        update([&](AppWindow& w) { w.return_popout(tab, pane, true); });
    };
    // A press in the pop-out marks the pane as seen and its tab as used, but leaves the active
    // pane of the main window's layout alone.
    link->pressed = [update, tab, pane] {
        update([&](AppWindow& w) {
            auto* t = w.workbench_.tab(tab);
            if (!t || !t->pane_group)
                return;
            t->pane_group->unseen.erase(pane);
            w.workbench_.mark_used(tab);
        });
    };
    // Asked anew at each call, so the pop-out follows a changed accent. The default steps in at
    // two points: inside the read when the tab or its group is gone, and in value_or when the
    // window is.
    link->accent = [self, app, tab] {
        auto accent = self.read_with(*app, [tab](const AppWindow& w, const gui::App&) {
            const auto* t = w.workbench_.tab(tab);
            return t && t->pane_group ? t->pane_group->accent : pane_group::kDefaultAccent;
        });
        return accent.value_or(pane_group::kDefaultAccent);
    };
    // Window-level keys pressed in the pop-out act on the main window, which comes forward.
    auto forward = [self, app](const gui::Action& action) {
        // The action is a reference good only for this call, so a clone is kept for the deferred
        // one. The shared pointer lets the lambda that holds it be copied.
        auto boxed = std::shared_ptr<gui::Action>(action.boxed_clone());
        app->defer([self, boxed](gui::App& a) {
            gui::Window* main = nullptr;
            (void)self.update(
                a, [&](AppWindow& w, gui::Context<AppWindow>&) { main = w.raise_main_window(); });
            // Dispatched after the update has ended, because the action's handlers may need to
            // enter the AppWindow again.
            if (main)
                main->dispatch_action(*boxed);
        });
    };
    link->actions = [forward, update, tab, pane, self, app](gui::Div root) {
        // In a pop-out, ClosePane and CloseTab close no content: they send the pane back to its
        // tile in the main window.
        auto back = [update, tab, pane](const auto&, gui::Window&, gui::App&) {
            update([&](AppWindow& w) { w.return_popout(tab, pane, true); });
        };
        auto pass = [forward](const gui::Action& a, gui::Window&, gui::App&) { forward(a); };
        return std::move(root)
            .on_action<OpenPalette>(pass)
            .on_action<OpenSettings>(pass)
            .on_action<OpenHistory>(pass)
            .on_action<NewTab>(pass)
            .on_action<ClosePane>(back)
            .on_action<CloseTab>(back)
            .on_action<CloseWindow>([self, app](const CloseWindow&, gui::Window&, gui::App&) {
                // CloseWindow pressed in a pop-out is meant for the main window. That window is
                // raised inside the update and closed after it, in the same order as forward uses.
                app->defer([self](gui::App& a) {
                    gui::Window* main = nullptr;
                    (void)self.update(a, [&](AppWindow& w, gui::Context<AppWindow>&) {
                        main = w.raise_main_window();
                    });
                    if (main)
                        main->native().close();
                });
            });
    };
    return link;
}

// Shows a pane in a window of its own. The main window is passed to the group for this, so without
// one nothing happens.
void AppWindow::pop_out(uint32_t tab, uint32_t pane) {
    auto* t = workbench_.tab(tab);
    if (!t || !t->pane_group || !t->pane_group->item(pane))
        return;
    gui::Window* main = gui::find_window(*app_, window_id_);
    if (!main)
        return;
    close_pane_menu();
    // Compared with the state after the call, so the tab is marked used only when the pane really
    // left its tile. A pane that was already out, or one that stayed in, marks nothing.
    bool was_out = t->pane_group->is_popped_out(pane);
    t->pane_group->pop_out(pane, *main, *app_, popout_link(tab, pane));
    if (!was_out && t->pane_group->is_popped_out(pane))
        workbench_.mark_used(tab);
}

// Puts a popped-out pane back into its tile. With activate false only the tile is filled, and the
// tab and page on show stay as they are.
void AppWindow::return_popout(uint32_t tab, uint32_t pane, bool activate) {
    auto* t = workbench_.tab(tab);
    if (!t || !t->pane_group)
        return;
    // The order matters: the pane is returned whatever activate says, and only the steps after
    // this line depend on it. Testing activate first would leave the pane in its window.
    if (!t->pane_group->return_popped_out(pane, activate) || !activate)
        return;
    // The pane comes back focused in its tab, which comes to the front.
    if (workbench_.page != workbench::Page::Tabs || workbench_.active_tab != tab)
        activate_tab(tab);
}

// Builds the header menu of a pane or, with convert_only, the short list of kinds it can become,
// and hands it to show_pane_menu. The callbacks keep ids, so a choice made after the tab has
// closed finds no tab to act on.
void AppWindow::open_pane_menu(uint32_t tab, uint32_t pane, gui::Point<> at, bool convert_only,
                               gui::WeakEntity<AppWindow> self, gui::App& app) {
    auto* t = workbench_.tab(tab);
    if (!t || !t->pane_group || !t->pane_group->item(pane))
        return;
    pane_group::PaneGroup& group = *t->pane_group;
    pane_group::PaneMenuCallbacks callbacks;
    callbacks.action = [self, &app, tab, pane](PaneAction action, uint8_t argument) {
        (void)self.update(app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
            w.run_pane_action(tab, pane, action, argument);
            c.notify();
        });
    };
    // Pinning belongs to the tab and not to the group, so it goes straight to apply_pane_event and
    // does not pass through run_pane_action.
    callbacks.set_pinned = [self, &app, tab](bool pinned) {
        (void)self.update(app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
            w.apply_pane_event(tab, pane_group::pane_event::SetPinned{pinned});
            c.notify();
        });
    };
    std::optional<gui::Entity<components::menu::PopupMenu>> menu;
    if (convert_only) {
        // The convert list leaves the active pane and the focus alone; only the header menu below
        // moves them.
        menu = pane_group::pane_convert_popup(
            pane_group::convertible_kind(group.item(pane)->kind()), std::move(callbacks), app);
    } else {
        // Only the convert list marks a pane, so a mark left from one is dropped before the header
        // menu is built.
        group.menu_pane.reset();
        group.activate_pane(pane);
        // The menu's global actions (copy all text, close pane) go to the focused element, which
        // must be this pane's content even when another pane had the keys.
        if (gui::Window* window = main_window())
            group.focus_active(*window);
        menu = pane_group::pane_header_menu(group, pane, t->pinned, std::move(callbacks), app);
    }
    // If no menu was built, one that is already open stays, because closing the old one is done in
    // show_pane_menu.
    if (menu)
        show_pane_menu(tab, *menu, at, convert_only ? std::optional<uint32_t>(pane) : std::nullopt,
                       self, app);
}

// Shows the diff options, built from the current settings. It does not activate the pane, move the
// focus to it or mark it.
void AppWindow::open_diff_options(uint32_t tab, uint32_t pane, gui::Point<> at,
                                  gui::WeakEntity<AppWindow> self, gui::App& app) {
    auto* t = workbench_.tab(tab);
    if (!t || !t->pane_group || !t->pane_group->item(pane))
        return;
    show_pane_menu(tab, pane_group::diff_options_menu(settings::config_or_defaults(app), app), at,
                   std::nullopt, self, app);
}

void AppWindow::show_pane_menu(uint32_t tab, gui::Entity<components::menu::PopupMenu> menu,
                               gui::Point<> at, std::optional<uint32_t> marked,
                               gui::WeakEntity<AppWindow> self, gui::App& app) {
    // The old menu is closed before the new mark is set. In the other order close_pane_menu would
    // wipe the mark just made whenever both menus belong to the same tab.
    close_pane_menu();
    if (auto* t = workbench_.tab(tab); t && t->pane_group && marked)
        t->pane_group->menu_pane = marked;
    auto dismissed = app.subscribe<gui::DismissEvent>(
        menu, [self](const gui::Entity<components::menu::PopupMenu>& m, const gui::DismissEvent&,
                     gui::App& a) {
            // Deferred: the menu is still inside its own update when it reports.
            a.defer([self, id = m.id()](gui::App& a2) {
                (void)self.update(a2, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                    // Another menu may have opened between the report and this deferred call. If
                    // menu A reports its dismissal and B has replaced it by now, the ids differ
                    // and B stays open.
                    if (w.parts_->pane_menu && w.parts_->pane_menu->menu.id() == id) {
                        w.close_pane_menu();
                        c.notify();
                    }
                });
            });
        });
    // The subscription is stored beside the menu it listens to, so resetting pane_menu ends both
    // together.
    parts_->pane_menu = PaneMenu{menu, at, tab, std::move(dismissed)};
    pending_menu_focus_ = true;
}

// Does nothing when no menu is open, so callers need not test first. The hover marks go along with
// the menu mark: hover_controls ignores the pointer leaving while menu_pane is set, so controls
// held out by a menu could otherwise stay unfolded after it closes.
void AppWindow::close_pane_menu() {
    if (!parts_->pane_menu)
        return;
    if (auto* t = workbench_.tab(parts_->pane_menu->tab); t && t->pane_group) {
        t->pane_group->menu_pane.reset();
        t->pane_group->hovered_pane.reset();
        t->pane_group->reveal_point.reset();
    }
    // Reset last, since the tab's id is read from it above.
    parts_->pane_menu.reset();
}

// With no menu open an empty div takes its place, so the result can be added to the window's tree
// without a test.
gui::AnyElement AppWindow::render_pane_menu() const {
    if (!parts_->pane_menu)
        return gui::div();
    return gui::anchored()
        .position(parts_->pane_menu->at)
        .child(gui::view(parts_->pane_menu->menu));
}

namespace {

// A sent prompt as the resume list keeps it: one line, its words joined by single spaces, at most
// 300 characters; none when it has no words.
std::optional<std::string> sent_line(std::string_view text) {
    constexpr size_t kMaxCharacters = 300;
    std::string line;
    size_t characters = 0;
    bool space = false;
    // The header has no step because decode moves i past the character it reads. The limit counts
    // decoded characters and not bytes, so one that takes three bytes still counts once.
    for (size_t i = 0; i < text.size() && characters < kMaxCharacters;) {
        const char32_t c = utf8::decode(text, i);
        if (utf8::is_space(c)) {
            // Blanks are noted here and written only when another character follows. Leading ones
            // are ignored while the line is empty, a run of them counts once, and trailing ones
            // are not written: "  fix \n it " becomes "fix it", 6 characters.
            space = !line.empty();
            continue;
        }
        if (space) {
            line += ' ';
            space = false;
            // The joining space counts as well, so the limit is tested again here; otherwise a
            // space taken as the 300th character would be followed by a 301st.
            if (++characters == kMaxCharacters)
                break;
        }
        utf8::append(line, c);
        ++characters;
    }
    if (line.empty())
        return std::nullopt;
    return line;
}

}  // namespace

// The first pane to report a title owns the tab's title until it withdraws it. With a title from
// pane 2 in place, a report from pane 3 changes nothing, a new title from pane 2 replaces the old
// one, and an empty report from pane 2 frees the tab for either.
void AppWindow::set_agent_title(workbench::Tab& tab, uint32_t pane,
                                const std::optional<std::string>& title) {
    // Null also when the tab has a title of another kind; own is then false, and agent reports
    // leave that title alone.
    const auto* agent = tab.title ? std::get_if<app_state::AgentTitle>(&*tab.title) : nullptr;
    const bool own = agent && agent->pane == pane;
    if (title && (!tab.title || own))
        tab.title = app_state::AgentTitle{pane, *title};
    else if (!title && own)
        tab.title.reset();
    // Saved whether or not the title changed, as every title report is.
    save_session();
}

// Acts on what a pane's content reports. The content pointer is only compared with the live items
// to find the tab and pane that hold it. A report from content found in no tab is dropped, except
// a request to open a chat, which goes ahead without a target. While quitting, reports are
// ignored.
void AppWindow::on_pane_signal(const pane_group::PaneContent* content,
                               const pane_group::PaneSignal& signal) {
    if (quitting_)
        return;
    if (const auto* open = std::get_if<pane_group::pane_signal::OpenChat>(&signal)) {
        // A chat pane asking for a saved chat (its resume) has it loaded into itself.
        std::optional<std::pair<uint32_t, uint32_t>> target;
        // The first pane that holds the content wins. The target stays empty when content is null
        // or sits in no tab.
        for (const auto& t : workbench_.tabs)
            if (t.pane_group && !target)
                for (const auto& [pane, item] : t.pane_group->panes())
                    if (content && item.live().get() == content)
                        target = std::pair{t.id, pane};
        parts_->reopen.reopen_closed_chat(open->state.clone(), target);
        return;
    }
    for (auto& t : workbench_.tabs) {
        if (!t.pane_group)
            continue;
        for (const auto& [pane, item] : t.pane_group->panes()) {
            if (item.live().get() != content)
                continue;
            // The ids are copied because some branches below close the pane or reorder the tabs,
            // after which t, pane and item may no longer refer to the same things. For the same
            // reason the method returns after the first match and does not resume the loops.
            const uint32_t tab = t.id;
            const uint32_t pane_id = pane;
            if (std::holds_alternative<pane_group::pane_signal::Exited>(signal)) {
                // Content that has ended takes its pane with it, along the same path as a pane
                // closed by its menu.
                parts_->saves.close_pane(tab, pane_id, workbench::kClosePane);
            } else if (std::holds_alternative<pane_group::pane_signal::Changed>(signal)) {
                // What the pane saves may have changed with it.
                save_session();
            } else if (const auto* run =
                           std::get_if<pane_group::pane_signal::RunCommand>(&signal)) {
                // Without a main window, or when the command is not started beside the pane, the
                // tab is not marked used and nothing is saved.
                gui::Window* window = main_window();
                if (window &&
                    terminal_view::run_command_beside(
                        *t.pane_group, pane_id, {run->program, run->args, run->env, run->on_exit},
                        new_pane_choice(*app_).second, *window, *app_)) {
                    workbench_.mark_used(tab);
                    save_session();
                }
            } else if (const auto* open = std::get_if<pane_group::pane_signal::OpenFile>(&signal)) {
                parts_->opener.open_file_from_pane(tab, open->path, open->preview, open->at);
            } else if (const auto* report =
                           std::get_if<pane_group::pane_signal::DocumentReport>(&signal)) {
                parts_->documents.report(tab, pane_id, report->kind, report->text);
            } else if (const auto* bytes =
                           std::get_if<pane_group::pane_signal::SaveBytes>(&signal)) {
                parts_->saves.open_save_dialog(tab, pane_id,
                                               BytesRequest{bytes->name, bytes->bytes});
            } else if (const auto* member =
                           std::get_if<pane_group::pane_signal::OpenArchiveMember>(&signal)) {
                // A member asked for by a tab that is not the active one is ignored, so it does
                // not pull the window away from what is on show.
                if (workbench_.active_tab == tab)
                    parts_->opener.open_archive_member(tab, *member);
            } else if (const auto* moved =
                           std::get_if<pane_group::pane_signal::PathsMoved>(&signal)) {
                parts_->documents.follow_renames(moved->moves);
            } else if (std::holds_alternative<pane_group::pane_signal::Clicked>(signal)) {
                t.pane_group->activate_pane(pane_id);
                workbench_.mark_used(tab);
            } else if (const auto* menu =
                           std::get_if<pane_group::pane_signal::MenuRequested>(&signal)) {
                // The menu's callbacks need the weak handle, so a request that comes before self_
                // is set is dropped.
                if (self_)
                    open_pane_menu(tab, pane_id, menu->at, false, *self_, *app_);
            } else if (const auto* request =
                           std::get_if<pane_group::pane_signal::PaneRequest>(&signal)) {
                run_pane_action(tab, pane_id, request->action, request->argument);
            } else if (std::holds_alternative<pane_group::pane_signal::Activity>(signal)) {
                // Used from now; only a dormant tab coming back changes what is saved.
                const bool was_stale = t.stale;
                workbench_.mark_used(tab);
                if (was_stale) {
                    // A dormant tab that is used again is there to stay, so it stops being a
                    // preview before the session is saved.
                    t.preview = false;
                    save_session();
                }
            } else if (const auto* named =
                           std::get_if<pane_group::pane_signal::AgentTitle>(&signal)) {
                set_agent_title(t, pane_id, named->title);
            } else if (const auto* sent = std::get_if<pane_group::pane_signal::Sent>(&signal)) {
                // Follows the same steps as Activity, but saves each time, because the sent line
                // may have joined the workbench's list. A prompt made only of blanks adds no line.
                const bool was_stale = t.stale;
                workbench_.mark_used(tab);
                if (was_stale)
                    t.preview = false;
                if (auto line = sent_line(sent->text))
                    workbench_.add_sent({std::move(*line), tab, pane_id});
                save_session();
            } else if (const auto* simulator =
                           std::get_if<pane_group::pane_signal::OpenSimulator>(&signal)) {
                // The chat leaves its tile to the chosen simulator.
                if (pane_group::PaneItem* current = t.pane_group->item(pane_id)) {
                    // The old content is closed explicitly before its item is replaced, so it ends
                    // through its own close and not merely by being overwritten.
                    current->close();
                    t.pane_group->set_pane_item(pane_id, pane_group::PaneItem(simulator->device));
                    t.pane_group->activate_pane(pane_id);
                    keys_next_.pane = true;
                    save_session();
                }
            } else if (const auto* replace =
                           std::get_if<pane_group::pane_signal::Replace>(&signal)) {
                // The kind comes from the signal and only the font from the settings. The
                // conversion runs directly on the group, without the pass through saves that a
                // Convert event takes, and a refused one saves nothing.
                if (t.pane_group->convert_pane(pane_id, replace->kind,
                                               new_pane_choice(*app_).second))
                    save_session();
            } else if (const auto* agent =
                           std::get_if<pane_group::pane_signal::AgentWorking>(&signal)) {
                // Looked at: a popped-out pane in its own active window, else the active pane of
                // the tab on show while the main window is the active one.
                bool seen = false;
                if (auto out = t.pane_group->popped_out.find(pane_id);
                    out != t.pane_group->popped_out.end()) {
                    const gui::Window* own = gui::find_window(*app_, out->second.window);
                    // A pop-out whose window can no longer be found counts as not seen.
                    seen = own && own->is_active();
                } else {
                    const gui::Window* main = main_window();
                    seen = main && main->is_active() && workbench_.page == workbench::Page::Tabs &&
                           workbench_.active_tab == tab && t.pane_group->active_pane() == pane_id;
                }
                // A chat says what its alert is made of; one that does not still names its agent.
                const std::optional<agent::Harness> harness = agent->agent;
                // Stays empty for a pane that is neither a chat nor a terminal and sent no facts
                // of its own.
                std::optional<agent_status::PaneFacts> facts;
                if (agent->chat)
                    facts = *agent->chat;
                else if (item.kind() == app_state::PaneKind::Chat) {
                    // A chat's facts always carry a harness, so a missing one is filled with a
                    // fixed value. A terminal's facts pass it on as it came, even when empty.
                    agent_status::ChatFacts named;
                    named.harness = harness.value_or(agent::Harness::Codex);
                    named.waiting_for_answer = agent->needs_input;
                    facts = std::move(named);
                } else if (item.kind() == app_state::PaneKind::Terminal)
                    facts = agent_status::TerminalFacts{harness, agent->needs_input};
                auto outcome = agent_status::agent_status_alert(t.pane_group->unseen, pane_id,
                                                                agent->working, seen, facts);
                // Recorded before the sync below, so that the sync already takes the new alert
                // into account.
                if (outcome.alert)
                    parts_->alerts.record_pane_alert(tab, *outcome.alert);
                // agent_started may move this tab within the list, so t and item must not be used
                // after it; the sync that follows needs neither.
                if (outcome.started)
                    agent_started(tab);
                parts_->alerts.sync();
            }
            return;
        }
    }
}

// Brings forward a tab whose agent has begun to work: it counts as used, stops being a preview
// and, with vertical tabs, moves to the head of its pinned or unpinned section. With P1 and P2
// pinned and A, B, C not, a start in C gives P1 P2 C A B, and a start in P2 gives P2 P1 A B C.
void AppWindow::agent_started(uint32_t tab) {
    // Found by iterator and not through workbench_.tab, because the erase below needs the
    // position.
    auto at = std::find_if(workbench_.tabs.begin(), workbench_.tabs.end(),
                           [&](const workbench::Tab& t) { return t.id == tab; });
    if (at == workbench_.tabs.end())
        return;
    workbench_.mark_used(tab);
    at->preview = false;
    if (vertical_tabs_shown(*app_)) {
        // The tab is moved out before its slot is erased, and the insertion point is looked up
        // only after that, since the erase may invalidate earlier iterators. The search for the
        // first unpinned tab relies on the pinned ones standing at the head of the list.
        workbench::Tab moved = std::move(*at);
        workbench_.tabs.erase(at);
        auto to = workbench_.tabs.begin();
        if (!moved.pinned)
            to = std::find_if(to, workbench_.tabs.end(),
                              [](const workbench::Tab& t) { return !t.pinned; });
        workbench_.tabs.insert(to, std::move(moved));
    }
    save_session();
}

// Merges the whole layout of the dropped tab into target_tab, at the pane and side that place
// names, and then removes the dropped tab. The checks come before the graft, because the graft is
// given the source group by move.
void AppWindow::drop_tab_on_pane(uint32_t target_tab, uint32_t dropped,
                                 pane_group::TabDropPlace place) {
    workbench::Tab* target = workbench_.tab(target_tab);
    workbench::Tab* source = workbench_.tab(dropped);
    // Cleared ahead of the checks, so the drop mark disappears even when the drop is refused.
    if (target && target->pane_group)
        target->pane_group->drop_target.reset();
    if (dropped == target_tab || !target || !source || !target->pane_group || !source->pane_group)
        return;
    // A tab showing a video over its whole area neither takes nor gives panes.
    if (target->pane_group->active_video_document() || source->pane_group->active_video_document())
        return;
    auto& group = *target->pane_group;
    // The graft needs the rectangle of the target pane as it is laid out now. The pane may have
    // closed since the pointer was over it, in which case it is not found and the drop ends here.
    auto bounds = pane_group::pane_group_bounds(group, last_pane_rect_, last_pane_scale_);
    auto at = std::find_if(bounds.panes.begin(), bounds.panes.end(),
                           [&](const auto& p) { return p.pane == place.pane; });
    if (at == bounds.panes.end())
        return;
    using Axis = pane_group::TabDropPlace::Axis;
    auto side = place.axis == Axis::Stacked      ? layout::GraftSide::Stacked
                : place.axis == Axis::SideBySide ? layout::GraftSide::SideBySide
                                                 : layout::GraftSide::Whole;
    // The incoming panes keep their own ids until the graft renumbers them, so they are measured
    // with their group's minimums; the target pane with its own (the larger, should ids meet).
    auto mins = source->pane_group->min_sizes(last_pane_scale_);
    const auto own = group.min_sizes(last_pane_scale_);
    if (auto it = own.find(place.pane); it != own.end()) {
        // Adds an entry when no incoming pane has this id, else merges the two. If incoming pane 1
        // needs 200 by 100 and target pane 1 needs 150 by 120, the entry becomes 200 by 120,
        // enough for either.
        auto& m = mins[place.pane];
        m = {std::max(m.width, it->second.width), std::max(m.height, it->second.height)};
    }
    // When the graft is refused, the dropped tab stays in the list and the session is not saved.
    if (!group.graft(place.pane, std::move(*source->pane_group), side, place.first, at->rect, mins))
        return;
    // Panes the dropped tab showed in windows of their own come back into the tiles they joined.
    source->pane_group->close_popouts();
    // The dropped tab's panes live on in this one; the emptied tab goes without a trace.
    (void)workbench_.take_tab(dropped);
    // Goes by id, because taking the dropped tab out of the list may have shifted the others, so
    // the target pointer and the group reference are not used past that point.
    workbench_.mark_used(target_tab);
    keys_next_.pane = true;
    save_session();
}

}  // namespace zephrin::app
