#include "file_sidebar/file_sidebar.h"

#include <algorithm>

#include "common/folders.h"
#include "components/menu/popup_menu.h"
#include "components/popup/menu_entry.h"
#include "components/spinner.h"
#include "components/theme/roles.h"
#include "components/ui/resize_handle.h"
#include "gui/element/div.h"
#include "gui/window/window.h"
#include "pane_group/pane_content.h"
#include "settings/settings_global.h"

namespace zephrin::file_sidebar {
namespace {

using gui::px;
using gui::rems;

constexpr float kMinWidth = 220;
constexpr float kMaxWidth = 360;

bool dotfiles_shown(const gui::App& app) {
    return settings::config_or_defaults(app).file_tree_show_dotfiles;
}

// The width a divider drag asks for, kept within the panel's limits for the room beside the tabs,
// stored unscaled so a zoom change keeps the proportion.
float dragged_width(float pointer_x, float grab, const chrome::ChromeInsets& f) {
    const float s = f.scale;
    const float x = pointer_x - grab;
    // Measured from the panel's outer edge: on the left the panes begin after the panel, so their
    // edge would count the panel twice.
    float width =
        f.file_tree_on_left ? x - f.file_tree_x : f.file_tree_x + f.file_tree_width - x - 1;
    const float least = kMinWidth * s;
    const float most = std::max(least, std::min(f.available_width - 126, kMaxWidth * s));
    return std::clamp(width, least, most) / s;
}

}  // namespace

void FileSidebar::set_folder(Path next, gui::Context<FileSidebar>& cx) {
    folder = std::move(next);
    load_.reset();
    tree_subscriptions_.clear();
    file_tree.reset();
    error.reset();
    cx.notify();
}

bool FileSidebar::tree_focused(gui::Window& window, gui::App& app) const {
    if (!file_tree)
        return false;
    bool focused = false;
    file_tree->update(app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>&) {
        focused = window.contains_focused(t.focus_handle(window));
    });
    return focused;
}

void FileSidebar::focus(gui::Window& window, gui::App& app) const {
    if (!file_tree || !settings::config_or_defaults(app).file_tree_visible)
        return;
    file_tree->update(app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>&) {
        window.focus(t.focus_handle(window));
    });
}

void FileSidebar::start_load(gui::Context<FileSidebar>& cx) {
    load_ = cx.spawn([folder = folder, dotfiles = dotfiles_shown(cx.app())](
                         gui::WeakEntity<FileSidebar> self, gui::App& app) -> gui::Task<void> {
        gui::Task<file_tree::Listing> reading = app.background_spawn(
            [folder, dotfiles] { return file_tree::read_folder(folder, dotfiles); });
        file_tree::Listing listing = co_await reading;
        (void)self.update(app, [&](FileSidebar& s, gui::Context<FileSidebar>& c) {
            // The task is still running here; dropping its handle only forgets it.
            s.load_.reset();
            if (listing.error)
                s.error = std::move(listing.error);
            else
                s.make_tree(std::move(listing), c);
            c.notify();
        });
    });
}

void FileSidebar::make_tree(file_tree::Listing listing, gui::Context<FileSidebar>& cx) {
    gui::App& app = cx.app();
    auto tree = app.new_entity<file_tree::FileTree>(
        file_tree::FileTree(folder, std::move(listing), dotfiles_shown(app)));
    auto self = cx.weak_entity();
    tree.update(app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>&) {
        t.on_context_menu = [self](const file_tree::Row& row, gui::Point<> at, gui::Window& w,
                                   gui::App& a) {
            (void)self.update(
                a, [&](FileSidebar& s, gui::Context<FileSidebar>&) { s.open_menu(row, at, w, a); });
        };
    });
    tree_subscriptions_.clear();
    tree_subscriptions_.push_back(cx.observe(
        tree, [](FileSidebar&, const auto&, gui::Context<FileSidebar>& c) { c.notify(); }));
    tree_subscriptions_.push_back(cx.subscribe<file_tree::OpenFile>(
        tree,
        [](FileSidebar&, const auto&, const file_tree::OpenFile& e, gui::Context<FileSidebar>& c) {
            c.emit(OpenFile{e.path, e.preview});
        }));
    // The file the window shows may have been named before the tree existed.
    if (revealed)
        tree.update(app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& tc) {
            if (t.select_path(*revealed))
                tc.notify();
        });
    file_tree = std::move(tree);
}

