#include "app/file_sidebars.h"

#include "app_state/session_state.h"
#include "file_sidebar/file_sidebar.h"
#include "file_tree/file_tree.h"
#include "gui/app/app.h"

namespace zephrin::app {

std::optional<gui::Entity<file_sidebar::FileSidebar>> FileSidebars::find(uint32_t workspace) const {
    auto it = slots_.find(workspace);
    if (it == slots_.end())
        return std::nullopt;
    return it->second.sidebar;
}

gui::Entity<file_sidebar::FileSidebar>& FileSidebars::add(
    uint32_t workspace, gui::Entity<file_sidebar::FileSidebar> sidebar,
    std::vector<gui::Subscription> subscriptions) {
    auto slot = slots_.emplace(workspace, Slot{std::move(sidebar), std::move(subscriptions)});
    return slot.first->second.sidebar;
}

void FileSidebars::forget_closed(const std::function<bool(uint32_t workspace)>& exists) {
    std::erase_if(slots_, [&](const auto& entry) { return !exists(entry.first); });
}

void FileSidebars::record_roots(app_state::SessionState& state, const gui::App& app) const {
    for (auto& space : state.workspaces) {
        auto slot = slots_.find(space.id);
        if (slot == slots_.end())
            continue;
        const auto& tree = app.read(slot->second.sidebar).file_tree;
        if (!tree)
            continue;
        const app_state::Path& root = app.read(*tree).root();
        if (root == space.directory)
            space.file_tree_directory.reset();
        else
            space.file_tree_directory = root;
    }
}

}  // namespace zephrin::app
