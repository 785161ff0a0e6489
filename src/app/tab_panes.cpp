/*
 * Runs the panes inside the main window's tabs: it builds the callbacks a drawn pane group calls,
 * turns what panes report into changes of tabs, layout and session, and draws the shown tab's
 * group. Pane buttons and the header menu meet in run_action; what the group cannot settle alone
 * comes back as an event for apply_event, while reports from pane contents enter through
 * on_signal. Callbacks hold tab and pane ids rather than pointers and look the tab up on each
 * call, since it may be gone by then. One menu and one divider drag are shared by the whole
 * window. install has to run before anything else here, as the other methods use its pointers
 * unchecked.
 */
#include "app/tab_panes.h"

#include <algorithm>
#include <filesystem>

#include "agent_status/agent_status.h"
#include "app/alerts_host.h"
#include "app/document_reports.h"
#include "app/reopener.h"
#include "app/save_flow.h"
#include "app/tab_opener.h"
#include "app/window_frame.h"
#include "app/window_services.h"
#include "app/window_settings.h"
#include "base/utf8.h"
#include "common/actions.h"
#include "components/menu/popup_menu.h"
#include "gui/element/anchored.h"
#include "gui/element/cached_view.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "pane_group/pane_menus.h"
#include "pane_group/popout.h"
#include "settings/settings.h"
#include "settings/settings_global.h"
#include "terminal/view/terminal_pane.h"
#include "workbench/workbench.h"

