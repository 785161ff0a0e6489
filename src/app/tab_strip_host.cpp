/*
 * Turns what the user does in the tab sidebar and tab bar into changes to the workbench, and
 * builds the menus, the rename editor and the drawn sidebar around it. Input ends up as a
 * tab_strip event: menu entries, the filter, the rename editor and the rendered strip pass one to
 * handle(), which runs the matching branch and in places calls itself with a second event.
 * Callbacks that outlive the call that made them go through a WindowLink rather than touching the
 * window directly. install() must come before the other methods, since they use the pointers it
 * stores. The chrome's state is shared between menus, dragging and drawing, so the order in which
 * it is reset and set matters.
 */
#include "app/tab_strip_host.h"

#include <algorithm>
#include <utility>

#include "app/alerts_host.h"
#include "app/modal_layer.h"
#include "app/save_flow.h"
#include "app/tab_chrome.h"
#include "app/tab_opener.h"
#include "app/tab_panes.h"
#include "app/tour.h"
#include "app/window_frame.h"
#include "app/window_services.h"
#include "app/window_settings.h"
#include "app/workspace_dialogs.h"
#include "common/actions.h"
#include "common/folders.h"
#include "components/menu/popup_menu.h"
#include "components/popup/menu_entry.h"
#include "components/popup/popup_host.h"
#include "components/theme/roles.h"
#include "components/ui/resize_handle.h"
#include "gui/window/window.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_group.h"
#include "pane_group/pane_kind.h"
#include "rate_limits/rate_limit_launch.h"
#include "settings/settings.h"
#include "settings/settings_global.h"
#include "tab_strip/tab_strip.h"
#include "tab_strip/texts.h"
#include "workbench/appearance.h"
#include "workbench/texts.h"
#include "workbench/workbench.h"

