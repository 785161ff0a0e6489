#pragma once

// FileBrowser: a pane of the kind Files, showing one folder of the disk as a browsable tree under
// a header with the parent and home buttons, a path bar (click it to type another folder) and the
// "Dotfiles" switch. It owns its own FileTree (mode FileBrowser) and steers it: `path` follows
// the folder the tree really shows, so a navigation that fails leaves it as it was.

#include <string>
#include <vector>

#include "file_tree/file_tree.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/element.h"
#include "pane_group/pane_kind.h"

namespace zephrin::file_browser {

using file_tree::Path;

// The text of a path as the user reads it: the home folder as "~", "/private/tmp" as "/tmp".
std::string display_path(const Path& path);

class FileBrowser {
public:
    FileBrowser(Path start, gui::Window& window, gui::Context<FileBrowser>& cx);

    const Path& path() const { return path_; }
    const gui::Entity<file_tree::FileTree>& tree() const { return tree_; }
    void navigate(const Path& folder, gui::Context<FileBrowser>& cx);
    // The width (px) that the pane's own controls cover at the right end of the header, which
    // the header keeps free; the pane frame sets it before each render.
    float header_inset() const { return header_inset_; }
    void set_header_inset(float inset, gui::Context<FileBrowser>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<FileBrowser>& cx);

private:
    Path path_;
    gui::Entity<file_tree::FileTree> tree_;
    float header_inset_{0};
    std::vector<gui::Subscription> subscriptions_;
};

// What the pane code knows of the Files kind: its folder tree opens menus of its own.
pane_group::PaneKindRecord file_browser_pane_record();

// Registers the Files pane kind.
void register_file_browser_pane(gui::App& app);

}  // namespace zephrin::file_browser
