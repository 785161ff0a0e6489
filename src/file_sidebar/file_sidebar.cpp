/*
 * Shows a folder's tree beside the tabs, with a git tab in the same place, a divider to drag and
 * an error view when the folder cannot be opened. Rendering drives it: the first visible render
 * without a tree, a load or an error starts a background load, whose result becomes either a new
 * tree or an error text. The tree's events are passed on as the sidebar's own, and its tab choice
 * is applied by the next render. A divider drag writes the width to the settings and keeps only
 * the grab offset here.
 */
#include "file_sidebar/file_sidebar.h"

#include <algorithm>

#include "common/folders.h"
#include "common/visible_name.h"
#include "components/spinner.h"
#include "components/theme/roles.h"
#include "components/ui/resize_handle.h"
#include "file_tree/texts.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::file_sidebar {
namespace {

using gui::px;
using gui::rems;

// Both limits are unscaled; `dragged_width` multiplies them by the current scale before comparing.
constexpr float kMinWidth = 220;
constexpr float kMaxWidth = 360;

// The width a divider drag asks for, kept within the panel's limits for the room beside the tabs,
// stored unscaled so a zoom change keeps the proportion.
float dragged_width(float pointer_x, float grab, const chrome::ChromeInsets& f) {
    // The frame's values are already scaled. At a scale of 1.5 the limits become 330 and 540, and
    // a dragged width of 450 is returned as 300.
    const float s = f.scale;
    // Without the grab offset the divider would jump to the pointer on the first move. For a panel
    // on the right the last 1 in the sum is the divider's own width: with the panel at 1000, 280
    // wide, and the divider at 999, it gives 1000 + 280 - 999 - 1 = 280.
    const float x = pointer_x - grab;
    // Measured from the panel's outer edge: on the left the panes begin after the panel, so their
    // edge would count the panel twice.
    float width =
        f.file_tree_on_left ? x - f.file_tree_x : f.file_tree_x + f.file_tree_width - x - 1;
    const float least = kMinWidth * s;
    // The upper limit may not fall below the lower one, as `std::clamp` is undefined then. At
    // scale 1 with 300 available, 300 - 126 = 174 is raised to 220, so a narrow window gets the
    // least width.
    const float most = std::max(least, std::min(f.available_width - 126, kMaxWidth * s));
    return std::clamp(width, least, most) / s;
}

}  // namespace

// Drops all that was built for the old folder and loads nothing itself: with no tree, load or
// error left, the next visible render starts the load. An error left standing would block it. The
// chosen tab and the path to reveal are kept for the new tree.
void FileSidebar::set_folder(Path next, gui::Context<FileSidebar>& cx) {
    folder = std::move(next);
    load_.reset();
    tree_subscriptions_.clear();
    file_tree.reset();
    git_tab_.reset();
    error.reset();
    cx.notify();
}

bool FileSidebar::tree_focused(gui::Window& window, gui::App& app) const {
    if (!file_tree)
        return false;
    return window.contains_focused(app.read(*file_tree).focus_handle());
}

// Picks the target in order: the git tab's own focus, the filter input while it holds text, then
// the tree. Does nothing without a tree or with the tree switched off in the settings.
void FileSidebar::focus(gui::Window& window, gui::App& app) const {
    if (!file_tree || !settings::config_or_defaults(app).file_tree_visible)
        return;
    // The "No git panel" placeholder has no focus function, so with it the choice falls through to
    // the tree, which holds the tab's view.
    if (tab_ == file_tree::SidebarTab::Git && git_tab_ && git_tab_->focus) {
        git_tab_->focus(window, app);
        return;
    }
    // While filtering the keys belong to the filter, where the user goes on typing.
    const file_tree::FileTree& tree = app.read(*file_tree);
    if (!tree.state().query.empty() && tree.filter_input()) {
        file_tree::focus_input_entity(*tree.filter_input(), window, app);
        return;
    }
    window.focus(tree.focus_handle());
}