void FileSidebar::open_menu(const file_tree::Row& row, gui::Point<> at, gui::Window& window,
                            gui::App& app) {
    std::optional<gui::FocusHandle> tree_focus;
    if (file_tree)
        file_tree->update(app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>&) {
            tree_focus = t.focus_handle(window);
        });
    std::vector<popup::MenuEntry> entries;
    if (!row.directory && pane_group::is_html_path(row.path))
        entries.emplace_back("Open in Browser", "icons/world-2-fill.svg",
                             [path = row.path, tree_focus](gui::Window& w, gui::App&) {
                                 // The action starts from the tree (the menu may still hold the
                                 // keys), so it reaches the window.
                                 if (tree_focus)
                                     w.focus(*tree_focus);
                                 app::open_file_in_browser(w, path);
                             });
    if (!row.directory)
        entries.emplace_back(
            "Copy File Path", "icons/copy-2-fill.svg",
            [path = row.path](gui::Window&, gui::App& a) {
                if (auto* platform = a.try_global<gui::PlatformGlobal>();
                    platform && platform->platform)
                    platform->platform->write_to_clipboard(gui::ClipboardItem::text(path.string()));
            });
    if (entries.empty())
        return;
    auto menu = app.new_entity<components::menu::PopupMenu>(
        [&](gui::Context<components::menu::PopupMenu>& mcx) {
            components::menu::PopupMenu m(mcx);
            for (const auto& e : entries)
                m.push(popup::popup_menu_entry(e));
            return m;
        });
    if (!popups_)
        popups_ = app.new_entity<popup::PopupHost>(popup::PopupHost());
    popups_->update(app, [&](popup::PopupHost& host, gui::Context<popup::PopupHost>& hcx) {
        // Closing the menu gives the keys back to the tree.
        popup::PopupAnchor anchor{popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, at};
        anchor.restore_focus = true;
        host.open(menu, anchor, window, hcx);
        host.set_entries(std::move(entries));
    });
}

gui::AnyElement FileSidebar::render(gui::Window& window, gui::Context<FileSidebar>& cx) {
    const chrome::ChromeInsets& f = frame_;
    if (!f.file_tree_shown)
        return gui::div();
    if (!file_tree && !load_ && !error)
        start_load(cx);

    gui::AnyElement body;
    if (file_tree) {
        body = gui::view(*file_tree);
    } else if (load_) {
        body = gui::div().size_full().flex().items_center().justify_center().child(
            components::spinner().render(window, cx.app()));
    } else {
        body = gui::div()
                   .id("file-sidebar-error")
                   .size_full()
                   .flex_col()
                   .items_center()
                   .justify_center()
                   .p_x(rems(1))
                   .text_size(gui::abs_rems(0.8125f))
                   .text_color(gui::rgb(role::text))
                   .child(error.value_or(""));
    }
    if (git_tab) {
        auto self = cx.weak_entity();
        auto tab_button = [&](const char* id, const char* label, Tab which) {
            return gui::div()
                .id(id)
                .p_x(rems(0.5f))
                .h(rems(1.5f))
                .flex()
                .items_center()
                .rounded(gui::abs_rems(0.375f))
                .cursor_pointer()
                .text_color(gui::rgb(tab == which ? role::bright_text : role::muted_text))
                .child(std::string(label))
                .on_click([self, which](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                    (void)self.update(a, [&](FileSidebar& s, gui::Context<FileSidebar>& c) {
                        s.tab = which;
                        c.notify();
                    });
                });
        };
        if (tab == Tab::Git)
            body = git_tab();
        body = gui::div()
                   .size_full()
                   .flex_col()
                   .child(gui::div()
                              .flex_none()
                              .flex_row()
                              .items_center()
                              .gap(rems(0.25f))
                              .p_x(rems(0.375f))
                              .h(rems(2))
                              .text_size(gui::abs_rems(0.78125f))
                              .child(tab_button("file-sidebar-files-tab", "Files", Tab::Files))
                              .child(tab_button("file-sidebar-git-tab", "Git", Tab::Git)))
                   .child(gui::div().flex_1().min_h(px(0)).child(std::move(body)));
    }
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
    if (popups_)
        root = std::move(root).child(gui::view(*popups_));
    if (!dragging)
        return std::move(root);
    // While the divider is dragged a layer over the window follows the pointer and writes the
    // width setting.
    auto end = [self](gui::App& a) {
        (void)self.update(a, [](FileSidebar& s, gui::Context<FileSidebar>& c) {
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
                if (!e.has_pressed_button) {
                    end(a);
                    return;
                }
                std::optional<float> grab;
                (void)self.update(
                    a, [&](FileSidebar& s, gui::Context<FileSidebar>&) { grab = s.resize_grab_; });
                if (!grab)
                    return;
                const float width = dragged_width(e.position.x, *grab, f);
                if (a.has_global<settings::Settings>() &&
                    settings::current_config(a).file_tree_width != width)
                    settings::update_settings(
                        a, [&](settings::Config& c) { c.file_tree_width = width; });
            })
            .on_mouse_up(gui::MouseButton::Left,
                         [end](const gui::MouseUpEvent&, gui::Window&, gui::App& a) { end(a); }));
}

}  // namespace zephrin::file_sidebar