namespace zephrin::app {

using tab_strip::RenameTarget;
namespace ev = tab_strip::event;

// Keeps the addresses of the nine collaborators and takes no ownership. They have to outlive this
// host, and nothing below tests these pointers for null before using them.
void TabStripHost::install(WindowServices& window, TabChrome& chrome, ModalLayer& modal,
                           SaveFlow& saves, TabOpener& opener, TabPanes& panes, Tour& tour,
                           AlertsHost& alerts, WorkspaceDialogs& dialogs) {
    window_ = &window;
    chrome_ = &chrome;
    modal_ = &modal;
    saves_ = &saves;
    opener_ = &opener;
    panes_ = &panes;
    tour_ = &tour;
    alerts_ = &alerts;
    dialogs_ = &dialogs;
}

void TabStripHost::clear_filter() {
    chrome_->clear_filter(window_->app());
}

// Passes the chrome a submit callback that comes back as a SubmitFilter event, so submitting the
// filter runs the same branch of handle() as a direct event would.
void TabStripHost::ensure_filter(gui::Window& window) {
    chrome_->ensure_filter(window, window_->app(), [this, link = window_->link()](gui::App& a) {
        (void)link.update(a, [&] { handle(ev::SubmitFilter{}); });
    });
}

// Opens the editor on the main window and returns without effect when there is none. The callback
// is told which target and id the key was meant for, so it can check that the same rename is still
// running before it ends it.
void TabStripHost::open_rename_editor(RenameTarget target, uint32_t id, std::string text) {
    gui::Window* window = window_->main_window();
    if (!window)
        return;
    chrome_->start_rename(target, id, text, *window, window_->app(),
                          [this, link = window_->link()](RenameTarget target, uint32_t id,
                                                         TabChrome::RenameKey key, gui::App& a) {
                              (void)link.update_if(a, [&] {
                                  // Another rename may have begun, or this one ended, since the
                                  // key.
                                  if (!chrome_->renaming(target, id))
                                      return false;
                                  // The renaming() check above has to pass first, because the
                                  // result of end_rename() is dereferenced without a test. Enter
                                  // sets the event's last field, which handle() reads as the
                                  // request to give the keys back to the pane; another key commits
                                  // the text without that.
                                  auto renamed = chrome_->end_rename(a);
                                  handle(ev::CommitRename{renamed->text, target, id,
                                                          key == TabChrome::RenameKey::Enter});
                                  return true;
                              });
                          });
}

// Prepares the strip before the editor appears: wakes the tab, commits a rename already running,
// drops the filter, and with vertical tabs scrolls the row into view. An id with no live tab does
// nothing.
void TabStripHost::rename_tab(uint32_t id) {
    const workbench::Tab* t = window_->workbench().tab(id);
    if (!t)
        return;
    // The title is copied out first, and `t` is not used after this line. The steps below may
    // change the workbench's tabs, so a pointer into them should not be relied on past this point.
    std::string text = window_->workbench().display_title(*t);
    // The session is written only when wake_tab() reports a change, so renaming a tab that is
    // already awake costs no save here.
    if (wake_tab(window_->workbench(), id))
        window_->save_session();
    chrome_->finish_rename(tab_strip::RenameEnd::Commit);
    clear_filter();
    if (vertical_tabs_shown(window_->app()))
        chrome_->reveal(id);
    open_rename_editor(RenameTarget::Tab, id, std::move(text));
}

// Unlike a tab's rename, this may change the settings and the page shown, since the header being
// edited has to be on screen for this very workspace.
void TabStripHost::rename_workspace(uint32_t id) {
    const workbench::Workspace* ws = window_->workbench().workspace(id);
    if (!ws)
        return;
    // Copied for the same reason as a tab's title: committing another rename or switching
    // workspace below may alter what `ws` points to.
    std::string name = ws->name;
    chrome_->finish_rename(tab_strip::RenameEnd::Commit);
    // The workspace's name is edited in the sidebar's header: the sidebar comes on for it.
    if (window_->app().has_global<settings::Settings>() && !vertical_tabs_shown(window_->app())) {
        // The list is reset before the setting flips, so the vertical list starts afresh when it
        // comes on. The has_global test in the condition keeps the settings from being updated
        // where none are registered.
        chrome_->reset_list();
        settings::update_settings(window_->app(),
                                  [](settings::Config& s) { s.vertical_tabs = true; });
    }
    // Both conditions are needed: the right workspace may be active while the Home or Settings
    // page covers it, and then its header is not the one shown. When both already hold, the
    // activation is skipped.
    if (window_->workbench().active_workspace != id ||
        window_->workbench().page != workbench::Page::Tabs)
        window_->activate_workspace(id);
    clear_filter();
    open_rename_editor(RenameTarget::Workspace, id, std::move(name));
}

// Refuses to open without a main window, while the window is quitting, or while a modal holds the
// slot. The two other menus apply the same quitting and modal tests.
void TabStripHost::open_new_tab_menu(gui::Point<> at) {
    gui::Window* window = window_->main_window();
    if (!window || window_->quitting() || !modal_->slot().is<modal::None>())
        return;
    // The panes have a menu of their own, which is closed first so that the two are not open
    // together.
    panes_->close_menu();
    WindowLink link = window_->link();
    namespace wt = workbench::texts;
    using Kind = pane_group::NewPaneKind;
    // One row of the fixed part of the menu. The order of the table is the order on screen, and
    // `key` is the keystroke that picks the row: "2" opens a terminal, for example.
    struct Choice {
        const char* label;
        const char* icon;
        const char* key;
        Kind kind;
    };
    static constexpr Choice kChoices[] = {
        {wt::kNewChat, "icons/chat-3-fill.svg", "1", Kind::Chat},
        {wt::kNewTerminal, "icons/terminal-box-fill.svg", "2", Kind::Terminal},
        {wt::kNewBrowser, "icons/world-2-fill.svg", "3", Kind::Browser},
        {wt::kNewFile, "icons/file-fill.svg", "4", Kind::File},
    };
    std::vector<popup::MenuEntry> entries;
    for (const auto& c : kChoices) {
        // The entry holds the window weakly: a menu that outlives it does nothing.
        entries.push_back(popup::menu_keystroke(
            popup::MenuEntry(c.label, c.icon,
                             [this, link, kind = c.kind](gui::Window&, gui::App& a) {
                                 (void)link.update(a, [&] { opener_->new_tab(kind); });
                             }),
            c.key));
    }
    // A new chat tab that shows the simulator picker in place of its composer.
    entries.push_back(popup::MenuEntry(
        wt::kNewSimulator, "icons/cellphone-fill.svg",
        [this, link](gui::Window& window, gui::App& a) {
            (void)link.update(a, [&] {
                // new_tab() hands nothing back to use here, so the new tab is looked up as the
                // workbench's active tab. Each lookup after that may come up empty, and then the
                // user is left with a plain chat tab and no picker.
                opener_->new_tab(Kind::Chat);
                workbench::Workbench& bench = window_->workbench();
                if (workbench::Tab* t = bench.tab(bench.active_tab); t && t->pane_group) {
                    // The chat's view is made now, so the picker has a chat to go
                    // into.
                    t->pane_group->attach_contents(window, a);
                    if (pane_group::PaneItem* item =
                            t->pane_group->item(t->pane_group->active_pane()))
                        if (pane_group::ChatContent* chat = item->chat())
                            chat->open_simulator_picker(window);
                }
            });
        }));
    show_menu(at, std::move(entries));
}

// Builds the popup from a flat list in which an entry with an empty label stands for a separator.
// `head`, when given, fills the top of the menu first and is set off by a separator of its own. It
// runs before this method returns, while the menu is being made.
void TabStripHost::show_menu(gui::Point<> at, std::vector<popup::MenuEntry> entries,
                             std::function<void(components::menu::PopupMenu&, gui::App&)> head) {
    gui::Window* window = window_->main_window();
    if (!window)
        return;
    // Any menu opened here starts out belonging to no workspace. A caller that wants its workspace
    // marked must therefore set the field after this call, as open_workspace_menu() does.
    chrome_->state().menu_workspace.reset();
    auto menu = window_->app().new_entity<components::menu::PopupMenu>(
        [&](gui::Context<components::menu::PopupMenu>& mcx) {
            components::menu::PopupMenu m(mcx);
            if (head) {
                head(m, mcx);
                m.separator();
            }
            for (const auto& e : entries) {
                if (e.label.empty())
                    m.push(components::menu::Separator{});
                else
                    m.push(popup::popup_menu_entry(e));
            }
            return m;
        });
    // The rows are built by now, so the separators can go, and the host receives just the entries
    // that can be chosen. For a list of pin, rename, separator, move and close, the menu shows
    // five rows and the host gets four entries. Erasing earlier would lose the lines from the
    // menu.
    std::erase_if(entries, [](const popup::MenuEntry& e) { return e.label.empty(); });
    chrome_->popups(window_->app())
        .update(window_->app(), [&](popup::PopupHost& host, gui::Context<popup::PopupHost>& hcx) {
            host.open(menu, {popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, at}, *window,
                      hcx);
            host.set_entries(std::move(entries));
        });
}

// Makes a menu entry whose click sends `event` to handle(). The event is copied into the callback,
// so the ids in it are those from when the menu opened; the branches that receive them have to
// cope with a tab or workspace that has gone since.
popup::MenuEntry TabStripHost::event_entry(const char* label, const char* icon,
                                           tab_strip::TabStripEvent event) {
    return popup::MenuEntry(label, icon,
                            [this, link = window_->link(), event](gui::Window&, gui::App& a) {
                                (void)link.update(a, [&] { handle(event); });
                            });
}

namespace {

// The path of the document a pane shows when it is a web page.
std::optional<app_state::Path> html_document_path(const pane_group::PaneItem& item) {
    if (item.kind() != app_state::PaneKind::Document)
        return std::nullopt;
    // The state is held in a local because `path` is a reference into it. The kind test above is
    // what makes the std::get valid, as it would throw for a state of another type. The result is
    // a copy, so it does not depend on the local.
    auto state = item.saved_state();
    const auto& path = std::get<app_state::DocumentState>(state).path;
    if (!path || !pane_group::is_html_path(*path))
        return std::nullopt;
    return *path;
}

// The empty label is the whole meaning of this entry: show_menu() draws it as a line and drops it
// from the host's list, so its empty callback is just there to fill the argument.
popup::MenuEntry separator() {
    return popup::MenuEntry("", "", [](gui::Window&, gui::App&) {});
}

}  // namespace

// Assembles the menu from three groups: the tab's own commands, whatever its active pane
// contributes, and, after a separator, moving away and closing. The pin entry is chosen by the
// current state and carries the opposite value, so a pinned tab offers Unpin with `false`.
void TabStripHost::open_tab_menu(gui::Point<> at, uint32_t id) {
    const workbench::Tab* t = window_->workbench().tab(id);
    if (!t || window_->quitting() || !modal_->slot().is<modal::None>())
        return;
    panes_->close_menu();
    namespace tt = tab_strip::texts;
    WindowLink link = window_->link();
    std::vector<popup::MenuEntry> entries;
    entries.push_back(
        t->pinned ? event_entry(tt::kUnpinTab, "icons/pin-fill.svg", ev::SetPinned{id, false})
                  : event_entry(tt::kPinTab, "icons/pin-line.svg", ev::SetPinned{id, true}));
    entries.push_back(popup::menu_keystroke(
        event_entry(tt::kRenameTab, "icons/pencil-fill.svg", ev::RenameTab{id}), "r"));
    // What the tab's active pane offers, run on that pane after the click.
    if (const auto* g = t->pane_group.get(); g && g->item(g->active_pane())) {
        // The pane is remembered by id and not by pointer. The click comes later, when the item
        // may no longer exist, and run_action() then looks it up from the tab and pane ids.
        uint32_t pane = g->active_pane();
        const auto* item = g->item(pane);
        auto pane_entry = [&](const char* label, pane_group::PaneAction action) {
            return popup::MenuEntry(label, "icons/copy-2-fill.svg",
                                    [this, link, id, pane, action](gui::Window&, gui::App& a) {
                                        (void)link.update(
                                            a, [&] { panes_->run_action(id, pane, action, 0); });
                                    });
        };
        // Not each kind of pane has entries for the tab menu, so the record's function is tested
        // before it is called. Entries the pane reports as disabled are still listed, so the menu
        // keeps its shape.
        if (const auto& tab_menu =
                pane_group::pane_kind_record(window_->app(), item->kind()).tab_menu)
            for (const pane_group::PaneTabEntry& e : tab_menu(*item))
                entries.push_back(pane_entry(e.label, e.action).disabled_entry(e.disabled));
        if (auto page = html_document_path(*item)) {
            entries.push_back(popup::MenuEntry(
                tt::kOpenInBrowser, "icons/world-2-fill.svg",
                [this, link, id, path = std::move(*page)](gui::Window& w, gui::App& a) {
                    (void)link.update(a, [&] {
                        window_->activate_tab(id);
                        // The action starts from the window's own view, not from the menu, which
                        // may still hold the keys outside the window's tree: so it reaches the
                        // window.
                        window_->focus_own_view(w);
                    });
                    // Placed after the update so that the tab is already active and the window's
                    // view focused when the browser is asked to open the file. The path was moved
                    // into the callback when the menu was built, so a later change of the pane's
                    // document does not affect it.
                    common::open_file_in_browser(w, path);
                }));
        }
    }
    entries.push_back(separator());
    entries.push_back(
        event_entry(tt::kMoveToInactive, "icons/time-fill.svg", ev::MoveToInactive{id}));
    entries.push_back(event_entry(tt::kCloseTab, "icons/close-line.svg",
                                  ev::Close{workbench::CloseKind::Tab, id}));
    show_menu(at, std::move(entries));
}

// Lists the workspace's commands under an appearance submenu, which `head` adds above them. The
// entries themselves are plain events, while the submenu is built by hand because it draws a
// custom chooser.
void TabStripHost::open_workspace_menu(gui::Point<> at, uint32_t id) {
    if (!window_->workbench().workspace(id) || window_->quitting() ||
        !modal_->slot().is<modal::None>())
        return;
    panes_->close_menu();
    namespace tt = tab_strip::texts;
    WindowLink link = window_->link();
    std::vector<popup::MenuEntry> entries;
    entries.push_back(popup::menu_keystroke(
        event_entry(tt::kRenameWorkspace, "icons/pencil-fill.svg", ev::RenameWorkspace{id}), "r"));
    entries.push_back(popup::menu_keystroke(
        event_entry(tt::kChangeFolder, "icons/folder-fill.svg", ev::EditWorkspace{id}), "f"));
    entries.push_back(popup::menu_keystroke(
        event_entry(tt::kCloseWorkspace, "icons/close-line.svg", ev::CloseWorkspace{id}), "w"));
    // The appearance chooser, seeded with how the workspace looks now; each choice applies at
    // once and the menu stays open.
    const workbench::Workspace& ws = *window_->workbench().workspace(id);
    // Shared ownership lets the chooser outlive this call and gives the row's builder the same
    // selection each time it runs. A value captured by copy would go back to the look the
    // workspace had when the menu opened.
    auto selection = std::make_shared<workbench::AppearanceSelection>(
        workbench::AppearanceSelection{ws.icon, ws.color});
    auto head = [this, link, id, selection](components::menu::PopupMenu& m, gui::App& a) {
        auto magnifier = workbench::chooser_magnifier(a.now());
        auto chooser = a.new_entity<components::menu::PopupMenu>(
            [&](gui::Context<components::menu::PopupMenu>& scx) {
                components::menu::PopupMenu sub(scx);
                // The row is a function that makes the chooser, not a finished element. A choice
                // is sent to handle() as SetWorkspaceAppearance, which stores and saves it, so
                // nothing has to be collected when the menu closes.
                sub.push(components::menu::Custom{
                    [this, link, id, selection, magnifier](gui::Window& w, gui::App&) {
                        return workbench::workspace_icon_chooser(
                            selection, magnifier,
                            [this, link, id](const workbench::AppearanceSelection& s, gui::Window&,
                                             gui::App& app) {
                                (void)link.update(app, [&] {
                                    handle(ev::SetWorkspaceAppearance{id, s.icon, s.color});
                                });
                            },
                            w);
                    }});
                return sub;
            });
        m.submenu(workbench::texts::kIconAndColor,
                  components::icon_base().path("icons/palette-fill.svg"), chooser, a);
    };
    show_menu(at, std::move(entries), std::move(head));
    // Must follow show_menu(), which clears this field. render() reads it together with the
    // popup's state and clears it once no popup is open.
    chrome_->state().menu_workspace = id;
}

// Picks the branch at compile time from the event's type. The chain has no final else, so a new
// event type without a branch compiles and does nothing. A `return` inside a branch leaves just
// the visitor, which ends the handling of that one event.
void TabStripHost::handle(const tab_strip::TabStripEvent& event) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::ShowPage>) {
                chrome_->finish_rename(tab_strip::RenameEnd::Commit);
                if (e.settings)
                    window_->workbench().show_page(workbench::Page::Settings);
                else
                    window_->workbench().show_page(workbench::Page::Home);
                // The page replaces whatever overlay showed and takes the keys.
                window_->refresh_after_settings();
                clear_filter();
            } else if constexpr (std::is_same_v<E, ev::ShowChatHistory>) {
                if (gui::Window* window = window_->main_window())
                    modal_->toggle_chat_history(*window);
            } else if constexpr (std::is_same_v<E, ev::ShowNewTabMenu>) {
                open_new_tab_menu(e.position);
            } else if constexpr (std::is_same_v<E, ev::ActivateTab>) {
                window_->activate_tab(e.tab);
            } else if constexpr (std::is_same_v<E, ev::Close>) {
                switch (e.kind) {
                    case workbench::CloseKind::Tab:
                        // With the tab bar this only hides the tab from the bar.
                        saves_->close_tab_command(e.id);
                        break;
                    case workbench::CloseKind::Workspace:
                        // Sent round as its own event, so closing a workspace takes the same route
                        // through request_close() from either event.
                        handle(ev::CloseWorkspace{e.id});
                        break;
                    case workbench::CloseKind::Pane:
                    case workbench::CloseKind::Window:
                        break;  // the strip shows neither panes nor the window's close
                }
            } else if constexpr (std::is_same_v<E, ev::MoveToInactive>) {
                // A successful move may have left another tab active, so the window is told to
                // activate whichever tab the workbench now names. A refused move changes nothing.
                if (window_->workbench().move_to_inactive(e.tab))
                    window_->activate_tab(window_->workbench().active_tab);
            } else if constexpr (std::is_same_v<E, ev::SetPinned>) {
                // The menu or drag that sent this may be older than the tab, and the lookup
                // further down is dereferenced without a test, so a missing tab has to leave here.
                if (!window_->workbench().tab(e.tab))
                    return;
                window_->workbench().set_tab_pinned(e.tab, e.pinned);
                window_->workbench().mark_used(e.tab);
                // Both pinning and unpinning count as a decision to keep the tab: it is marked as
                // used and stops being a preview.
                window_->workbench().tab(e.tab)->preview = false;
                if (vertical_tabs_shown(window_->app()))
                    chrome_->reveal(e.tab);
                window_->save_session();
            } else if constexpr (std::is_same_v<E, ev::KeepTab>) {
                if (wake_tab(window_->workbench(), e.tab))
                    window_->save_session();
            } else if constexpr (std::is_same_v<E, ev::RenameTab>) {
                rename_tab(e.tab);
            } else if constexpr (std::is_same_v<E, ev::CommitRename>) {
                // An empty optional means there is no new name to store. The session is still
                // saved and the keyboard still returned, so those steps stay outside this test.
                if (e.name) {
                    if (e.target == RenameTarget::Tab)
                        window_->workbench().rename_tab(e.id, *e.name);
                    else
                        window_->workbench().rename_workspace(e.id, *e.name);
                }
                window_->save_session();
                if (e.refocus)
                    window_->keys_next().pane = true;
            } else if constexpr (std::is_same_v<E, ev::MoveTab>) {
                // A nonzero group names the pane group the drag began with. If the tab has gone or
                // now holds another group, the drop is ignored; zero skips the check.
                if (e.group != 0) {
                    const workbench::Tab* dragged = window_->workbench().tab(e.tab);
                    if (!dragged || !dragged->pane_group || dragged->pane_group->uid() != e.group)
                        return;
                }
                // Noted before the move so the result can be compared afterwards. Say tab 5 is
                // active and is dropped on the inactive section: it is still active after the
                // move, so the previous tab, say 3, takes over, and 3 differs from 5, so it is
                // activated in the window. Dropping tab 7 while 5 stays active takes neither
                // branch and leaves the keyboard alone.
                uint32_t before = window_->workbench().active_tab;
                // Inactive is the starting value and also the answer for that mode, which is why
                // the tests below name just the other two.
                workbench::TabDestination to = workbench::destination::Inactive{};
                if (e.mode == tab_strip::MoveMode::BesideTab)
                    to = workbench::destination::BesideTab{e.target, e.after};
                else if (e.mode == tab_strip::MoveMode::IntoWorkspace)
                    to = workbench::destination::Workspace{e.target};
                if (!window_->workbench().move_tab(e.tab, to))
                    return;
                if (e.mode == tab_strip::MoveMode::Inactive &&
                    window_->workbench().active_tab == e.tab)
                    window_->workbench().activate_previous_tab(e.tab);
                if (window_->workbench().active_tab != before)
                    window_->activate_tab(window_->workbench().active_tab);
                else if (window_->workbench().active_tab == e.tab)
                    window_->keys_next().pane = true;
                if (window_->workbench().tab(e.tab) && vertical_tabs_shown(window_->app()))
                    chrome_->reveal(e.tab);
                window_->save_session();
            } else if constexpr (std::is_same_v<E, ev::DeleteTab>) {
                // A live tab is asked to close (a busy one asks first); its closed entries go
                // either way.
                if (window_->workbench().tab(e.id))
                    saves_->close_tab(e.id);
                // The count before and after shows whether an entry was erased, so the session is
                // not written when the id had no closed chats. It is taken after close_tab(), so
                // entries that call may add or remove do not count as a change made here.
                auto before = window_->workbench().closed_chats.size();
                std::erase_if(window_->workbench().closed_chats,
                              [&](const workbench::ClosedChat& c) { return c.tab == e.id; });
                if (window_->workbench().closed_chats.size() != before)
                    window_->save_session();
            } else if constexpr (std::is_same_v<E, ev::ReopenClosed>) {
                // The tab to activate is the one restore_closed_chat() returns, which need not be
                // assumed equal to the id asked for. When nothing is restored, the active tab
                // stays as it is.
                if (auto id = window_->workbench().restore_closed_chat(e.id))
                    window_->activate_tab(*id);
            } else if constexpr (std::is_same_v<E, ev::ReviveTab>) {
                uint32_t id = e.id;
                // A live tab is used directly, and a closed one is restored first and goes on
                // under the id it is given. If neither works, the event ends without touching the
                // active tab.
                if (!window_->workbench().tab(id)) {
                    auto back = window_->workbench().restore_closed_chat(id);
                    if (!back)
                        return;
                    id = *back;
                }
                window_->workbench().mark_used(id);
                window_->activate_tab(id);
            } else if constexpr (std::is_same_v<E, ev::NewTabInWorkspace>) {
                // The menu's entries name a kind of pane and no workspace, so the wanted workspace
                // has to be active before the menu opens.
                if (window_->workbench().active_workspace != e.workspace ||
                    window_->workbench().page != workbench::Page::Tabs)
                    window_->activate_workspace(e.workspace);
                open_new_tab_menu(e.position);
            } else if constexpr (std::is_same_v<E, ev::NewWorkspace>) {
                dialogs_->open();
            } else if constexpr (std::is_same_v<E, ev::SelectWorkspace>) {
                chrome_->finish_rename(tab_strip::RenameEnd::Commit);
                clear_filter();
                window_->activate_workspace(e.workspace);
            } else if constexpr (std::is_same_v<E, ev::MoveWorkspace>) {
                if (window_->workbench().move_workspace(e.workspace, e.before))
                    window_->save_session();
            } else if constexpr (std::is_same_v<E, ev::RenameWorkspace>) {
                rename_workspace(e.workspace);
            } else if constexpr (std::is_same_v<E, ev::CloseWorkspace>) {
                // Always asked first; its unsaved documents are saved before it goes.
                saves_->request_close(
                    {workbench::CloseKind::Workspace, workbench::kClosePane, e.workspace, 0});
            } else if constexpr (std::is_same_v<E, ev::SubmitFilter>) {
                // Runs the current filter over the workbench and acts on the first hit, as if that
                // row had been picked. With no hits the filter text stays, so the user can go on
                // editing it.
                auto entries = tab_strip::filtered_tabs(
                    window_->workbench(), chrome_->filter(window_->app()),
                    std::chrono::system_clock::now(), tab_strip::local_zone());
                if (entries.empty())
                    return;
                const tab_strip::TabListEntry first = entries.front();
                std::optional<uint32_t> pane;
                // The matching pane is worked out while the filter still has its text, since
                // clear_filter() below removes what it is matched against. The same order explains
                // why the first entry is copied out before clearing.
                if (const workbench::Tab* t = window_->workbench().tab(first.id);
                    t && t->pane_group)
                    pane =
                        tab_strip::matching_pane(*t->pane_group, chrome_->filter(window_->app()));
                clear_filter();
                // A hit may be a closed chat, or have no live tab under its id. Both are reopened
                // and end here, which also guarantees that the tab lookups below find something.
                if (first.closed_chat || !window_->workbench().tab(first.id)) {
                    handle(ev::ReopenClosed{first.id});
                    return;
                }
                // The pane is chosen before the tab is activated, so the tab comes up with the
                // matching pane already in front. `pane` has a value only if the tab had a pane
                // group above.
                if (pane)
                    window_->workbench().tab(first.id)->pane_group->activate_pane(*pane);
                window_->activate_tab(first.id);
            } else if constexpr (std::is_same_v<E, ev::TabMenu>) {
                open_tab_menu(e.position, e.tab);
            } else if constexpr (std::is_same_v<E, ev::WorkspaceMenu>) {
                open_workspace_menu(e.position, e.workspace);
            } else if constexpr (std::is_same_v<E, ev::EditWorkspace>) {
                dialogs_->open(e.workspace);
            } else if constexpr (std::is_same_v<E, ev::SetWorkspaceAppearance>) {
                // An icon position past the table changes nothing.
                if (window_->workbench().workspace(e.workspace)) {
                    window_->workbench().set_workspace_appearance(e.workspace, e.icon, e.color);
                    window_->save_session();
                }
            } else if constexpr (std::is_same_v<E, ev::Refresh>) {
                // Escape in the tab filter: the filter is cleared, and the keyboard goes back to
                // the active pane.
                window_->refresh_after_settings();
                // The window's own focus first; the active pane takes it when it takes keys.
                window_->keys_next().window = true;
                window_->keys_next().pane = true;
            }
        },
        event);
}

