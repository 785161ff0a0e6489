// The drawing of a file tree: the view with its header and filter row (sidebar trees), status
// lines, the rows list, each row with its guides, chevron, icon and name or inline editor, and
// the context menu.

#include <algorithm>

#include "common/actions.h"
#include "common/folders.h"
#include "common/visible_name.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/menu/popup_menu.h"
#include "components/popup/menu_entry.h"
#include "components/popup/popup_host.h"
#include "components/theme/roles.h"
#include "file_icons/file_icons.h"
#include "file_tree/file_ops.h"
#include "file_tree/file_tree.h"
#include "file_tree/rem_scope.h"
#include "file_tree/texts.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/platform/platform.h"
#include "gui/window/window.h"
#include "pane_group/pane_content.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::file_tree {
namespace {

using gui::px;
using gui::rems;

// The folder whose guide is drawn brighter: the selected expanded folder, else the selection's
// parent.
std::optional<Path> focus_folder(const FileTreeState& s) {
    // With nothing selected there is no folder to highlight, and render_row then skips its search
    // for an active guide.
    if (!s.selection)
        return std::nullopt;
    // With /p/src/main.cpp selected, or /p/src selected and open, the result is /p/src. With
    // /p/src selected but closed, it is /p.
    if (s.is_expanded(*s.selection))
        return *s.selection;
    // The parent may be the tree's root. No guide lights up then: the root's children have depth
    // 0, and the walk in render_row stops before it reaches the root.
    return s.selection->parent_path();
}

// The connector lines of a row: one vertical line per level, the last one bending into the row.
gui::AnyElement row_guides(std::vector<bool> flags, uint32_t depth, bool folder_like,
                           std::optional<uint32_t> active) {
    // The first callback has nothing to prepare; the painting happens in the second, which gets
    // the row's real bounds. The canvas fills the row absolutely, so the guides take no width and
    // no gap from the chevron, icon and name.
    return gui::AnyElement(
        gui::Canvas(
            [](gui::Bounds<>, gui::Window&, gui::App&) {},
            [flags = std::move(flags), depth, folder_like, active](gui::Bounds<> b, gui::Window& w,
                                                                   gui::App&) {
                // Quads are painted in window units, so each length is multiplied by the rem size
                // by hand. A constant such as 16 below is therefore divided by 16 first, to turn
                // it into rems.
                const float r = w.rem_size();
                const float lw = 0.09375f * r;
                const float mid = b.origin.y + b.size.height / 2;
                for (uint32_t i = 0; i < depth; ++i) {
                    const gui::Hsla color = gui::rgb(
                        active && *active == i ? role::tree_active_guide : role::tree_guide);
                    // Centres the line at 12.5 + 16 * i on a 16 unit rem: 12.5 for level 0, 28.5
                    // for level 1. That is close to the middle of the chevron of the folder one
                    // row level up, whose 16 wide box starts at 4 at depth 0.
                    const float x = b.origin.x + (12.5f + 16 * i) / 16 * r - lw / 2;
                    // A true flag means the line of that level goes on below this row. A flag list
                    // shorter than the depth counts as ended for the levels it lacks.
                    const bool continues = i < flags.size() && flags[i];
                    // The outer levels only pass through the row: a full-height line if they
                    // continue, nothing if they have ended. The bend towards the name belongs to
                    // the innermost level alone.
                    if (i + 1 < depth) {
                        if (continues)
                            w.scene().paint_quad(gui::Quad{{{x, b.origin.y}, {lw, b.size.height}},
                                                           {},
                                                           color,
                                                           {},
                                                           gui::transparent_black()});
                        continue;
                    }
                    // The row's content starts at depth * 16 + 4, and the arm stops a little
                    // before it. At depth 1 and a 16 unit rem that is 20, so the arm ends at 19.5
                    // before a chevron and at 17 before a plain icon.
                    const float end =
                        b.origin.x + (depth * 16 + 4 - (folder_like ? 0.5f : 3.0f)) / 16 * r;
                    // An entry with more below it gets a full-height line with an arm, like a T on
                    // its side.
                    if (continues) {
                        w.scene().paint_quad(gui::Quad{{{x, b.origin.y}, {lw, b.size.height}},
                                                       {},
                                                       color,
                                                       {},
                                                       gui::transparent_black()});
                        w.scene().paint_quad(gui::Quad{{{x, mid - lw / 2}, {end - x, lw}},
                                                       {},
                                                       color,
                                                       {},
                                                       gui::transparent_black()});
                    } else {
                        // The last entry of its level gets a corner: the vertical line stops at
                        // the middle of the row, and the arm, centred on that height and starting
                        // at the same x, closes it.
                        w.scene().paint_quad(gui::Quad{{{x, b.origin.y}, {lw, mid - b.origin.y}},
                                                       {},
                                                       color,
                                                       {},
                                                       gui::transparent_black()});
                        w.scene().paint_quad(gui::Quad{{{x, mid - lw / 2}, {end - x, lw}},
                                                       {},
                                                       color,
                                                       {},
                                                       gui::transparent_black()});
                    }
                }
            })
            .absolute_fill());
}

// Draws what follows the pointer while render_row's drag is under way. It needs nothing from the
// tree, just the payload. The width is capped and the name may shrink to zero, so a long name is
// cut off instead of widening the preview.
gui::AnyElement drag_preview(const DraggedEntry& entry, gui::App& app) {
    auto el =
        gui::div()
            .flex_row()
            .items_center()
            .gap(rems(0.375f))
            .p_y(rems(0.25f))
            .p_x(rems(0.5f))
            .max_w(rems(16.25f))
            .rounded(gui::abs_rems(0.375f))
            .font_family("Geist")
            .text_size(gui::abs_rems(0.78125f))
            .text_color(gui::rgb(role::bright_text))
            .child(file_icons::icon_for(
                app, display_name(entry.path),
                entry.is_dir ? file_icons::IconKind::Folder : file_icons::IconKind::File, 14))
            .child(gui::div().min_w(px(0)).overflow_hidden().whitespace_nowrap().truncate().child(
                common::visible_name(display_name(entry.path))));
    if (!settings::config_or_defaults(app).transparent_background)
        el = std::move(el).bg(gui::rgb(role::window_background));
    return gui::AnyElement(std::move(el));
}

}  // namespace