// Opens the watch on a background thread, as it may block on the disk, then goes back to the
// sidebar to store the result. The task copies the folder and the window's id and holds the
// sidebar weakly, so neither the sidebar nor the window has to outlive the load.
void FileSidebar::start_load(gui::Context<FileSidebar>& cx) {
    load_ = cx.spawn([folder = folder, window = window_id_](gui::WeakEntity<FileSidebar> self,
                                                            gui::App& app) -> gui::Task<void> {
        auto loading =
            app.background_spawn([folder]() -> std::variant<file_tree::FolderWatch, std::string> {
                auto watch = file_tree::watch_folder(folder, file_tree::Listing::Filtered);
                if (watch)
                    return std::move(watch).value();
                // The watch's own error is not shown: the folder's state is said again plainly.
                std::error_code ec;
                // Opened only for its error code; no entry is read. If the folder can be listed
                // after all, or fails for another reason, the general text is used.
                std::filesystem::directory_iterator probe(folder, ec);
                if (ec == std::errc::no_such_file_or_directory)
                    return std::string(file_tree::text::kFolderNotFound);
                if (ec == std::errc::permission_denied)
                    return std::string(file_tree::text::kNoAccessToFolder);
                return std::string(file_tree::text::kCannotOpenFolder);
            });
        auto result = co_await loading;
        (void)self.update(app, [&](FileSidebar& s, gui::Context<FileSidebar>& c) {
            // The task is still running here; dropping its handle only forgets it.
            s.load_.reset();
            if (auto* text = std::get_if<std::string>(&result)) {
                // The text is also what keeps `render` from starting the same failing load again
                // on each frame, until `set_folder` clears it.
                s.error = *text;
            } else if (gui::Window* w = gui::find_window(app, window)) {
                // The window is looked up by id only now, since it may have closed while the
                // folder was loading; without it no tree is built.
                s.apply_loaded_folder(std::get<file_tree::FolderWatch>(std::move(result)), *w, c);
            }
            c.notify();
        });
    });
}

// Builds the tree, connects its events and makes it the current one. Without a watch the tree has
// no folder, which the error view uses to have somewhere to open the path prompt.
void FileSidebar::apply_loaded_folder(std::optional<file_tree::FolderWatch> watch,
                                      gui::Window& window, gui::Context<FileSidebar>& cx) {
    gui::App& app = cx.app();
    auto tree = app.new_entity<file_tree::FileTree>([&](gui::Context<file_tree::FileTree>& tcx) {
        return file_tree::FileTree(std::move(watch), file_tree::TreeMode::Sidebar, window, tcx);
    });
    using file_tree::FileTree;
    // Lets go of an earlier tree's events first, so that a replaced tree can no longer change the
    // folder or the tab.
    tree_subscriptions_.clear();
    tree_subscriptions_.push_back(cx.observe(
        tree, [](FileSidebar&, const auto&, gui::Context<FileSidebar>& c) { c.notify(); }));
    tree_subscriptions_.push_back(cx.subscribe<file_tree::RootChanged>(
        tree, [](FileSidebar& s, const auto&, const file_tree::RootChanged& e,
                 gui::Context<FileSidebar>& c) {
            // Follows a change of root made inside the tree. The git content was made for the old
            // folder, so it is dropped and `sync_tab` makes it anew when the git tab is next
            // shown.
            s.folder = e.root;
            s.git_tab_.reset();
            c.emit(RootChanged{e.root});
        }));
    tree_subscriptions_.push_back(cx.subscribe<file_tree::OpenFile>(
        tree,
        [](FileSidebar&, const auto&, const file_tree::OpenFile& e, gui::Context<FileSidebar>& c) {
            c.emit(OpenFile{e.path, e.preview});
        }));
    tree_subscriptions_.push_back(cx.subscribe<file_tree::OpenArchivedMember>(
        tree, [](FileSidebar&, const auto&, const file_tree::OpenArchivedMember& e,
                 gui::Context<FileSidebar>& c) {
            c.emit(OpenArchivedMember{e.location, e.preview});
        }));
    tree_subscriptions_.push_back(cx.subscribe<file_tree::PathMoved>(
        tree,
        [](FileSidebar&, const auto&, const file_tree::PathMoved& e, gui::Context<FileSidebar>& c) {
            // The sidebar's event carries a list of moves, so the tree's single one is wrapped as
            // a list of one pair.
            c.emit(PathsMoved{{{e.from, e.to}}});
        }));
    tree_subscriptions_.push_back(cx.subscribe<file_tree::TabChanged>(
        tree, [](FileSidebar& s, const auto&, const file_tree::TabChanged& e,
                 gui::Context<FileSidebar>& c) {
            // Only notes the tab; the render that follows swaps the view through `sync_tab`. The
            // comparison avoids a needless repaint when the tab is unchanged.
            if (s.tab_ != e.tab) {
                s.tab_ = e.tab;
                c.notify();
            }
        }));
    // A path asked for earlier must be shown by this new tree too, which knows nothing of it.
    if (revealed)
        tree.update(app, [&](FileTree& t, gui::Context<FileTree>& tc) {
            if (t.reveal_path(*revealed))
                tc.notify();
        });
    file_tree = std::move(tree);
}