// Gathers what the strip needs for one frame into a context and hands it over. The strip gets no
// reference to this host; it acts through the callbacks set here, and all changes to the workbench
// it asks for come back through `emit`.
gui::AnyElement TabStripHost::render(const Frame& frame, gui::Window& window, gui::EntityId view,
                                     std::function<void()> open_shortcuts) {
    // A workspace's tile stays magnified only while its menu is the one open.
    if (chrome_->state().menu_workspace && !chrome_->popup_open(window_->app()))
        chrome_->state().menu_workspace.reset();
    tab_strip::SidebarContext ctx;
    ctx.open_shortcuts = std::move(open_shortcuts);
    ctx.left = frame.sidebar_x;
    ctx.width = frame.sidebar_width;
    ctx.with_tabs = frame.with_tabs;
    ctx.bar = frame.bar;
    ctx.bar_area = {{frame.bar_rect.x, frame.bar_rect.y},
                    {frame.bar_rect.width, frame.bar_rect.height}};
    ctx.sidebars_swapped = frame.sidebar_on_right;
    // The tour's callouts stand back while anything is shown over the window.
    const bool covered = !modal_->slot().is<modal::None>() || chrome_->popup_open(window_->app());
    // Tour::kOver stands in for the real step while a modal or popup is up. The tour's own step is
    // not changed, so its callout returns once the cover is gone.
    ctx.tour_step = covered ? Tour::kOver : tour_->step();
    ctx.context_menu_open = chrome_->popup_open(window_->app());
    const auto* active = window_->workbench().tab(window_->workbench().active_tab);
    // A lone video covers the whole content area, the file sidebar's place included.
    ctx.file_tree_toggle_enabled =
        active && active->pane_group && !active->pane_group->active_video_document();
    gui::Window* win = &window;
    ctx.toggle_vertical_tabs = [win] { win->dispatch_action(ToggleVerticalTabs{}); };
    ctx.toggle_file_tree = [](gui::Window& w) { w.dispatch_action(ToggleSidebar{}); };
    ctx.now = std::chrono::system_clock::now();
    ctx.zone = tab_strip::local_zone();
    gui::App* app = &window_->app();
    WindowLink link = window_->link();
    ctx.view = view;
    // Events run after the click, never inside it.
    ctx.emit = [this, link, app](tab_strip::TabStripEvent e) {
        link.defer(*app, [this, e = std::move(e)] { handle(e); });
    };
    // Gives null when the link does not run the reader, so callers have to test the result. The
    // pointer is borrowed and const: changes go through `emit` instead.
    ctx.read_workbench = [this, link](const gui::App& a) -> const workbench::Workbench* {
        const workbench::Workbench* bench = nullptr;
        (void)link.read(a, [&] { bench = &std::as_const(*window_).workbench(); });
        return bench;
    };
    ctx.update = [this, link, app](std::function<void(tab_strip::TabStripState&)> f) {
        (void)link.update(*app, [&] { f(chrome_->state()); });
    };
    // The meter's callback is left unset when the setting hides it. With no settings registered
    // the defaults decide.
    if (!settings::config_or_defaults(window_->app()).hide_model_usage_limits)
        ctx.usage_meter = [app] { return rate_limits::usage_meter_view(*app); };
    // Has to come before the call below, which moves the context away.
    alerts_->follow_bell(ctx.alerts);
    return tab_strip::render_sidebar(window_->workbench(), chrome_->state(), std::move(ctx),
                                     window);
}