// Builds one row from the snapshot alone, because the list calls it while the tree itself is being
// drawn. The handlers attached here run later and reach the tree through the weak handle. Rows
// come out in three kinds: one with the inline editor, one without handlers, and the full
// interactive one.
gui::AnyElement FileTree::render_row(const RowsSnapshot& snap, size_t index, bool focused,
                                     gui::App& app) {
    // The index must be below the row count, since at() throws otherwise; the loop in render()
    // checks this.
    const TreeRow& row = snap.rows->at(index);
    // A new entry's row and a placeholder are not drawn as selected, even if their path equals the
    // selection.
    const bool selected =
        snap.selection && !row.new_entry && *snap.selection == row.path && !row.placeholder;
    // A new entry's row takes the editor whatever its path, while a rename finds its row by path.
    // Without an editor in the snapshot no row is editing.
    const bool editing =
        snap.editor && (row.new_entry ||
                        (snap.edit.kind == EditState::Kind::Rename && snap.edit.path == row.path));
    auto weak = snap.tree;
    uint32_t color = role::text;
    float alpha = 1;
    // The order is the priority: an error stays in the danger colour even on a selected or folder
    // row, and a placeholder stays muted.
    if (row.error)
        color = role::danger;
    else if (row.placeholder)
        color = role::muted_text;
    else if (selected)
        color = role::bright_text;
    else if (row.is_dir) {
        color = role::bright_text;
        // A folder shares the bright colour of a selected row but at 220 / 255, about 0.86, so the
        // two remain distinguishable.
        alpha = float(0xdc) / 255;
    }
    gui::Hsla text_color = gui::rgb(color);
    text_color.a = alpha;
    // The height has to agree with the one render() gives the list, or rows overlap or leave gaps.
    // The left padding steps by 16 units per level as row_guides does: depth 2 gives 36 / 16 =
    // 2.25 rem. The tests look a row up by this id and its index.
    auto el = gui::div()
                  .id(gui::ElementId("file", static_cast<int64_t>(index)))
                  .relative()
                  .flex_row()
                  .items_center()
                  .w_full()
                  .h(rems(kRowHeight))
                  .gap(rems(0.375f))
                  .rounded(gui::abs_rems(0.375f))
                  .overflow_hidden()
                  .pl(rems((static_cast<float>(row.depth) * 16 + 4) / 16))
                  .pr(rems(0.625f))
                  .text_color(text_color);
    // Ignored entries and dotfiles are faded as a whole, icon included. A new entry's name is
    // still empty, so it is tested before its first character is read.
    if (row.ignored || (!row.name.empty() && row.name[0] == '.'))
        el = std::move(el).opacity(0.55f);
    if (selected)
        el = std::move(el).bg(
            gui::rgba(focused ? role::focused_selection_fill : role::unfocused_selection_fill));
    if (row.depth >= 1) {
        std::optional<uint32_t> active;
        if (const auto& f = snap.focus_folder) {
            Path ancestor = row.path;
            // Level i belongs to the ancestor at depth i, so the walk goes up while i goes down.
            // For /p/a/b/c.txt under root /p, depth 2, it compares /p/a/b with i = 1 and then /p/a
            // with i = 0. The test before the decrement keeps the unsigned counter from wrapping
            // inside the body.
            for (uint32_t i = row.depth; i-- > 0;) {
                ancestor = ancestor.parent_path();
                if (ancestor == *f) {
                    active = i;
                    break;
                }
            }
        }
        // A row beyond the end of the guides gets empty flags, which row_guides draws as levels
        // that end here.
        const auto& guides = *snap.guides;
        el = std::move(el).child(
            row_guides(index < guides.size() ? guides[index] : std::vector<bool>{}, row.depth,
                       row.folder_like(), active));
    }
    if (row.folder_like() && !row.placeholder && !row.new_entry)
        el = std::move(el).child(
            gui::div().flex().items_center().justify_center().w(rems(1)).flex_none().child(
                gui::svg()
                    .path(row.expanded ? "icons/down-fill.svg" : "icons/right-fill.svg")
                    .size(rems(0.6875f))
                    .color(gui::rgb(role::muted_text))));
    // The icon goes by is_dir, the chevron above by folder_like(). A row that is folder-like
    // without being a directory thus has a chevron next to a file icon.
    if (!row.placeholder) {
        const file_icons::IconKind kind = !row.is_dir    ? file_icons::IconKind::File
                                          : row.expanded ? file_icons::IconKind::FolderExpanded
                                                         : file_icons::IconKind::Folder;
        el = std::move(el).child(gui::div()
                                     .size(rems(0.875f))
                                     .flex_none()
                                     .flex()
                                     .items_center()
                                     .child(file_icons::icon_for(app, row.name, kind, 14)));
    }
    // The editing row returns from this branch, before the drag, drop, menu and click handlers are
    // attached, so presses in the name field do not select or activate the row.
    if (editing) {
        el = std::move(el).child(
            gui::div()
                .id(gui::ElementId("file-name", static_cast<int64_t>(index)))
                .flex_1()
                .min_w(px(0))
                .font_family("Geist")
                .text_size(gui::abs_rems(0.78125f))
                .text_color(gui::rgb(role::bright_text))
                .on_action<input::Enter>([weak](const input::Enter&, gui::Window&, gui::App& a) {
                    (void)weak.update(
                        a, [](FileTree& t, gui::Context<FileTree>& c) { (void)t.commit_edit(c); });
                })
                .on_action<input::Escape>(
                    [weak](const input::Escape&, gui::Window& w, gui::App& a) {
                        (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                            // The edit ends before the focus moves. An editor that loses the keys
                            // while still open tries to apply its name, and Escape is meant to
                            // drop it.
                            t.end_inline_edit(c);
                            // The keys go back to the tree itself, because its key handler acts
                            // only while this very handle is focused.
                            w.focus(t.focus_);
                        });
                    })
                .child(components::Input(*snap.editor)
                           .appearance(false)
                           .bordered(false)
                           .size(components::InputSize::small())));
        return gui::AnyElement(std::move(el));
    }
    // The zero minimum width lets a long name shrink and be cut off. visible_name changes just
    // what is drawn: a line break in a name appears as a backslash and n, while the handlers below
    // keep using the real path.
    el = std::move(el).child(gui::div()
                                 .id(gui::ElementId("file-name", static_cast<int64_t>(index)))
                                 .min_w(px(0))
                                 .overflow_hidden()
                                 .whitespace_nowrap()
                                 .truncate()
                                 .child(common::visible_name(row.name)));
    // These rows get no drag, drop, click or hover handlers. A right press on them is not stopped
    // here, so it goes on to the list's body, which opens the menu for the root.
    if (row.placeholder || row.new_entry)
        return gui::AnyElement(std::move(el));

    // Copies for the handlers, which may run after this snapshot and its rows are gone.
    const Path path = row.path;
    const bool folder_like = row.folder_like();
    const uint64_t tree = snap.id;
    // The folder chooser moves nothing, and what lies inside an archive is read-only, so neither
    // offers a drag or takes a drop.
    if (snap.mode != TreeMode::FolderChooser && !row.in_zip()) {
        DraggedEntry payload{path, tree, row.is_dir};
        el = std::move(el).on_drag(payload, [](const DraggedEntry& e, gui::Point<>, gui::Window&,
                                               gui::App& a) { return drag_preview(e, a); });
        // An archive itself can be dragged like a file but is no place to drop into.
        if (!row.zip) {
            // A drop on a file means its folder: on /p/src/main.cpp the target is /p/src.
            const Path target = row.is_dir ? path : path.parent_path();
            el = std::move(el)
                     .can_drop([target, tree](const gui::ActiveDrag& d, gui::Window&, gui::App&) {
                         const auto* e = d.payload_as<DraggedEntry>();
                         return e && can_drop_into(*e, tree, target);
                     })
                     .drag_over<DraggedEntry>(
                         [](gui::Style& s) { s.background = gui::rgba(role::drop_target_fill); })
                     .on_drop<DraggedEntry>(
                         [weak, target](const DraggedEntry& e, gui::Window& w, gui::App& a) {
                             (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                                 t.drop_entry(e, target, w, c);
                             });
                         });
        }
        // Holding a drag over a closed folder opens it after 600 ms, so that the user can reach
        // what is inside without letting go. One timer and one path in the tree serve the rows
        // together.
        if (row.is_dir)
            el = std::move(el).on_drag_move<DraggedEntry>(
                [weak, path](const gui::DragMoveEvent<DraggedEntry>& e, gui::Window&, gui::App& a) {
                    (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                        // The position is checked against the bounds here, so that a move outside
                        // the folder cancels the wait.
                        const bool inside = e.bounds.contains(e.position);
                        const bool wanted = inside && e.payload &&
                                            can_drop_into(*e.payload, t.id_, path) &&
                                            !t.state_.is_expanded(path);
                        if (!wanted) {
                            // Only the row that started the wait may cancel it. Without this test,
                            // a folder the pointer is not over would stop the timer of the one it
                            // is over.
                            if (t.drag_expand_path_ == path) {
                                t.drag_expand_.reset();
                                t.drag_expand_path_.reset();
                            }
                            return;
                        }
                        // Further moves over the same folder leave the running timer alone;
                        // restarting it each time would keep a folder from opening until the
                        // pointer lay still.
                        if (t.drag_expand_path_ == path)
                            return;
                        t.drag_expand_path_ = path;
                        // Storing the new task replaces the one for the folder the drag was over
                        // before.
                        t.drag_expand_ = c.spawn([path](gui::WeakEntity<FileTree> self,
                                                        gui::App& app) -> gui::Task<void> {
                            co_await gui::timer(std::chrono::milliseconds(600));
                            (void)self.update(app, [&](FileTree& t, gui::Context<FileTree>& c) {
                                // The folder may have been opened during the wait, and toggling it
                                // then would close it.
                                if (!t.state_.is_expanded(path))
                                    t.toggle_folder(path, c);
                            });
                        });
                    });
                });
    }
    // A selected row gets no hover style, which would replace its selection fill.
    if (!selected)
        el = std::move(el).hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); });
    el = std::move(el)
             .cursor_pointer()
             .on_mouse_down(
                 gui::MouseButton::Right,
                 [weak, row_copy = row](const gui::MouseDownEvent& e, gui::Window& w, gui::App& a) {
                     // Keeps the press from the list's body, which would otherwise open the root's
                     // menu in place of this row's. The row is captured as a copy because the
                     // snapshot may be gone by then.
                     w.stop_propagation();
                     (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                         t.open_context_menu(row_copy, e.position, w, c);
                     });
                 })
             .on_mouse_down(gui::MouseButton::Left,
                            [weak, path](const gui::MouseDownEvent&, gui::Window& w, gui::App& a) {
                                (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                                    // Selection happens on the press, activation on the completed
                                    // click below. Moving the focus also makes an open inline
                                    // editor lose the keys, which applies or drops its edit.
                                    w.focus(t.focus_);
                                    if (t.state_.select_path(path))
                                        c.notify();
                                });
                            })
             .on_click([weak, path](const gui::ClickEvent& e, gui::Window&, gui::App& a) {
                 (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                     // The click count goes along, so that activate can tell a double click from a
                     // single one.
                     t.activate(path, e.down.click_count, c);
                 });
             });
    // Resting the pointer on a folder fetches its contents ahead of a click. Folder-like rows that
    // are not directories are left out.
    if (folder_like && row.is_dir)
        el = std::move(el).on_hover([weak, path](bool hovered, gui::Window&, gui::App& a) {
            (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                if (!hovered) {
                    // A row may clear the hover only while it is still its own, so a late leave
                    // from one folder does not cancel the wait of the next.
                    if (t.hover_path_ == path) {
                        t.hover_prefetch_.reset();
                        t.hover_path_.reset();
                    }
                    return;
                }
                t.hover_path_ = path;
                t.hover_prefetch_ = c.spawn(
                    [path](gui::WeakEntity<FileTree> self, gui::App& app) -> gui::Task<void> {
                        // A pointer that merely sweeps across the tree leaves each folder before
                        // this ends, and so causes no listing.
                        co_await gui::timer(std::chrono::milliseconds(120));
                        (void)self.update(app, [&](FileTree& t, gui::Context<FileTree>&) {
                            t.state_.prefetch_folder(path);
                        });
                    });
            });
        });
    return gui::AnyElement(std::move(el));
}

