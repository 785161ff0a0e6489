#pragma once

// GitPanel: the repository panel of a workspace. For now it holds what its stash button and stash
// menu need: the stashes, the branch, the repository folder, whether a status has been loaded,
// the git operation that runs and those that wait, the generation, where the stash button was
// last painted and the popup host the menu opens in. Loading a repository and running git come
// with the rest of the panel; operations are only recorded.
//
//   auto panel = app.new_entity<git_panel::GitPanel>(git_panel::GitPanel(host.downgrade()));
//   ... gui::view(panel) beside gui::view(host) in the owner's render

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/popup/popup_host.h"
#include "components/popup/stash_menu.h"
#include "gui/app/app.h"
#include "gui/element/element.h"

namespace zephrin::git_panel {

using Stash = popup::Stash;
using OperationKind = popup::GitOperationKind;

// One git operation of the panel; an apply carries the stash it applies.
struct GitOperation {
    OperationKind kind{OperationKind::Staging};
    std::optional<Stash> stash;
    friend bool operator==(const GitOperation&, const GitOperation&) = default;
};

// A loaded status of the repository. The stash menu asks only whether there is one.
struct RepositoryStatus {};

class GitPanel {
public:
    explicit GitPanel(gui::WeakEntity<popup::PopupHost> popup_host) : popup_host(std::move(popup_host)) {}

    // Queues `operation` unless the same operation is already running or waiting, and starts it
    // when nothing runs.
    void queue_operation(GitOperation operation, gui::Window& window, gui::Context<GitPanel>& cx);

    // What the stash menu reads, and how it applies a chosen stash.
    popup::StashMenuState stash_menu_state() const;
    void queue_stash_apply(Stash stash, gui::Window& window, gui::Context<GitPanel>& cx);

    // The stash button, only while there are stashes.
    gui::AnyElement render(gui::Window& window, gui::Context<GitPanel>& cx);

    std::vector<Stash> stashes;
    std::string branch;
    std::optional<std::filesystem::path> repository;
    std::optional<RepositoryStatus> status;
    std::optional<GitOperation> running_operation;
    std::deque<GitOperation> queued_operations;
    // Changes whenever the panel starts over with a repository; what was captured for an older
    // one is dropped.
    uint64_t generation{0};
    // The stash button's window bounds, written at every paint.
    std::shared_ptr<gui::Bounds<>> stash_button_bounds{std::make_shared<gui::Bounds<>>()};
    gui::WeakEntity<popup::PopupHost> popup_host;
};

}  // namespace zephrin::git_panel