namespace zephrin::app {
namespace {

using gui::px;
using pane_group::PaneAction;
using pane_group::PaneGroupEvent;

// A sent prompt as the resume list keeps it: one line, its words joined by single spaces, at most
// 300 characters; none when it has no words.
std::optional<std::string> sent_line(std::string_view text) {
    // The limit counts decoded characters, not bytes, so a prompt in a multi-byte script keeps as
    // many characters as an ASCII one and is never cut inside a character.
    constexpr size_t kMaxCharacters = 300;
    std::string line;
    size_t characters = 0;
    bool space = false;
    for (size_t i = 0; i < text.size() && characters < kMaxCharacters;) {
        const char32_t c = utf8::decode(text, i);
        if (utf8::is_space(c)) {
            // A run of whitespace only sets a flag, and the single space is written when the next
            // visible character arrives. Whitespace at the start leaves the flag off because the
            // line is still empty, so "  ab \n c " becomes "ab c".
            space = !line.empty();
            continue;
        }
        if (space) {
            line += ' ';
            space = false;
            // The joining space counts towards the limit as well, so the line cannot grow to 301
            // characters when a word follows it.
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

layout::PaneSide to_pane_side(Side side) {
    switch (side) {
        case Side::Left:
            return layout::PaneSide::Left;
        case Side::Right:
            return layout::PaneSide::Right;
        case Side::Up:
            return layout::PaneSide::Up;
        case Side::Down:
            return layout::PaneSide::Down;
    }
    // Reached only for a value outside the four enumerators; the switch has no default, which lets
    // compilers warn when a new side is added.
    return layout::PaneSide::Right;
}

// Keeps the addresses only and takes no ownership, so all six objects must outlive this one and
// every callback it hands out.
void TabPanes::install(WindowServices& window, SaveFlow& saves, TabOpener& opener,
                       DocumentReports& documents, Reopener& reopen, AlertsHost& alerts) {
    window_ = &window;
    saves_ = &saves;
    opener_ = &opener;
    documents_ = &documents;
    reopen_ = &reopen;
    alerts_ = &alerts;
}

// Builds a full set of callbacks for one tab. Those that change plain state run at once inside an
// update of the window; those that open menus, move tabs or run pane actions are deferred, so that
// they start after the current event handling has unwound.
pane_group::PaneGroupHandlers TabPanes::handlers(uint32_t tab) {
    gui::App* app = &window_->app();
    WindowLink link = window_->link();
    auto update = [link, app](const std::function<void()>& f) { (void)link.update(*app, f); };
    // Null when the tab has been closed or has no pane group. Each callback has to check this, as
    // it may run after the tab it was made for is gone.
    auto group_of = [this, tab]() -> pane_group::PaneGroup* {
        auto* t = window_->workbench().tab(tab);
        return t ? t->pane_group.get() : nullptr;
    };
    pane_group::PaneGroupHandlers h;
    h.activate_pane = [this, update, group_of, tab](uint32_t pane) {
        update([&] {
            if (auto* g = group_of()) {
                g->activate_pane(pane);
                // Activating a pane counts as having looked at it. The alerts are synchronised
                // after the pane leaves the unseen set, because the other order would still count
                // it.
                g->unseen.erase(pane);
                alerts_->sync();
                used(tab);
            }
        });
    };
    h.pane_activity = [this, update, tab] { update([&] { used(tab); }); };
    h.press_pane = [this, update, group_of](uint32_t pane, gui::Window& window) {
        update([&] {
            auto* g = group_of();
            if (!g)
                return;
            close_menu();
            // A press begins something new, so an open menu and a divider drag whose release never
            // arrived both end here, before the pane gets the focus.
            divider_drag_.reset();
            g->activate_pane(pane);
            g->focus_active(window);
        });
    };
    h.begin_drag = [this, update, group_of](pane_group::DividerDrag d, gui::Window& window) {
        update([&] {
            // The drag is kept in this object, not in the group; drag_to and end_drag do nothing
            // unless it is set, which makes stray pointer moves and releases harmless.
            divider_drag_ = d;
            if (auto* g = group_of())
                g->focus_active(window);
        });
    };
    h.drag_to = [this, update, group_of](float position) {
        update([&] {
            auto* g = group_of();
            if (g && divider_drag_)
                pane_group::drag_pane_divider(*g, pane_rect_, pane_scale_, *divider_drag_,
                                              position);
        });
    };
    h.end_drag = [this, update] {
        update([&] {
            if (divider_drag_) {
                // The session is saved once when the divider is let go, not on each move, and a
                // release without a drag writes nothing.
                divider_drag_.reset();
                window_->save_session();
            }
        });
    };
    // Buttons run their action after the click, never inside it.
    h.pane_action = [this, link, app, tab](uint32_t pane, PaneAction action, uint8_t argument) {
        link.defer(
            *app, [this, tab, pane, action, argument] { run_action(tab, pane, action, argument); });
    };
    h.hover_controls = [update, group_of](std::optional<uint32_t> pane,
                                          std::optional<gui::Point<>> pointer) {
        update([&] {
            if (auto* g = group_of()) {
                // Three cases: a pane not hovered before records the pointer position, which may
                // be none; the same pane reported again with a pointer keeps the first position;
                // the same pane reported without a pointer drops it.
                if (pane) {
                    // Only the pointer that unfolds them marks where it stood; anything else
                    // (a click on "more", a press ignored once) ends that mark.
                    if (g->hovered_pane != pane)
                        g->reveal_point = pointer;
                    else if (!pointer)
                        g->reveal_point.reset();
                    g->hovered_pane = pane;
                } else if (!g->menu_pane) {
                    // The pointer leaving clears the hover only while no pane is marked as owning
                    // an open menu. With such a mark the controls stay unfolded under the menu,
                    // and close_menu clears the hover instead.
                    g->hovered_pane.reset();
                    g->reveal_point.reset();
                }
            }
        });
    };
    h.open_pane_menu = [this, link, app, tab](uint32_t pane, gui::Point<> at) {
        link.defer(*app, [this, tab, pane, at] { open_menu(tab, pane, at, MenuKind::Header); });
    };
    h.show_popout = [this, link, app, tab](uint32_t pane) {
        link.defer(*app, [this, tab, pane] { pop_out(tab, pane); });
    };
    // A pane dragged to another place: the menu and any divider drag end, the pane takes the focus
    // at the next frame, and the session keeps the new layout.
    auto moved = [this] {
        close_menu();
        divider_drag_.reset();
        window_->keys_next().pane = true;
        window_->save_session();
        // Returns true so that it can end the && chains below: it runs only when the group
        // accepted the change, and its result then tells update_if that something changed.
        return true;
    };
    h.drop_pane = [link, app, group_of, moved](uint32_t dragged, uint32_t target) {
        (void)link.update_if(*app, [&] {
            auto* g = group_of();
            // When the swap is refused the chain stops before moved(), so the menu, the focus and
            // the saved session are left as they were.
            return g && g->swap_panes(dragged, target) && moved();
        });
    };
    h.move_pane = [link, app, group_of, moved](uint32_t dragged, pane_group::TabDropPlace place) {
        (void)link.update_if(*app, [&] {
            auto* g = group_of();
            return g && g->move_pane(dragged, place) && moved();
        });
    };
    h.track_tab_drop = [link, app, group_of](uint32_t pane,
                                             std::optional<pane_group::TabDropPlace> place) {
        // Only a change redraws: pointer moves within the same half write nothing.
        (void)link.update_if(*app, [&] {
            auto* g = group_of();
            return g && g->track_tab_drop(pane, place);
        });
    };
    h.drop_tab = [this, link, app, tab](uint32_t dropped, pane_group::TabDropPlace place) {
        // Deferred because accepting the drop takes a whole tab out of the workbench, which should
        // not happen while the drop is still being delivered to the panes.
        link.defer(*app, [this, tab, dropped, place] { drop_tab_on_pane(tab, dropped, place); });
    };
    h.key_down = [this, update, group_of, tab](bool command) {
        // Keys that are commands do not count as work in the pane: they neither clear its unseen
        // mark nor mark the tab used.
        if (command)
            return;
        update([&] {
            auto* g = group_of();
            if (!g)
                return;
            g->unseen.erase(g->active_pane());
            window_->workbench().mark_used(tab);
        });
    };
    h.return_popout = [this, update, tab](uint32_t pane) {
        update([&] { return_popout(tab, pane, true); });
    };
    // A pane's content is asked outside the window's update: what it reports on the way (a
    // document without a file asks for a name) comes back to the window.
    auto live_of = [update, group_of](uint32_t pane) {
        // The shared pointer keeps the content alive once the update has ended, even if the pane
        // is closed between the lookup and the call made on it. It stays null when the tab, the
        // pane or its view is missing.
        std::shared_ptr<pane_group::PaneContent> live;
        update([&] {
            if (auto* g = group_of(); g && g->item(pane))
                live = g->item(pane)->live();
        });
        return live;
    };
    h.save_document = [this, update, group_of, live_of](uint32_t pane, gui::Window& window) {
        update([&] {
            auto* g = group_of();
            if (!g || !g->item(pane))
                return;
            close_menu();
            g->activate_pane(pane);
            g->dismiss_transients();
            g->focus_active(window);
        });
        // Runs after the update above has returned, following the rule given for live_of. A pane
        // whose content is not a document has only been activated and focused at this point.
        if (auto live = live_of(pane))
            if (auto* document = live->as_document())
                document->save();
    };
    h.toggle_preview = [live_of](uint32_t pane) {
        if (auto live = live_of(pane))
            if (auto* document = live->as_document())
                document->toggle_preview();
    };
    h.open_diff_options = [this, link, app, tab](uint32_t pane, gui::Point<> at) {
        link.defer(*app, [this, tab, pane, at] { open_diff_options(tab, pane, at); });
    };
    h.open_diff_file = [live_of](uint32_t pane) {
        // as_diff is null for other kinds of content, so a late call for a pane that has since
        // been converted does nothing.
        if (auto live = live_of(pane))
            if (auto* diff = live->as_diff())
                diff->open_file();
    };
    h.open_convert_menu = [this, link, app, tab](uint32_t pane, gui::Point<> at) {
        link.defer(*app, [this, tab, pane, at] { open_menu(tab, pane, at, MenuKind::Convert); });
    };
    return h;
}

// The common end of header buttons, menu entries and requests made by a pane's content. The group
// performs what concerns only its own layout and returns no event, in which case the session is
// saved here; a returned event is handed to apply_event, whose branches see to saving themselves.
void TabPanes::run_action(uint32_t tab, uint32_t pane, PaneAction action, uint8_t argument) {
    auto* t = window_->workbench().tab(tab);
    if (!t || !t->pane_group)
        return;
    close_menu();
    // The kind and font are those a new pane would get now. They are passed for every action,
    // whether or not it creates a pane.
    auto [kind, font] = new_pane_choice(window_->app());
    auto event = t->pane_group->run_pane_action(pane, action, argument, {kind, font}, pane_rect_);
    if (event)
        apply_event(tab, *event);
    else
        window_->save_session();
}

void TabPanes::used(uint32_t tab) {
    workbench::Workbench& bench = window_->workbench();
    const workbench::Tab* t = bench.tab(tab);
    if (!t)
        return;
    // Read before mark_used, which can change it. Ordinary activity in a tab already in use thus
    // writes no session; only a stale tab coming back does.
    const bool was_stale = t->stale;
    bench.mark_used(tab);
    if (was_stale)
        window_->save_session();
}

// Handles the events that reach beyond one group: closing through the save flow, pinning, moving
// panes between tabs, and windows of their own. An event type without a branch here is silently
// ignored, so a new one needs its own.
void TabPanes::apply_event(uint32_t tab, const PaneGroupEvent& event) {
    workbench::Workbench& bench = window_->workbench();
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, pane_group::pane_event::ClosePane>) {
                saves_->close_pane(tab, e.pane, workbench::kClosePane);
            } else if constexpr (std::is_same_v<E, pane_group::pane_event::Convert>) {
                // Conversion takes the same road as closing, with the new kind in place of
                // kClosePane, so that the save flow handles the old content before it is replaced.
                saves_->close_pane(tab, e.pane, e.kind);
            } else if constexpr (std::is_same_v<E, pane_group::pane_event::SetPinned>) {
                bench.set_tab_pinned(tab, e.pinned);
                window_->save_session();
            } else if constexpr (std::is_same_v<E, pane_group::pane_event::MoveToNewTab> ||
                                 std::is_same_v<E, pane_group::pane_event::MoveToInactive>) {
                auto* t = bench.tab(tab);
                if (!t || !t->pane_group)
                    return;
                bool inactive = std::is_same_v<E, pane_group::pane_event::MoveToInactive>;
                // The only pane of a tab goes nowhere else: the tab itself is suspended.
                if (inactive && t->pane_group->pane_count() < 2) {
                    // The tab shown may differ after the suspension, so the workbench's current
                    // active tab is shown anew. When the call reports false the view is left
                    // alone.
                    if (bench.move_to_inactive(tab))
                        window_->activate_tab(bench.active_tab);
                    window_->save_session();
                    return;
                }
                // The workspace and folder are copied while the old tab is still at hand: t must
                // not be used after insert_tab, which can move the tabs in memory.
                auto workspace = t->workspace;
                app_state::Path dir = t->pane_group->directory();
                auto item = t->pane_group->remove_pane(e.pane);
                // No item means the pane was not there to take, and nothing has been built or
                // inserted yet.
                if (!item)
                    return;
                // The group starts with a pane of its own making, which the next two lines
                // replace: the layout is reset to a fresh one and the moved item becomes pane 1.
                // The pane's id in its old tab does not carry over.
                auto group = std::make_unique<pane_group::PaneGroup>(
                    pane_group::PaneGroup::new_single(dir, std::nullopt));
                group->layout() = layout::fresh_layout();
                group->set_pane_item(1, std::move(*item));
                uint32_t id = bench.insert_tab(workspace, std::move(group), workbench::Preview::No,
                                               opener_->new_tab_placement());
                // The new tab took the window on insertion; suspended, it hands it back.
                if (inactive) {
                    if (bench.move_to_inactive(id))
                        window_->activate_tab(bench.active_tab);
                } else {
                    bench.activate_tab(id);
                }
                window_->save_session();
            } else if constexpr (std::is_same_v<E, pane_group::pane_event::DuplicatePage>) {
                auto* t = bench.tab(tab);
                if (!t)
                    return;
                // Only the address goes into the new page. The folder comes from the tab the page
                // is in, and the new tab goes to the same workspace.
                app_state::BrowserState page{{app_state::SavedTab{e.address, {}}}, 0};
                auto group = std::make_unique<pane_group::PaneGroup>(
                    pane_group::PaneGroup::new_single(t->pane_group->directory(), page));
                opener_->insert_pane_group_tab(std::move(group), t->workspace,
                                               workbench::Preview::No);
            } else if constexpr (std::is_same_v<E, pane_group::pane_event::PopOut>) {
                pop_out(tab, e.pane);
            }
        },
        event);
}

// Builds what a pane's own window uses to reach back to the main one. It holds the tab and pane
// ids, so a pop-out that outlasts its tab finds nothing to act on instead of a dangling pointer.
std::shared_ptr<pane_group::PopoutLink> TabPanes::popout_link(uint32_t tab, uint32_t pane) {
    auto link = std::make_shared<pane_group::PopoutLink>();
    gui::App* app = &window_->app();
    WindowLink window_link = window_->link();
    auto update = [window_link, app](const std::function<void()>& f) {
        (void)window_link.update(*app, f);
    };
    link->return_to_tile = [this, update, tab, pane] {
        update([&] { return_popout(tab, pane, true); });
    };
    link->pressed = [this, update, tab, pane] {
        update([&] {
            workbench::Workbench& bench = window_->workbench();
            auto* t = bench.tab(tab);
            if (!t || !t->pane_group)
                return;
            t->pane_group->unseen.erase(pane);
            bench.mark_used(tab);
        });
    };
    link->accent = [this, window_link, app, tab] {
        // The default colour stands when the window can no longer be read or the tab is gone. This
        // is a read rather than an update, as asking for a colour changes nothing.
        uint32_t accent = pane_group::kDefaultAccent;
        (void)window_link.read(*app, [&] {
            const auto* t = std::as_const(*window_).workbench().tab(tab);
            if (t && t->pane_group)
                accent = t->pane_group->accent;
        });
        return accent;
    };
    // Window-level keys pressed in the pop-out act on the main window, which comes forward.
    auto forward = [this, window_link, app](const gui::Action& action) {
        // The action is passed by reference and may be gone when the deferred call runs, so a
        // clone of it is kept.
        auto boxed = std::shared_ptr<gui::Action>(action.boxed_clone());
        app->defer([this, window_link, boxed](gui::App& a) {
            // The main window is looked up inside the update but the action is dispatched after
            // it, because the action's handlers may want to update the main window themselves. If
            // no window comes back, the key is dropped.
            gui::Window* main = nullptr;
            (void)window_link.update(
                a, [&] { main = window_->raise_main_window(); }, WindowLink::Redraw::No);
            if (main)
                main->dispatch_action(*boxed);
        });
    };
    link->actions = [this, forward, update, tab, pane, window_link](gui::Div root) {
        auto back = [this, update, tab, pane](const auto&, gui::Window&, gui::App&) {
            update([&] { return_popout(tab, pane, true); });
        };
        auto pass = [forward](const gui::Action& a, gui::Window&, gui::App&) { forward(a); };
        // Closing the pane or tab from a pop-out puts the pane back into its tile and loses no
        // content. Closing the window is different: it closes the main window, again outside the
        // update that raises it.
        return std::move(root)
            .on_action<OpenPalette>(pass)
            .on_action<OpenSettings>(pass)
            .on_action<OpenHistory>(pass)
            .on_action<NewTab>(pass)
            .on_action<ClosePane>(back)
            .on_action<CloseTab>(back)
            .on_action<CloseWindow>([this, window_link](const CloseWindow&, gui::Window&,
                                                        gui::App& app) {
                app.defer([this, window_link](gui::App& a) {
                    gui::Window* main = nullptr;
                    (void)window_link.update(
                        a, [&] { main = window_->raise_main_window(); }, WindowLink::Redraw::No);
                    if (main)
                        main->native().close();
                });
            });
    };
    return link;
}

void TabPanes::pop_out(uint32_t tab, uint32_t pane) {
    workbench::Workbench& bench = window_->workbench();
    auto* t = bench.tab(tab);
    if (!t || !t->pane_group || !t->pane_group->item(pane))
        return;
    gui::Window* main = window_->main_window();
    if (!main)
        return;
    close_menu();
    // Compared with the state afterwards, so that the tab is marked used only when the pane really
    // went out by this call, not when it was out already or could not leave.
    bool was_out = t->pane_group->is_popped_out(pane);
    t->pane_group->pop_out(pane, *main, window_->app(), popout_link(tab, pane));
    if (!was_out && t->pane_group->is_popped_out(pane))
        bench.mark_used(tab);
}

// Puts a popped-out pane back into its tile. With activate false that is all: the shown tab and
// page stay as they are.
void TabPanes::return_popout(uint32_t tab, uint32_t pane, bool activate) {
    const workbench::Workbench& bench = window_->workbench();
    auto* t = window_->workbench().tab(tab);
    if (!t || !t->pane_group)
        return;
    // The pane is returned before activate is tested, so the test order matters: swapped, a call
    // with activate false would leave the pane out.
    if (!t->pane_group->return_popped_out(pane, activate) || !activate)
        return;
    // The pane comes back focused in its tab, which comes to the front.
    if (bench.page != workbench::Page::Tabs || bench.active_tab != tab)
        window_->activate_tab(tab);
}

// Shows one of two menus. The header menu makes its pane active and focused first; the convert
// menu changes neither and instead marks its pane as the menu's owner, which keeps that pane's
// controls unfolded while it is open.
void TabPanes::open_menu(uint32_t tab, uint32_t pane, gui::Point<> at, MenuKind kind) {
    auto* t = window_->workbench().tab(tab);
    if (!t || !t->pane_group || !t->pane_group->item(pane))
        return;
    gui::App& app = window_->app();
    WindowLink link = window_->link();
    pane_group::PaneGroup& group = *t->pane_group;
    pane_group::PaneMenuCallbacks callbacks;
    // The menu outlives this call, so its entries look the tab up again by id through run_action.
    // The group reference above must not be captured here.
    callbacks.action = [this, link, &app, tab, pane](PaneAction action, uint8_t argument) {
        (void)link.update(app, [&] { run_action(tab, pane, action, argument); });
    };
    callbacks.set_pinned = [this, link, &app, tab](bool pinned) {
        (void)link.update(app,
                          [&] { apply_event(tab, pane_group::pane_event::SetPinned{pinned}); });
    };
    const bool convert_only = kind == MenuKind::Convert;
    std::optional<gui::Entity<components::menu::PopupMenu>> menu;
    if (convert_only) {
        menu = pane_group::pane_convert_popup(
            pane_group::convertible_kind(group.item(pane)->kind()), std::move(callbacks), app);
    } else {
        group.menu_pane.reset();
        group.activate_pane(pane);
        // The menu's global actions (copy all text, close pane) go to the focused element, which
        // must be this pane's content even when another pane had the keys.
        if (gui::Window* window = window_->main_window())
            group.focus_active(*window);
        menu = pane_group::pane_header_menu(group, pane, t->pinned, std::move(callbacks), app);
    }
    // show_menu closes the menu that was open. When no new menu could be made it is not called,
    // and an open one stays.
    if (menu)
        show_menu(tab, *menu, at, convert_only ? std::optional<uint32_t>(pane) : std::nullopt);
}

void TabPanes::open_diff_options(uint32_t tab, uint32_t pane, gui::Point<> at) {
    auto* t = window_->workbench().tab(tab);
    if (!t || !t->pane_group || !t->pane_group->item(pane))
        return;
    gui::App& app = window_->app();
    show_menu(tab, pane_group::diff_options_menu(settings::config_or_defaults(app), app), at,
              std::nullopt);
}

void TabPanes::show_menu(uint32_t tab, gui::Entity<components::menu::PopupMenu> menu,
                         gui::Point<> at, std::optional<uint32_t> marked) {
    // Has to come before the new mark is set: closing clears menu_pane in the old menu's tab,
    // which may be this very tab, and would wipe the mark again.
    close_menu();
    if (auto* t = window_->workbench().tab(tab); t && t->pane_group && marked)
        t->pane_group->menu_pane = marked;
    auto dismissed = window_->app().subscribe<gui::DismissEvent>(
        menu, [this, link = window_->link()](const gui::Entity<components::menu::PopupMenu>& m,
                                             const gui::DismissEvent&, gui::App& a) {
            // Deferred: the menu is still inside its own update when it reports.
            a.defer([this, link, id = m.id()](gui::App& a2) {
                (void)link.update_if(a2, [&] {
                    // Another menu may have opened between the dismissal and this deferred call.
                    // If menu 1 reports and menu 2 is shown before the call runs, the ids differ
                    // and menu 2 stays open.
                    if (!menu_ || menu_->menu.id() != id)
                        return false;
                    close_menu();
                    return true;
                });
            });
        });
    // The subscription is stored with the menu, so dropping or replacing the menu ends it too.
    menu_ = ShownMenu{menu, at, tab, std::move(dismissed)};
    // The focus cannot move here, as no window is at hand; focus_new_menu does it when it is next
    // called with one.
    menu_wants_focus_ = true;
}

// Does nothing without an open menu, so callers need not check. It uses the tab stored with the
// menu, not the active one, because the tab shown may have changed since the menu opened.
void TabPanes::close_menu() {
    if (!menu_)
        return;
    if (auto* t = window_->workbench().tab(menu_->tab); t && t->pane_group) {
        // hover_controls keeps the hover while menu_pane is set, so the hover state has to be
        // cleared together with it; otherwise the controls would stay unfolded after the menu
        // went.
        t->pane_group->menu_pane.reset();
        t->pane_group->hovered_pane.reset();
        t->pane_group->reveal_point.reset();
    }
    menu_.reset();
}

void TabPanes::focus_new_menu(gui::Window& window) {
    if (!menu_wants_focus_ || !menu_)
        return;
    // The flag is cleared so that the menu takes the focus once, and later frames do not pull it
    // back from wherever the user put it.
    menu_wants_focus_ = false;
    window.focus(window_->app().read(menu_->menu).focus_handle());
}

gui::AnyElement TabPanes::render_menu() const {
    if (!menu_)
        return gui::div();
    return gui::anchored().position(menu_->at).child(gui::view(menu_->menu));
}

// Besides the window's one menu this ends the transient state of the active tab's group only;
// other tabs keep theirs.
void TabPanes::dismiss_popups() {
    close_menu();
    workbench::Workbench& bench = window_->workbench();
    if (workbench::Tab* t = bench.tab(bench.active_tab); t && t->pane_group)
        t->pane_group->dismiss_transients();
}

// The first pane to name an untitled tab holds the title until it withdraws it. If pane 2 has
// named the tab, a title from pane 5 changes nothing; once pane 2 reports none the title is
// cleared, and the next report from pane 5 takes it. A title of another type, not set by an agent,
// is never replaced.
void TabPanes::set_agent_title(workbench::Tab& tab, uint32_t pane,
                               const std::optional<std::string>& title) {
    const auto* agent = tab.title ? std::get_if<app_state::AgentTitle>(&*tab.title) : nullptr;
    const bool own = agent && agent->pane == pane;
    if (title && (!tab.title || own))
        tab.title = app_state::AgentTitle{pane, *title};
    else if (!title && own)
        tab.title.reset();
    // Saved whether or not the title changed, as every title report is.
    window_->save_session();
}

// Finds the pane a report came from by comparing addresses; the content pointer is never followed
// here. Apart from a request to open a chat, a report from content that no tab holds is dropped.
void TabPanes::on_signal(const pane_group::PaneContent* content,
                         const pane_group::PaneSignal& signal) {
    if (window_->quitting())
        return;
    workbench::Workbench& bench = window_->workbench();
    if (const auto* open = std::get_if<pane_group::pane_signal::OpenChat>(&signal)) {
        // A chat pane asking for a saved chat (its resume) has it loaded into itself.
        std::optional<std::pair<uint32_t, uint32_t>> target;
        for (const auto& t : bench.tabs)
            if (t.pane_group && !target)
                for (const auto& [pane, item] : t.pane_group->panes())
                    if (content && item.live().get() == content)
                        target = std::pair{t.id, pane};
        // Unlike the other signals this one is acted on even when its sender is not found in a
        // tab; the target is then empty. The state is cloned because the signal is const and keeps
        // its own.
        reopen_->reopen_closed_chat(open->state.clone(), target);
        return;
    }
    for (auto& t : bench.tabs) {
        if (!t.pane_group)
            continue;
        for (const auto& [pane, item] : t.pane_group->panes()) {
            if (item.live().get() != content)
                continue;
            on_pane_signal(t, pane, item, signal);
            // The loops must end right here: handling the signal can close the pane, add a tab or
            // reorder the tabs, and either iterator may then be invalid.
            return;
        }
    }
}

void TabPanes::on_pane_signal(workbench::Tab& t, uint32_t pane_id, const pane_group::PaneItem& item,
                              const pane_group::PaneSignal& signal) {
    workbench::Workbench& bench = window_->workbench();
    gui::App& app = window_->app();
    // Copied up front because several branches change the tabs or panes, after which t and item
    // may no longer refer to anything valid. Code that follows such a change has to go by this id.
    const uint32_t tab = t.id;
    if (std::holds_alternative<pane_group::pane_signal::Exited>(signal)) {
        saves_->close_pane(tab, pane_id, workbench::kClosePane);
    } else if (const auto* changed = std::get_if<pane_group::pane_signal::Changed>(&signal)) {
        // What the pane saves may have changed with it.
        if (changed->save == pane_group::pane_signal::SaveSession::Now)
            window_->save_session();
    } else if (const auto* run = std::get_if<pane_group::pane_signal::RunCommand>(&signal)) {
        // The command gets a pane beside the asking one, which needs the main window. Without it,
        // or when no pane was made, the tab is not marked used and nothing is saved.
        gui::Window* window = window_->main_window();
        if (window && terminal_view::run_command_beside(
                          *t.pane_group, pane_id, {run->program, run->args, run->env, run->on_exit},
                          new_pane_choice(app).second, *window, app)) {
            bench.mark_used(tab);
            window_->save_session();
        }
    } else if (const auto* open = std::get_if<pane_group::pane_signal::OpenFile>(&signal)) {
        opener_->open_file_from_pane(tab, open->path, open->preview, open->at);
    } else if (const auto* report = std::get_if<pane_group::pane_signal::DocumentReport>(&signal)) {
        documents_->report(tab, pane_id, report->kind, report->text);
    } else if (const auto* bytes = std::get_if<pane_group::pane_signal::SaveBytes>(&signal)) {
        saves_->open_save_dialog(tab, pane_id, BytesRequest{bytes->name, bytes->bytes});
    } else if (const auto* member =
                   std::get_if<pane_group::pane_signal::OpenArchiveMember>(&signal)) {
        // A tab in the background may not bring an archive member to the front, so its request is
        // dropped.
        if (bench.active_tab == tab)
            opener_->open_archive_member(tab, *member);
    } else if (const auto* moved = std::get_if<pane_group::pane_signal::PathsMoved>(&signal)) {
        documents_->follow_renames(moved->moves);
    } else if (std::holds_alternative<pane_group::pane_signal::Clicked>(signal)) {
        t.pane_group->activate_pane(pane_id);
        bench.mark_used(tab);
    } else if (const auto* menu = std::get_if<pane_group::pane_signal::MenuRequested>(&signal)) {
        open_menu(tab, pane_id, menu->at, MenuKind::Header);
    } else if (const auto* request = std::get_if<pane_group::pane_signal::PaneRequest>(&signal)) {
        run_action(tab, pane_id, request->action, request->argument);
    } else if (std::holds_alternative<pane_group::pane_signal::Activity>(signal)) {
        // Used from now; only a dormant tab coming back changes what is saved.
        const bool was_stale = t.stale;
        bench.mark_used(tab);
        if (was_stale) {
            // A tab that has come back into use stops being a preview, so the next previewed file
            // will not take its place.
            t.preview = false;
            window_->save_session();
        }
    } else if (const auto* named = std::get_if<pane_group::pane_signal::AgentTitle>(&signal)) {
        set_agent_title(t, pane_id, named->title);
    } else if (const auto* sent = std::get_if<pane_group::pane_signal::Sent>(&signal)) {
        const bool was_stale = t.stale;
        bench.mark_used(tab);
        if (was_stale)
            t.preview = false;
        // A prompt of whitespace alone adds no entry to the list of sent ones, but it still counts
        // as use of the tab and the session is saved all the same.
        if (auto line = sent_line(sent->text))
            bench.add_sent({std::move(*line), tab, pane_id});
        window_->save_session();
    } else if (const auto* simulator =
                   std::get_if<pane_group::pane_signal::OpenSimulator>(&signal)) {
        // The chat leaves its tile to the chosen simulator.
        if (pane_group::PaneItem* current = t.pane_group->item(pane_id)) {
            // The chat is closed while the item still exists; set_pane_item then puts the
            // simulator under the same pane id, so the layout does not change.
            current->close();
            t.pane_group->set_pane_item(pane_id, pane_group::PaneItem(simulator->device));
            t.pane_group->activate_pane(pane_id);
            window_->keys_next().pane = true;
            window_->save_session();
        }
    } else if (const auto* replace = std::get_if<pane_group::pane_signal::Replace>(&signal)) {
        if (t.pane_group->convert_pane(pane_id, replace->kind, new_pane_choice(app).second))
            window_->save_session();
    } else if (const auto* agent = std::get_if<pane_group::pane_signal::AgentWorking>(&signal)) {
        // Looked at: a popped-out pane in its own active window, else the active pane of the tab
        // on show while the main window is the active one.
        bool seen = false;
        if (auto out = t.pane_group->popped_out.find(pane_id);
            out != t.pane_group->popped_out.end()) {
            const gui::Window* own = gui::find_window(app, out->second.window);
            // A pop-out whose window can no longer be found counts as not seen, so a finished
            // agent there can still raise an alert.
            seen = own && own->is_active();
        } else {
            const gui::Window* main = window_->main_window();
            seen = main && main->is_active() && bench.page == workbench::Page::Tabs &&
                   bench.active_tab == tab && t.pane_group->active_pane() == pane_id;
        }
        // A chat says what its alert is made of; one that does not still names its agent.
        const std::optional<agent::Harness> harness = agent->agent;
        // Filled in by preference: the chat's own facts, then facts put together from the signal
        // for a chat or a terminal. For other kinds of pane they stay empty, and
        // agent_status_alert is called without them.
        std::optional<agent_status::PaneFacts> facts;
        if (agent->chat)
            facts = *agent->chat;
        else if (item.kind() == app_state::PaneKind::Chat) {
            agent_status::ChatFacts named;
            named.harness = harness.value_or(agent::Harness::Codex);
            named.waiting_for_answer = agent->needs_input;
            facts = std::move(named);
        } else if (item.kind() == app_state::PaneKind::Terminal)
            facts = agent_status::TerminalFacts{harness, agent->needs_input};
        auto outcome = agent_status::agent_status_alert(t.pane_group->unseen, pane_id,
                                                        agent->working, seen, facts);
        if (outcome.alert)
            alerts_->record_pane_alert(tab, *outcome.alert);
        // Kept after the alert is recorded because it can move the tab to another place in the
        // list; t and item must not be used from here on. The final sync needs neither.
        if (outcome.started)
            agent_started(tab);
        alerts_->sync();
    }
}

void TabPanes::agent_started(uint32_t tab) {
    workbench::Workbench& bench = window_->workbench();
    // An iterator is needed rather than the pointer bench.tab gives, as the tab may be erased and
    // inserted again at another position below.
    auto at = std::find_if(bench.tabs.begin(), bench.tabs.end(),
                           [&](const workbench::Tab& t) { return t.id == tab; });
    if (at == bench.tabs.end())
        return;
    bench.mark_used(tab);
    at->preview = false;
    if (vertical_tabs_shown(window_->app())) {
        // With vertical tabs the tab rises to the head of its section: a pinned one to the very
        // front, another to just before the first unpinned tab. With A and B pinned, then C and D,
        // a start in D gives A, B, D, C.
        workbench::Tab moved = std::move(*at);
        bench.tabs.erase(at);
        // Taken anew after the erase, which invalidates earlier iterators. If only pinned tabs
        // remain the search ends at end(), and the tab goes last.
        auto to = bench.tabs.begin();
        if (!moved.pinned)
            to = std::find_if(to, bench.tabs.end(),
                              [](const workbench::Tab& t) { return !t.pinned; });
        bench.tabs.insert(to, std::move(moved));
    }
    window_->save_session();
}

// Merges all panes of one tab into another at the given pane. Every check comes before the graft,
// so a refused drop leaves both tabs in place and saves nothing.
void TabPanes::drop_tab_on_pane(uint32_t target_tab, uint32_t dropped,
                                pane_group::TabDropPlace place) {
    workbench::Workbench& bench = window_->workbench();
    workbench::Tab* target = bench.tab(target_tab);
    workbench::Tab* source = bench.tab(dropped);
    // The drop highlight is cleared before any check, so that it also goes away when the drop is
    // refused.
    if (target && target->pane_group)
        target->pane_group->drop_target.reset();
    if (dropped == target_tab || !target || !source || !target->pane_group || !source->pane_group)
        return;
    // A tab showing a video over its whole area neither takes nor gives panes.
    if (target->pane_group->active_video_document() || source->pane_group->active_video_document())
        return;
    auto& group = *target->pane_group;
    // The graft needs the target pane's present rectangle to judge whether the panes fit. A pane
    // that has no rectangle in the current layout, perhaps closed during the drag, cannot take the
    // drop.
    auto bounds = pane_group::pane_group_bounds(group, pane_rect_, pane_scale_);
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
    auto mins = source->pane_group->min_sizes(pane_scale_);
    const auto own = group.min_sizes(pane_scale_);
    // The two groups number their panes separately, so both may have a pane 3. If the incoming one
    // needs 200 by 100 and the target 150 by 180, the entry becomes 200 by 180, enough for either.
    if (auto it = own.find(place.pane); it != own.end()) {
        auto& m = mins[place.pane];
        m = {std::max(m.width, it->second.width), std::max(m.height, it->second.height)};
    }
    // The move only offers the panes: the source group is still used below to close its pop-outs,
    // so its tab must not be removed before that.
    if (!group.graft(place.pane, std::move(*source->pane_group), side, place.first, at->rect, mins))
        return;
    // Panes the dropped tab showed in windows of their own come back into the tiles they joined.
    source->pane_group->close_popouts();
    // The dropped tab's panes live on in this one; the emptied tab goes without a trace.
    (void)bench.take_tab(dropped);
    // By id, not through target: removing the dropped tab can move the others in memory, so target
    // and group are no longer to be used.
    bench.mark_used(target_tab);
    window_->keys_next().pane = true;
    window_->save_session();
}

void TabPanes::split(layout::PaneSide side) {
    workbench::Workbench& bench = window_->workbench();
    workbench::Tab* t = bench.tab(bench.active_tab);
    if (!t || !t->pane_group)
        return;
    auto [kind, font] = new_pane_choice(window_->app());
    t->pane_group->split(side, kind, font);
    bench.mark_used(t->id);
    window_->save_session();
}

void TabPanes::move_focus(Side side) {
    workbench::Workbench& bench = window_->workbench();
    workbench::Tab* t = bench.tab(bench.active_tab);
    if (!t || !t->pane_group)
        return;
    // The arrows move between panes only while tabs are on show. From another page the call just
    // asks for the keys to go back to the active pane.
    if (bench.page == workbench::Page::Tabs) {
        if (auto next =
                t->pane_group->neighbour_pane(to_pane_side(side), pane_rect_, pane_scale_)) {
            // The new pane is written into the layout first, so the shared activate_pane call
            // below handles it and the case without a neighbour alike.
            t->pane_group->layout().active = *next;
            t->pane_group->unseen.erase(*next);
        }
    }
    // Without a neighbour the current pane is focused again all the same.
    t->pane_group->activate_pane(t->pane_group->active_pane());
    // Only a request: render focuses the active pane when it next draws the tab, then clears the
    // flag.
    window_->keys_next().pane = true;
}

void TabPanes::auto_layout() {
    workbench::Workbench& bench = window_->workbench();
    workbench::Tab* t = bench.tab(bench.active_tab);
    // While a video covers the whole tab there is no visible tiling to rearrange, so the layout is
    // left as it is.
    if (!t || !t->pane_group || t->pane_group->active_video_document())
        return;
    layout::auto_layout_tree(t->pane_group->layout(), t->pane_group->min_sizes(pane_scale_),
                             pane_rect_.width, pane_rect_.height);
    window_->save_session();
}

// Counts how often the kept tree was built, which shows whether the caching in kept_view works; 0
// before the first render.
uint64_t TabPanes::builds() const {
    return host_ ? window_->app().read(*host_).builds : 0;
}

// Draws the shown tab, whose pane group must exist. Views are attached first, then accent and
// pinned are set, then the focus moves, and only then is the kept tree asked for: kept_view
// compares accent and pinned with the last frame's, so setting them later would draw a change one
// frame late.
gui::AnyElement TabPanes::render(workbench::Tab& shown, const Frame& frame, gui::Window& window) {
    gui::App& app = window_->app();
    auto live_panes = [&] {
        size_t n = 0;
        for (const auto& [pane, item] : shown.pane_group->panes())
            n += item.live() ? 1 : 0;
        return n;
    };
    // Counted on both sides of attach_contents, so that a pane gaining its view in this frame
    // forces a rebuild.
    const size_t live_before = live_panes();
    shown.pane_group->attach_contents(window, app);
    // A pane that got its view just now was drawn as a placeholder in the kept tree.
    const bool attached = live_panes() != live_before;
    // The panes draw their activity marks in the colour of the tab's workspace.
    const workbench::Workbench& bench = window_->workbench();
    const workbench::Workspace* home_space =
        shown.workspace ? bench.workspace(*shown.workspace) : nullptr;
    shown.pane_group->accent =
        home_space && home_space->color ? *home_space->color : pane_group::kDefaultAccent;
    shown.pane_group->pinned = shown.pinned;
    auto& group = *shown.pane_group;
    if (window_->keys_next().pane) {
        // Cleared at once, so the focus is moved for one frame only and the user can then move it
        // elsewhere.
        window_->keys_next().pane = false;
        group.focus_active(window);
        // A pane that takes no keys (a placeholder) leaves them where they were, perhaps with a
        // view of the tab before that is no longer drawn, or with nothing at all once an
        // overlay's input went away.
        window_->keys_to_window_if_lost(window);
    }
    return gui::div().absolute().left(px(0)).top(px(0)).size_full().child(
        kept_view(group, shown.id, frame, attached, window));
}

gui::AnyElement TabPanes::kept_view(pane_group::PaneGroup& group, uint32_t tab, const Frame& frame,
                                    bool attached, gui::Window& window) {
    gui::App& app = window_->app();
    // One host entity serves every tab and lives on between frames. Its key holds the tab id and
    // the group's uid, so switching tabs leads to a rebuild and not to the other tab's tree.
    if (!host_) {
        host_ = app.new_entity<PaneGroupHost>(PaneGroupHost{});
        // The kept tree reads the window, so whatever redraws the window builds it anew.
        host_->update(app,
                      [link = window_->link()](PaneGroupHost& h, gui::Context<PaneGroupHost>&) {
                          // The read has an empty body on purpose: reading through the link is
                          // what ties the host to the window.
                          h.read_owner = [link](gui::App& a) { (void)link.read(a, [] {}); };
                      });
    }
    // Everything that shapes the tree but comes from outside the panes belongs in this key. A new
    // setting or size that the drawing uses has to be added here, or the old tree stays on screen
    // after it changes.
    PaneGroupHostKey key{tab,          group.uid(), frame.pane_rect, frame.scale, window.rem_size(),
                         group.accent, group.pinned};
    if (const auto* settings = app.try_global<settings::Settings>()) {
        const auto& config = settings->config();
        key.pane_borders = config.pane_borders;
        key.finished_outline =
            config.agent_finished_indicator == settings::AgentFinishedIndicator::Outline;
        key.transparent = config.transparent_background;
        key.title_bar =
            config.vertical_tabs && !config.file_tree_on_left && !window.native().is_fullscreen();
    }
    // What the frames read from the panes' own views, which change without notifying the window.
    std::vector<PaneFrameFacts> facts = pane_frame_facts(group);
    // Built again for a new place, size or tab; built every frame while something in the panes
    // moves with time or with the pointer, and once more after it stopped.
    bool moving = divider_drag_.has_value() || window.has_active_drag();
    const gui::TimePoint now = app.now();
    // A flash fades with time and notifies nobody, so one flashing pane is enough to keep the tree
    // building every frame.
    for (const auto& [pane, item] : group.panes())
        moving = moving || group.flash_on(pane, now).has_value();
    // host_moving_ still holds the last frame's value here. If a drag ends between frames 7 and 8,
    // moving is false in frame 8 but host_moving_ is true, so frame 8 builds the resting state and
    // frame 9 can reuse it.
    const bool rebuild =
        attached || moving || host_moving_ || host_key_ != key || host_facts_ != facts;
    // Stored only after the comparison above, which needs the last frame's values.
    host_key_ = key;
    host_facts_ = std::move(facts);
    host_moving_ = moving;
    auto handlers = this->handlers(tab);
    host_->update(app, [&](PaneGroupHost& h, gui::Context<PaneGroupHost>&) {
        // The closure refers to the group directly and gives its handlers away when it runs, so it
        // is replaced on every call, even when the tree is reused. One left from an earlier frame
        // could point at the group of a closed tab.
        h.build = [&group, rect = frame.pane_rect, scale = frame.scale, drag = divider_drag_,
                   handlers = std::move(handlers)](gui::Window& w) mutable {
            return pane_group::render_pane_group(group, rect, scale, drag, std::move(handlers), w);
        };
    });
    return gui::cached_view(*host_).force_repaint(rebuild);
}

}  // namespace zephrin::app