// Opens the menu for a row, or for the root when there is no row. Entries are first gathered in
// groups, then put into a popup menu with separators. Entry callbacks run after this method has
// returned, so they hold copies of paths and a weak handle to the tree.
void FileTree::open_context_menu(const std::optional<TreeRow>& row, gui::Point<> at,
                                 gui::Window& window, gui::Context<FileTree>& cx) {
    // Without a source there is no folder to create in or act on. A row inside an archive is let
    // through, as its menu only copies a path.
    if (!state_.source() && !(row && row->in_zip()))
        return;
    auto weak = cx.weak_entity();
    auto copy = [](std::string text) {
        return [text = std::move(text)](gui::Window&, gui::App& a) {
            // With no platform installed the copy does nothing.
            if (auto* platform = a.try_global<gui::PlatformGlobal>();
                platform && platform->platform)
                platform->platform->write_to_clipboard(gui::ClipboardItem::text(text));
        };
    };
    // Wraps a prepared edit as a menu action, so creating and renaming share one way into
    // begin_edit.
    auto edit = [weak](EditState e) {
        return [weak, e](gui::Window& w, gui::App& a) {
            (void)weak.update(
                a, [&](FileTree& t, gui::Context<FileTree>& c) { t.begin_edit(e, w, c); });
        };
    };
    std::vector<std::vector<popup::MenuEntry>> groups;
    // Entries inside an archive cannot be changed, so copying the path is all they offer.
    if (row && row->in_zip()) {
        state_.select_path(row->path);
        groups.push_back({popup::MenuEntry(
            text::kCopyPath, "icons/copy-2-fill.svg",
            copy(display_name(row->path) == row->name ? row->path.string() : row->path.string()))});
    } else {
        // The check at the top guarantees a source here, since this branch excludes rows inside
        // archives.
        Path folder = state_.source()->root();
        if (row) {
            // New entries go into the folder clicked on, or beside the file clicked on: for
            // /p/src/main.cpp that is /p/src. The root stays as the fallback for a path without a
            // parent.
            folder = row->is_dir ? row->path
                                 : (row->path.has_parent_path() ? row->path.parent_path() : folder);
            state_.select_path(row->path);
        }
        const bool chooser = mode_ == TreeMode::FolderChooser;
        std::vector<popup::MenuEntry> a;
        if (!chooser)
            a.push_back(popup::menu_keystroke(
                popup::MenuEntry(text::kNewFile, "icons/file-new-fill.svg",
                                 edit(EditState::create(folder, EditState::Entry::File))),
                "n"));
        // The chooser has no entry for a new file, so the new folder takes the plain n there;
        // elsewhere n makes a file and shift-n a folder.
        a.push_back(popup::menu_keystroke(
            popup::MenuEntry(text::kNewFolder, "icons/new-folder-fill.svg",
                             edit(EditState::create(folder, EditState::Entry::Folder))),
            chooser ? "n" : "shift-n"));
        // In the chooser Rename stands in the first group, because the last group, which holds it
        // elsewhere together with the Trash, is left out.
        if (chooser && row)
            a.push_back(
                popup::menu_keystroke(popup::MenuEntry(text::kRename, "icons/pencil-fill.svg",
                                                       edit(EditState::rename(row->path))),
                                      "r"));
        groups.push_back(std::move(a));
        if (row) {
            std::vector<popup::MenuEntry> b;
            b.emplace_back(
                text::kOpenInFileManager, "icons/folder-fill.svg",
                [path = row->path](gui::Window&, gui::App&) { show_in_file_manager(path); });
            // Offered for HTML files only. The focus goes to the tree before the file is handed to
            // the browser.
            if (!chooser && !row->is_dir && pane_group::is_html_path(row->path))
                b.emplace_back(text::kOpenInBrowser, "icons/world-2-fill.svg",
                               [path = row->path, weak](gui::Window& w, gui::App& a) {
                                   (void)weak.update(
                                       a, [&](FileTree& t, auto&) { w.focus(t.focus_); });
                                   common::open_file_in_browser(w, path);
                               });
            if (!chooser && !row->is_dir)
                b.emplace_back(text::kCopyFilePath, "icons/copy-2-fill.svg",
                               copy(row->path.string()));
            groups.push_back(std::move(b));
            if (!chooser) {
                std::vector<popup::MenuEntry> c;
                c.push_back(
                    popup::menu_keystroke(popup::MenuEntry(text::kRename, "icons/pencil-fill.svg",
                                                           edit(EditState::rename(row->path))),
                                          "r"));
                c.push_back(popup::MenuEntry(text::kMoveToTrash, "icons/delete-2-fill.svg",
                                             [weak, path = row->path](gui::Window& w, gui::App& a) {
                                                 (void)weak.update(
                                                     a,
                                                     [&](FileTree& t, gui::Context<FileTree>& c) {
                                                         t.move_to_trash(path, w, c);
                                                     });
                                             })
                                .destructive_entry());
                groups.push_back(std::move(c));
            }
        }
    }
    // Collects the same entries in the same order as the menu, for the popup host below; the two
    // must be kept in step.
    std::vector<popup::MenuEntry> all;
    auto menu = cx.app().new_entity<components::menu::PopupMenu>(
        [&](gui::Context<components::menu::PopupMenu>& mcx) {
            components::menu::PopupMenu m(mcx);
            for (const auto& g : groups) {
                m.separator();
                for (const auto& e : g) {
                    m.push(popup::popup_menu_entry(e));
                    all.push_back(e);
                }
            }
            return m;
        });
    // The host is made for the first menu and then reused. render() draws it once it exists.
    if (!popups_)
        popups_ = cx.app().new_entity<popup::PopupHost>(popup::PopupHost());
    popups_->update(cx.app(), [&](popup::PopupHost& host, gui::Context<popup::PopupHost>& hcx) {
        // The menu's top left corner is placed at the pointer.
        popup::PopupAnchor anchor{popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, at};
        anchor.restore_focus = true;
        host.open(menu, anchor, window, hcx);
        host.set_entries(std::move(all));
    });
    // Draws the tree again, so that the menu and the row selected above appear.
    cx.notify();
}

