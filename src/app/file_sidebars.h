#pragma once

// FileSidebars: the main window's file sidebars, one per workspace, each with the window's
// subscriptions to it: made the first time that workspace shows the panel, kept until the
// workspace closes. What their events do stays with the window.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "gui/app/entity.h"
#include "gui/app/subscription.h"

namespace gui {
class App;
}

namespace zephrin::app_state {
struct SessionState;
}

namespace zephrin::file_sidebar {
class FileSidebar;
}

namespace zephrin::app {

class FileSidebars {
public:
    // The sidebar of `workspace`, once it was made.
    std::optional<gui::Entity<file_sidebar::FileSidebar>> find(uint32_t workspace) const;
    // Keeps `sidebar` for `workspace`, with the subscriptions that answer it.
    gui::Entity<file_sidebar::FileSidebar>& add(uint32_t workspace,
                                                gui::Entity<file_sidebar::FileSidebar> sidebar,
                                                std::vector<gui::Subscription> subscriptions);
    // Drops the sidebars of the workspaces `exists` no longer knows.
    void forget_closed(const std::function<bool(uint32_t workspace)>& exists);
    // Each workspace's tree root, in `state`'s workspaces, where it differs from the folder.
    void record_roots(app_state::SessionState& state, const gui::App& app) const;

private:
    struct Slot {
        gui::Entity<file_sidebar::FileSidebar> sidebar;
        std::vector<gui::Subscription> subscriptions;
    };
    std::map<uint32_t, Slot> slots_;
};

}  // namespace zephrin::app