// Runs in each visible render and brings the tree's view in line with the chosen tab. Git content
// is made on first need and kept while the other tab is shown, until the folder changes.
void FileSidebar::sync_tab(gui::Window& window, gui::Context<FileSidebar>& cx) {
    if (!file_tree)
        return;
    gui::App& app = cx.app();
    const bool git = tab_ == file_tree::SidebarTab::Git;
    if (git && !git_tab_) {
        if (const auto* provider = app.try_global<GitTabProvider>(); provider && provider->make)
            git_tab_ = provider->make(folder, window, app);
        // Covers three cases at once: no provider registered, a provider without a `make`
        // function, and one that returned nothing.
        if (!git_tab_)
            git_tab_ =
                GitTabContent{1,
                              [](gui::Window&, gui::App&) {
                                  return gui::AnyElement(gui::div()
                                                             .id("git-tab-empty")
                                                             .size_full()
                                                             .flex()
                                                             .items_center()
                                                             .justify_center()
                                                             .text_color(gui::rgb(role::muted_text))
                                                             .child("No git panel"));
                              },
                              nullptr};
    }
    // None stands for the tree's own listing, so leaving the git tab hands over an empty value.
    std::optional<file_tree::FileTree::TabView> view;
    if (git && git_tab_)
        view = file_tree::FileTree::TabView{git_tab_->id, git_tab_->render};
    bool changed = false;
    file_tree->update(app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& tc) {
        changed = t.set_tab_view(std::move(view));
        // Only a real change may notify: the sidebar observes the tree and repaints on its notice,
        // which leads back here. Notifying each time would keep the two repainting without end.
        if (changed)
            tc.notify();
    });
    // The view that had the keys has just been replaced, so focus moves to the new one, but only
    // if it was in the tree: a tab change must not take it from an editor elsewhere.
    if (changed && tree_focused(window, app))
        focus(window, app);
}

