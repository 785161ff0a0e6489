// The top of a sidebar tree: the header bar (the folder's name, which opens a folder
// search, collapse all, and the Files, Git and Settings tab buttons) and the filter row.

#include "common/visible_name.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/menu/popup_menu.h"
#include "components/popup/menu_entry.h"
#include "components/popup/popup_host.h"
#include "components/theme/roles.h"
#include "file_tree/file_tree.h"
#include "file_tree/texts.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "path_search/view.h"
#include "settings/settings_global.h"

namespace zephrin::file_tree {
namespace {

using gui::px;
using gui::rems;

// Builds one square icon button for the header and leaves the click to the caller, which chains
// its own on_click onto the returned Div. The active flag decides two things together: the resting
// fill and the icon colour. So a lit tab differs in both, while hovering replaces the background
// whether the button is active or not.
gui::Div header_icon_button(const char* id, const char* icon, bool active) {
    return gui::div()
        .id(id)
        .size(rems(1.5f))
        .flex_none()
        .flex()
        .items_center()
        .justify_center()
        .rounded(gui::abs_rems(0.375f))
        .cursor_pointer()
        .bg(active ? gui::rgba(role::selected_fill) : gui::rgba(role::no_fill))
        .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
        .child(gui::svg()
                   .path(icon)
                   .size(rems(0.875f))
                   .color(gui::rgb(active ? role::bright_text : role::muted_text)));
}

// Whether the keys are in the folder search: in its query, or in its list of folders.
bool search_has_keys(const gui::Entity<path_search::view::PathSearch>& search, gui::Window& window,
                     gui::App& app) {
    // The query input is optional, so it is tested before it is dereferenced. With no input, the
    // answer rests on the list alone.
    const auto& view = app.read(search);
    if (view.query_input() && app.read(*view.query_input()).is_focused(window))
        return true;
    // Here focus anywhere inside the list counts, not just on the list's own handle, so a focused
    // child of the list still means that the search has the keys.
    return window.contains_focused(app.read(view.list()).focus_handle);
}

}  // namespace

// Picks the start folder and leaves the rest to open_folder_search. With a root of /home/u and
// /home/u/docs selected, a folder chooser starts at /home/u/docs, while a tree in another mode
// starts at /home/u.
void FileTree::open_path_prompt(gui::Window& window, gui::Context<FileTree>& cx) {
    // The save dialog's chooser searches from the folder picked in it; other trees from their
    // root. A tree whose folder failed to load searches from "/", so its "Open folder" button
    // still leads somewhere.
    Path start = state_.source() ? state_.source()->root() : Path("/");
    // Runs after the root was taken as the default, so a chooser with nothing selected still
    // starts at the root, or at "/" when there is no source.
    if (mode_ == TreeMode::FolderChooser && state_.selection)
        start = *state_.selection;
    open_folder_search(start, window, cx);
}

// Creates the search, listens to its two events, stores it and moves the focus into it. From then
// on render_header draws it in place of the bar, until close_path_prompt resets the same members.
// Calling this while a search is open replaces that search.
void FileTree::open_folder_search(const Path& start, gui::Window& window,
                                  gui::Context<FileTree>& cx) {
    using Search = path_search::view::PathSearch;
    auto search = Search::create_folder_search(start, window, cx.app());
    // The list holds the handlers of the current search alone. Without clearing it, those of a
    // search being replaced would pile up beside the new ones.
    prompt_subscriptions_.clear();
    prompt_subscriptions_.push_back(cx.template subscribe<Search::FolderChosen>(
        search, [](FileTree& t, const auto&, const Search::FolderChosen& chosen,
                   gui::Context<FileTree>& c) {
            // The event can come without a folder; then nothing is navigated to. This handler does
            // not close the prompt either way.
            if (chosen.folder)
                t.navigate_to(chosen.folder->string(), c);
        }));
    // The window is captured by its id, not by reference, because the deferred close runs after
    // this handler has returned.
    prompt_subscriptions_.push_back(cx.template subscribe<Search::Dismissed>(
        search, [window_id = window.id()](FileTree& t, const auto&, const Search::Dismissed&,
                                          gui::Context<FileTree>& c) {
            // Not while the search reports its event: closing drops it.
            c.defer([window_id](FileTree& tree, gui::Context<FileTree>& dc) {
                // The window may be gone by the time the deferred call runs. The lookup then gives
                // null and the close is skipped.
                if (gui::Window* w = gui::find_window(dc.app(), window_id))
                    tree.close_path_prompt(*w, dc);
            });
            (void)t;
        }));
    path_prompt_ = search;
    prompt_window_ = window.id();
    // An error left by an earlier attempt must not show beside a search that has just been opened.
    path_prompt_error_.reset();
    // The keys move once path_prompt_ holds the search, since close_path_prompt looks there to
    // decide whether they must come back to the tree.
    search.update(cx.app(),
                  [&](Search& s, gui::Context<Search>& scx) { s.focus(window, scx.app()); });
    cx.notify();
}

// Undoes what open_folder_search set up. Calling it with no prompt open does no harm: had_keys is
// then false, the resets find nothing to drop and the focus stays where it is.
void FileTree::close_path_prompt(gui::Window& window, gui::Context<FileTree>& cx) {
    // The search closes itself when it loses the keys: a click into another pane has put them
    // there already, and they stay. Only keys still in the search go back to the tree.
    const bool had_keys = path_prompt_ && search_has_keys(*path_prompt_, window, cx.app());
    // The resets come after had_keys is worked out, because that check reads the search which is
    // dropped here.
    navigate_task_.reset();
    path_prompt_error_.reset();
    path_prompt_.reset();
    prompt_subscriptions_.clear();
    prompt_window_.reset();
    if (had_keys)
        window.focus(focus_);
    cx.notify();
}

// Draws one of two things: the open folder search, or the bar made of the folder button, the
// collapse button and the tab group. The elements are built by chaining, so a builder that is
// extended later is moved and assigned back to itself.
gui::AnyElement FileTree::render_header(gui::Window& window, gui::Context<FileTree>& cx) {
    // The click and drop handlers reach the tree through this weak handle instead of `this`, as
    // they run after this method has returned and must not keep the tree alive. The result of each
    // update is discarded, so an event that comes after the tree is gone has no effect.
    auto weak = cx.weak_entity();
    auto bar = gui::div()
                   .flex_row()
                   .flex_none()
                   .h(rems(2.375f))
                   .items_center()
                   .gap(rems(0.125f))
                   .pl(rems(0.5f))
                   .pr(rems(0.375f));
    // Returning here leaves the bar begun above unused: while the search is open there are no tab
    // buttons, no collapse button and no drop target for the root.
    if (path_prompt_) {
        // The folder search takes the header's place, growing down over the rows as it lists.
        return gui::AnyElement(gui::div()
                                   .id("tree-folder-search")
                                   .flex_none()
                                   .min_w(px(0))
                                   .p_y(rems(0.25f))
                                   .text_color(gui::rgb(role::bright_text))
                                   .child(gui::view(*path_prompt_)));
    }
    // Without a source the name is empty, but the button is still drawn and can be clicked;
    // open_path_prompt then starts from "/".
    const std::string name =
        state_.source() ? common::visible_name(display_name(state_.source()->root())) : "";
    // The button takes the width that the other buttons leave. The zero minimum width, here and on
    // the name inside, lets a long name shrink and be truncated; a flex item otherwise refuses to
    // become narrower than its content and would push the tabs out.
    auto folder = gui::div()
                      .id("change-directory")
                      .flex_1()
                      .min_w(px(0))
                      .h(rems(1.625f))
                      .flex_row()
                      .items_center()
                      .gap(rems(0.3125f))
                      .p_x(rems(0.375f))
                      .rounded(gui::abs_rems(0.375f))
                      .text_color(gui::rgb(role::bright_text))
                      .cursor_pointer()
                      .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
                      .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                          (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                              t.open_path_prompt(w, c);
                          });
                      })
                      .child(gui::div().min_w(px(0)).truncate().whitespace_nowrap().child(name))
                      .child(gui::svg()
                                 .path("icons/down-fill.svg")
                                 .size(rems(0.6875f))
                                 .color(gui::rgb(role::muted_text)));
    // The folder button accepts drops just when there is a root to drop into.
    if (state_.source()) {
        // The root and the tree's id are copied because can_drop has no access to the tree when it
        // runs. They are the values from this render, so a change of root needs a new render to
        // reach the handlers.
        const Path root = state_.source()->root();
        const uint64_t tree = id_;
        folder = std::move(folder)
                     .can_drop([tree, root](const gui::ActiveDrag& d, gui::Window&, gui::App&) {
                         const auto* e = d.payload_as<DraggedEntry>();
                         // A payload of another type gives null and is refused. For an entry of
                         // this tree, can_drop_into still has its say: dragging /r/a onto the
                         // header of /r is refused, as /r is already its parent.
                         return e && can_drop_into(*e, tree, root);
                     })
                     .drag_over<DraggedEntry>(
                         [](gui::Style& s) { s.background = gui::rgba(role::drop_target_fill); })
                     .on_drop<DraggedEntry>(
                         [weak, root](const DraggedEntry& e, gui::Window& w, gui::App& a) {
                             (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                                 t.drop_entry(e, root, w, c);
                             });
                         });
    }
    bar = std::move(bar).child(std::move(folder));
    // An empty tab_view_ means that the Files tab is showing, the one tab with rows to collapse.
    if (!tab_view_)
        bar = std::move(bar).child(
            header_icon_button("tree-collapse-all", "icons/fold-vertical-fill.svg", false)
                .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                    (void)weak.update(
                        a, [](FileTree& t, gui::Context<FileTree>& c) { t.collapse_all(c); });
                }));
    // One optional drives the highlight: Files is lit while tab_view_ is empty and Git while it
    // holds a value, so the two are never lit together. Settings opens a menu instead of a tab and
    // is never lit.
    auto tabs =
        gui::div()
            .flex_row()
            .flex_none()
            .gap(rems(0.125f))
            .p(rems(0.125f))
            .rounded(gui::abs_rems(0.375f))
            .bg(gui::rgb(role::sunken_well))
            .child(header_icon_button("tree-files", "icons/folder-fill.svg", !tab_view_)
                       .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                           (void)weak.update(a, [](FileTree&, gui::Context<FileTree>& c) {
                               // The click just announces the wish. This handler leaves tab_view_
                               // alone, and clicking the tab that is already lit emits the event
                               // again.
                               c.emit(TabChanged{SidebarTab::Files});
                           });
                       }))
            .child(
                header_icon_button("tree-git", "icons/git-branch-fill.svg", tab_view_.has_value())
                    .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                        (void)weak.update(a, [](FileTree&, gui::Context<FileTree>& c) {
                            c.emit(TabChanged{SidebarTab::Git});
                        });
                    }))
            .child(header_icon_button("tree-settings", "icons/settings-3-fill.svg", false)
                       .on_click([weak](const gui::ClickEvent& e, gui::Window& w, gui::App& a) {
                           (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                               // Read at the click, not at render, so the check mark shows the
                               // value that choosing the entry will flip.
                               const bool on =
                                   settings::config_or_defaults(c.app()).file_tree_show_dotfiles;
                               popup::MenuEntry entry(
                                   std::string(text::kDotfiles) + (on ? "  ✓" : ""),
                                   "icons/eye-fill.svg", [](gui::Window&, gui::App& app) {
                                       (void)settings::toggle_setting(
                                           app, [](settings::Config& s) -> bool& {
                                               // Returns a reference to the field, not its value,
                                               // so that toggle_setting can change the setting in
                                               // place.
                                               return s.file_tree_show_dotfiles;
                                           });
                                   });
                               auto menu = c.app().new_entity<components::menu::PopupMenu>(
                                   [&](gui::Context<components::menu::PopupMenu>& mcx) {
                                       components::menu::PopupMenu m(mcx);
                                       m.push(popup::popup_menu_entry(entry));
                                       return m;
                                   });
                               // The popup host is made at the first click and reused for later
                               // ones.
                               if (!t.popups_)
                                   t.popups_ =
                                       c.app().new_entity<popup::PopupHost>(popup::PopupHost());
                               t.popups_->update(c.app(), [&](popup::PopupHost& host,
                                                              gui::Context<popup::PopupHost>& hcx) {
                                   // The menu is placed where the mouse button went down, which
                                   // can differ from where it was released.
                                   popup::PopupAnchor anchor{popup::AnchorKind::Anchored,
                                                             gui::AnchorCorner::TopLeft,
                                                             e.down.position};
                                   anchor.restore_focus = true;
                                   host.open(menu, anchor, w, hcx);
                                   // The host gets the same entry that the menu was built from, so
                                   // the two agree on label and action.
                                   host.set_entries({entry});
                               });
                               c.notify();
                           });
                       }));
    (void)window;
    // The tabs go in last and, as the folder button takes the spare width, end up at the right
    // edge.
    return gui::AnyElement(std::move(bar).child(std::move(tabs)));
}