gui::AnyElement TabStripHost::render_divider(const Frame& frame) const {
    return gui::div()
        .id("sidebar-divider")
        .absolute()
        .left(gui::px(frame.divider_x))
        .top(gui::px(0))
        .w(gui::px(1))
        .h_full()
        .bg(gui::rgb(role::divider));
}

// Returns an empty element unless the vertical list is shown without the bar. Otherwise it returns
// just the handle, or, during a drag, the handle together with a layer that covers the window.
// Which of the two is decided by the chrome's stored grab, so the drag carries over from one frame
// to the next.
gui::AnyElement TabStripHost::render_resize(const Frame& frame) {
    if (!frame.with_tabs || frame.bar)
        return gui::div();
    gui::App* app = &window_->app();
    WindowLink link = window_->link();
    auto update = [link, app](const std::function<void()>& f) { (void)link.update(*app, f); };
    float width = frame.width;
    float scale = frame.scale;
    bool right = frame.sidebar_on_right;
    // The sidebar's inner edge along the content; the handle's hit area straddles it.
    gui::Bounds<> edge{{frame.divider_x, frame.content.y}, {1, frame.content.height}};
    const bool dragging = chrome_->divider_grab().has_value();
    auto handle = ui::resize_handle("tab-sidebar-divider", edge, true, dragging)
                      .on_mouse_down(gui::MouseButton::Left, [this, update, x = frame.divider_x](
                                                                 const gui::MouseDownEvent& e,
                                                                 gui::Window& win, gui::App&) {
                          // Stores how far from the divider the press landed. With the divider at
                          // 240 and a press at 243 the grab is 3, and later moves can subtract it
                          // so that the divider does not jump to the pointer.
                          update([&] { chrome_->begin_divider_drag(e.position.x - x); });
                          // Resizing the sidebar leaves the keys where they were.
                          win.prevent_default();
                      });
    if (!dragging)
        return handle;
    // While it is dragged a layer over the window follows the pointer and writes the width
    // setting.
    auto end = [this, update] { update([&] { chrome_->end_divider_drag(); }); };
    return gui::div()
        .absolute()
        .inset(gui::px(0))
        .child(std::move(handle))
        .child(ui::active_resize_handle(edge, true)
                   .id("sidebar-resize-layer")
                   .on_mouse_move([this, update, end, width, scale, right](
                                      const gui::MouseMoveEvent& e, gui::Window&, gui::App& app) {
                       // A move with no button down means the release was not seen by this layer.
                       // Ending the drag here keeps the divider from following a pointer that is
                       // no longer pressing.
                       if (!e.has_pressed_button) {
                           end();
                           return;
                       }
                       // Read afresh on each move, since the drag may have ended after this layer
                       // was built. It also stays empty when the link no longer runs the update,
                       // and then no width is written.
                       std::optional<float> grab;
                       update([&] { grab = chrome_->divider_grab(); });
                       if (!grab || !app.has_global<settings::Settings>())
                           return;
                       // A sidebar on the right grows as the pointer moves left.
                       float next = right
                                        ? dragged_sidebar_width(width - 1 - e.position.x, -*grab,
                                                                width, scale)
                                        : dragged_sidebar_width(e.position.x, *grab, width, scale);
                       app.update_global<settings::Settings>([&](settings::Settings& s, gui::App&) {
                           s.update([&](settings::Config& c) { c.tab_sidebar_width = next; });
                       });
                       update([] {});
                   })
                   .on_mouse_up(gui::MouseButton::Left, [end](const gui::MouseUpEvent&,
                                                              gui::Window&, gui::App&) { end(); }));
}

}  // namespace zephrin::app