// Lays out the body, divider and popups from the frame's measures, after starting a load if one is
// due and bringing the tab up to date. The body is the tree, a spinner during a load, or the error
// view.
gui::AnyElement FileSidebar::render(gui::Window& window, gui::Context<FileSidebar>& cx) {
    const chrome::ChromeInsets& f = frame_;
    // Leaves before the load below, so a hidden sidebar reads nothing from the disk until it is
    // shown.
    if (!f.file_tree_shown)
        return gui::div();
    // Must come before `start_load`, which copies the id to find the window again later.
    window_id_ = window.id();
    if (!file_tree && !load_ && !error)
        start_load(cx);
    sync_tab(window, cx);

    gui::AnyElement body;
    // A tree without a folder counts only while its path prompt is open. Once the prompt closes
    // with no folder chosen, the error view comes back.
    const bool usable = file_tree && (cx.app().read(*file_tree).has_source() ||
                                      cx.app().read(*file_tree).path_prompt_open());
    if (usable) {
        body = gui::view(*file_tree);
    } else if (load_) {
        body = gui::div().size_full().flex().items_center().justify_center().child(
            components::spinner().render(window, cx.app()));
    } else {
        auto self = cx.weak_entity();
        body =
            gui::div()
                .id("file-sidebar-error")
                .size_full()
                .flex_col()
                .items_center()
                .justify_center()
                .gap(rems(0.5f))
                .p_x(rems(1))
                .text_size(gui::abs_rems(0.8125f))
                .text_color(gui::rgb(role::text))
                .child(common::visible_name(error.value_or("")))
                .child(
                    gui::div()
                        .id("choose-directory")
                        .flex_row()
                        .items_center()
                        .gap(rems(0.375f))
                        .h(rems(1.75f))
                        .p_x(rems(0.625f))
                        .rounded(gui::abs_rems(0.375f))
                        .cursor_pointer()
                        .bg(gui::rgb(role::surface))
                        .hover([](gui::Style& s) { s.background = gui::rgb(role::control); })
                        .child(gui::svg()
                                   .path("icons/folder-fill.svg")
                                   .size(px(14))
                                   .color(gui::rgb(role::muted_text)))
                        .child(file_tree::text::kOpenFolder)
                        .on_click([self](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                            (void)self.update(a, [&](FileSidebar& s, gui::Context<FileSidebar>& c) {
                                // The empty tree has to exist before the prompt can open in it;
                                // the call sets `file_tree`, which the next line relies on.
                                s.apply_loaded_folder(std::nullopt, w, c);
                                s.file_tree->update(a, [&](file_tree::FileTree& t,
                                                           gui::Context<file_tree::FileTree>& tc) {
                                    t.open_path_prompt(w, tc);
                                });
                                c.notify();
                            });
                        }));
    }
    // The panel keeps its full width and is shifted by the slide offset inside a clipping box as
    // wide as the visible part, so its contents are not laid out again at each step of a slide.
    auto panel = gui::div()
                     .absolute()
                     .top(px(0))
                     .bottom(px(0))
                     .left(px(f.file_tree_slide))
                     .w(px(f.file_tree_full_width))
                     .child(std::move(body));
    if (!settings::config_or_defaults(cx.app()).transparent_background)
        panel = std::move(panel).bg(gui::rgb(role::window_background));

    auto self = cx.weak_entity();
    gui::Bounds<> edge{{f.file_tree_divider_x, f.content_top}, {1, f.content_height}};
    const bool dragging = resize_grab_.has_value();
    auto handle = ui::resize_handle("file-tree-divider", edge, true, dragging)
                      .on_mouse_down(gui::MouseButton::Left, [self, x = f.file_tree_divider_x](
                                                                 const gui::MouseDownEvent& e,
                                                                 gui::Window& w, gui::App& a) {
                          w.stop_propagation();
                          (void)self.update(a, [&](FileSidebar& s, gui::Context<FileSidebar>& c) {
                              // The offset of the press from the divider's left edge. With the
                              // divider at 280 and a press at 282.5 it is 2.5, so moving the
                              // pointer to 300 puts the divider at 297.5.
                              s.resize_grab_ = e.position.x - x;
                              c.notify();
                          });
                      });
    auto root = gui::div()
                    .id("file-sidebar-panel")
                    .absolute()
                    .inset(px(0))
                    .child(gui::div()
                               .absolute()
                               .left(px(f.file_tree_x))
                               .top(px(f.content_top))
                               .w(px(f.file_tree_width))
                               .h(px(f.content_height))
                               .overflow_hidden()
                               .child(std::move(panel)))
                    .child(gui::div()
                               .absolute()
                               .left(px(f.file_tree_divider_x))
                               .top(px(f.content_top))
                               .w(px(1))
                               .h(px(f.content_height))
                               .bg(gui::rgb(role::divider)))
                    .child(std::move(handle));
    // Added after the divider and its handle, so popups are drawn over them.
    if (popups_)
        root = std::move(root).child(gui::view(*popups_));
    if (!dragging)
        return root;
    // While the divider is dragged a layer over the window follows the pointer and writes the
    // width setting.
    auto end = [self](gui::App& a) {
        (void)self.update(a, [](FileSidebar& s, gui::Context<FileSidebar>& c) {
            // Both a move without a button and a release call this, so it may run twice for one
            // drag; the second call finds no grab and does nothing.
            if (s.resize_grab_) {
                s.resize_grab_.reset();
                c.notify();
            }
        });
    };
    return std::move(root).child(
        ui::active_resize_handle(edge, true)
            .id("file-tree-resize-layer")
            .on_mouse_move([self, end, f](const gui::MouseMoveEvent& e, gui::Window&, gui::App& a) {
                // The button may have been released where no mouse-up reached this layer, such as
                // outside the window. The next move without a button then ends the drag.
                if (!e.has_pressed_button) {
                    end(a);
                    return;
                }
                // Read anew at each move, since the drag may have ended or the sidebar gone since
                // this layer was rendered; either way it stays empty and the move is ignored.
                std::optional<float> grab;
                (void)self.update(
                    a, [&](FileSidebar& s, gui::Context<FileSidebar>&) { grab = s.resize_grab_; });
                if (!grab)
                    return;
                const float width = dragged_width(e.position.x, *grab, f);
                // Moves past a limit give the same clamped width again, and the comparison keeps
                // them from writing the settings each time. Without a settings global nothing is
                // stored.
                if (a.has_global<settings::Settings>() &&
                    settings::current_config(a).file_tree_width != width)
                    settings::update_settings(
                        a, [&](settings::Config& c) { c.file_tree_width = width; });
            })
            .on_mouse_up(gui::MouseButton::Left,
                         [end](const gui::MouseUpEvent&, gui::Window&, gui::App& a) { end(a); }));
}

}  // namespace zephrin::file_sidebar