// Draws the filter box and wires it to the tree: typing sets the query, plain up and down move to
// the rows, and Escape clears the text and leaves the box.
gui::AnyElement FileTree::render_filter_row(gui::Window& window, gui::Context<FileTree>& cx) {
    auto weak = cx.weak_entity();
    // Rendering happens again and again, but the input must be made once. A new one at each render
    // would lose the typed text and add another subscription.
    if (!filter_input_) {
        filter_input_ = cx.app().new_entity<components::InputState>(
            [&](gui::Context<components::InputState>& icx) {
                return components::InputState(window, icx).placeholder(text::kFilter);
            });
        // Kept in subscriptions_, not in prompt_subscriptions_: closing the folder search clears
        // the latter, and the filter would stop reacting to typing.
        subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
            *filter_input_, [](FileTree& t, const gui::Entity<components::InputState>& from,
                               const components::InputEvent& e, gui::Context<FileTree>& c) {
                // Other input events are ignored. The query is taken from the input's whole text,
                // so it does not matter which edit caused the change.
                if (e.template as<components::InputEvent::Change>())
                    t.set_query(c.app().read(from).text_string(), c);
            }));
    }
    return gui::AnyElement(
        gui::div()
            .id("sidebar-filter")
            .flex_row()
            .flex_none()
            .items_center()
            .ml(rems(0.375f))
            .mr(rems(0.375f))
            .mb(rems(0.375f))
            .p_x(rems(0.5f))
            .h(rems(1.75f))
            .gap(rems(0.4375f))
            .rounded(gui::abs_rems(0.375f))
            .bg(gui::rgb(role::sunken_well))
            .capture_key_down([weak](const gui::KeyDownEvent& e, gui::KeyPropagation& p,
                                     gui::Window& w, gui::App& a) {
                const auto& m = e.keystroke.modifiers;
                // Bare arrows alone leave the box. "down" goes on to the tree, while shift-down or
                // a letter returns here unconsumed and stays with the input.
                if ((e.keystroke.key != "up" && e.keystroke.key != "down") || m.any())
                    return;
                (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                    // The focus moves before the key is handled, so one press both leaves the box
                    // and acts on the rows, and the next arrow goes straight to the tree.
                    w.focus(t.focus_);
                    (void)t.handle_key(e.keystroke.key, false, false, w, c);
                    // Stops the key here, as this handler sees it in the capture phase; otherwise
                    // the input would act on the same arrow as well.
                    p.consume();
                });
            })
            .on_action<input::Escape>([weak](const input::Escape&, gui::Window& w, gui::App& a) {
                (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                    t.clear_filter_input(c);
                    w.focus(t.focus_);
                });
            })
            .child(gui::svg()
                       .path("icons/filter-fill.svg")
                       .size(rems(0.875f))
                       .color(gui::rgb(role::muted_text)))
            .child(
                gui::div().flex_1().min_w(px(0)).child(components::Input(*filter_input_)
                                                           .appearance(false)
                                                           .bordered(false)
                                                           .size(components::InputSize::small()))));
}

}  // namespace zephrin::file_tree