// Draws the tree from top to bottom: header and filter row in a sidebar, status lines, then either
// the tab view or the list, and the popup host. It also builds the snapshot that render_row works
// from.
gui::AnyElement FileTree::render(gui::Window& window, gui::Context<FileTree>& cx) {
    const bool focused = window.contains_focused(focus_);
    auto weak = cx.weak_entity();
    // A drag can end without a last move over the folder. Clearing the wait here keeps that folder
    // from opening after the drag is over.
    if (!window.has_active_drag() && drag_expand_) {
        drag_expand_.reset();
        drag_expand_path_.reset();
    }
    const float rem = font_size_;
    const size_t count = state_.rows().size();
    auto segments = std::make_shared<components::ListSegments>();
    // Rows are equally high, so a single segment describes them; an empty tree has no segment.
    if (count)
        segments->segments.push_back({0, count, 0, kRowHeight * rem});
    segments->item_count = count;
    // The list needs window units, rows are sized in rems: both use kRowHeight with the tree's own
    // font size. At size 24 a row is kRowHeight * 24 high and the next one starts exactly that far
    // below.
    segments->total_height = static_cast<float>(count) * kRowHeight * rem;
    // The list builds its rows later in the frame, while this tree is still being drawn: they
    // are made from a copy of what they show.
    auto snap = std::make_shared<RowsSnapshot>();
    // Rows and guides are shared by pointer, the selection, edit and mode copied by value, so the
    // snapshot stays cheap for a large tree.
    snap->rows = state_.shared_rows();
    snap->guides = state_.shared_row_guides();
    snap->selection = state_.selection;
    snap->focus_folder = focus_folder(state_);
    snap->edit = state_.edit;
    if (editor_)
        snap->editor = *editor_;
    snap->mode = mode_;
    snap->id = id_;
    snap->tree = weak;
    // Captures the snapshot and the focus state but not this. The loop is bounded by the row count
    // as well as by the range the list asks for.
    auto render_rows = [snap, focused](components::ItemIndexRange range, gui::Window&,
                                       gui::App& a) {
        std::vector<gui::AnyElement> out;
        for (size_t i = range.start; i < range.end && i < snap->rows->size(); ++i)
            out.push_back(render_row(*snap, i, focused, a));
        return out;
    };
    auto root =
        gui::div()
            .id("file-sidebar")
            .size_full()
            .flex_col()
            .track_focus(focus_)
            .font_family("Geist")
            .text_size(gui::abs_rems(0.78125f))
            .text_color(gui::rgb(role::text))
            .on_action<::zoom::ZoomIn>([weak](const ::zoom::ZoomIn&, gui::Window&, gui::App& a) {
                (void)weak.update(a, [](FileTree& t, gui::Context<FileTree>& c) {
                    // zoom_to decides what changes: the whole interface, or just this tree when
                    // panes zoom independently. Steps are 1, and the reset returns to 16.
                    t.zoom_to(t.font_size() + 1, c);
                });
            })
            .on_action<::zoom::ZoomOut>([weak](const ::zoom::ZoomOut&, gui::Window&, gui::App& a) {
                (void)weak.update(a, [](FileTree& t, gui::Context<FileTree>& c) {
                    t.zoom_to(t.font_size() - 1, c);
                });
            })
            .on_action<::zoom::ResetZoom>(
                [weak](const ::zoom::ResetZoom&, gui::Window&, gui::App& a) {
                    (void)weak.update(
                        a, [](FileTree& t, gui::Context<FileTree>& c) { t.zoom_to(16, c); });
                })
            .capture_key_down([weak](const gui::KeyDownEvent& e, gui::KeyPropagation& p,
                                     gui::Window& w, gui::App& a) {
                // The inline editor's own keys: Enter applies it, Escape drops it.
                const std::string& key = e.keystroke.key;
                // With a modifier held, the key is left to other handlers.
                if ((key != "enter" && key != "escape") || e.keystroke.modifiers.any())
                    return;
                (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                    // This handler sees keys before the focused element does. It must check that
                    // the inline editor has the focus, or Enter typed in the filter field would be
                    // taken as well.
                    if (!t.editor_ || !w.contains_focused(c.app().read(*t.editor_).focus_handle()))
                        return;
                    // Consumed, so that neither the input nor a dialog around the tree acts on the
                    // same key.
                    p.consume();
                    if (key == "enter") {
                        (void)t.commit_edit(c);
                    } else {
                        t.end_inline_edit(c);
                        w.focus(t.focus_);
                    }
                });
            })
            .on_key_down([weak](const gui::KeyDownEvent& e, gui::KeyPropagation& p, gui::Window& w,
                                gui::App& a) {
                (void)weak.update(a, [&](FileTree& t, gui::Context<FileTree>& c) {
                    // The tree itself must have the focus, not an element inside it; otherwise
                    // arrows typed in the filter field would move the selection.
                    if (!w.is_focused(t.focus_))
                        return;
                    const auto& m = e.keystroke.modifiers;
                    // The first flag is Control on its own, the second marks combinations other
                    // than Control with down. Plain down passes false and false, Control-down true
                    // and false, Control-right true and true, Shift-down false and true. A key
                    // that handle_key does not take travels on.
                    if (t.handle_key(e.keystroke.key, m.control && !m.alt && !m.shift,
                                     m.alt || m.shift || (m.control && e.keystroke.key != "down"),
                                     w, c))
                        p.consume();
                });
            });
    if (mode_ == TreeMode::Sidebar &&
        !settings::config_or_defaults(cx.app()).transparent_background)
        root = std::move(root).bg(gui::rgb(role::window_background));
    if (mode_ == TreeMode::Sidebar) {
        root = std::move(root).child(render_header(window, cx));
        // The filter works on the list, which a tab view replaces.
        if (!tab_view_)
            root = std::move(root).child(render_filter_row(window, cx));
    }
    auto status = [](const std::string& text, uint32_t color) {
        return gui::div()
            .text_size(gui::abs_rems(0.75f))
            .p_x(rems(0.75f))
            .pb(rems(0.375f))
            .text_color(gui::rgb(color))
            .child(text);
    };
    // Outside a sidebar this error is not drawn here, while the operation and filter errors below
    // appear in each mode. Several lines can stand at once.
    if (path_prompt_error_ && mode_ == TreeMode::Sidebar)
        root = std::move(root).child(status(*path_prompt_error_, role::danger));
    if (operation_error_)
        root = std::move(root).child(status(*operation_error_, role::danger));
    if (state_.filter_error)
        root = std::move(root).child(status(*state_.filter_error, role::danger));
    if (state_.filter_limited)
        root = std::move(root).child(status(text::kPartialResults, role::muted_text));
    // Only a finished scan found nothing: one still walking may yet match.
    if (!state_.query.empty() && !scan_task_ && !state_.filter_error && state_.rows().empty())
        root = std::move(root).child(status(text::kNoMatches, role::muted_text));
    if (tab_view_) {
        root = std::move(root).child(
            gui::div().flex_1().min_h(px(0)).child(tab_view_->render(window, cx.app())));
    } else {
        const std::optional<Path> target =
            mode_ == TreeMode::FolderChooser && state_.selection
                ? state_.selection
                : (state_.source() ? std::optional<Path>(state_.source()->root()) : std::nullopt);
        const uint64_t tree = id_;
        auto body =
            gui::div()
                .id("file-tree-root-drop")
                .flex_1()
                .min_h(px(0))
                .flex_col()
                .on_mouse_down(gui::MouseButton::Left,
                               [weak](const gui::MouseDownEvent&, gui::Window& w, gui::App& a) {
                                   // A press on the rows takes the keys; one in the header's
                                   // inputs keeps them there.
                                   (void)weak.update(a, [&](FileTree& t, auto&) {
                                       // A press inside the inline editor also arrives here.
                                       // Taking the focus then would end the edit the user is
                                       // clicking into.
                                       if (!t.editor_)
                                           w.focus(t.focus_);
                                   });
                               })
                .on_mouse_down(gui::MouseButton::Right,
                               [weak](const gui::MouseDownEvent& e, gui::Window& w, gui::App& a) {
                                   (void)weak.update(
                                       a, [&](FileTree& t, gui::Context<FileTree>& c) {
                                           // Rows with a menu of their own stop the press, so this
                                           // is the space around them, or a row without that
                                           // handler.
                                           t.open_context_menu(std::nullopt, e.position, w, c);
                                       });
                               })
                .child(components::VirtualList("file-tree", std::move(segments),
                                               std::move(render_rows))
                           .track_scroll(scroll_)
                           .size_full()
                           .padding({rems(0), rems(0.375f), rems(0.625f), rems(0.375f)}));
        // A drop on the list outside the rows moves the entry into the root. Without a source
        // there is no target, and the chooser takes no drops.
        if (target && mode_ != TreeMode::FolderChooser)
            body = std::move(body)
                       .can_drop(
                           [tree, t = *target](const gui::ActiveDrag& d, gui::Window&, gui::App&) {
                               const auto* e = d.payload_as<DraggedEntry>();
                               return e && can_drop_into(*e, tree, t);
                           })
                       .on_drop<DraggedEntry>(
                           [weak, t = *target](const DraggedEntry& e, gui::Window& w, gui::App& a) {
                               (void)weak.update(a, [&](FileTree& tree, gui::Context<FileTree>& c) {
                                   // In this callback tree is the entity and t the target folder;
                                   // the outer tree, an id, is shadowed.
                                   tree.drop_entry(e, t, w, c);
                               });
                           });
        root = std::move(root).child(std::move(body));
    }
    // Added after the list so that a menu lies over the rows.
    if (popups_)
        root = std::move(root).child(gui::view(*popups_));
    // Sets the rem size for the whole subtree to the tree's own font size. This is what makes the
    // rows come out as high as the list spaces them.
    return gui::AnyElement(RemScope(rem, gui::AnyElement(std::move(root))));
}

}  // namespace zephrin::file_tree
