#pragma once

// The stash menu of a repository panel. A click on the panel's stash button lists the stashes in
// the panel's own popup host, below the button; choosing one asks "Apply Stash" in a modal
// confirmation, and confirming queues the apply in the panel, unless the panel has moved on to
// another repository (or reloaded it) in the meantime.
//
// The panel type P offers
//
//   popup::StashMenuState stash_menu_state() const;   // read when the menu opens
//   void queue_stash_apply(popup::Stash stash, gui::Window& window, gui::Context<P>& cx);
//
// and its button's click calls `popup::open_stash_menu(weak_self, window, app)`. The panel draws
// the button only while it has stashes, disabled unless `stash_button_enabled(state)`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/popup/popup_host.h"
#include "gui/app/app.h"

namespace zephrin::popup {

// One stash of a repository: its commit hash and its message.
struct Stash {
    std::string hash;
    std::string message;
    friend bool operator==(const Stash&, const Stash&) = default;
};

// The git operations a repository panel runs one after another.
enum class GitOperationKind {
    Staging,
    Unstaging,
    Commit,
    Push,
    Switch,
    StashAndSwitch,
    StashApply,
    BranchCreation
};

// What the stash menu needs of the panel, as it is at the moment of the click.
struct StashMenuState {
    std::vector<Stash> stashes;
    std::string branch;
    std::optional<std::filesystem::path> repository;
    bool status_loaded{false};
    std::optional<GitOperationKind> running;
    std::vector<GitOperationKind> queued;
    // Changes whenever the panel starts over with a repository; results captured for an older
    // generation are dropped.
    uint64_t generation{0};
    // The stash button as last painted, window coordinates.
    gui::Bounds<> button_bounds;
    gui::WeakEntity<PopupHost> host;
};

// Longest stash message a menu row shows, in grapheme clusters.
inline constexpr size_t kStashLabelGraphemes = 60;

// Whether the stash button can be used: a status is loaded and nothing but stagings and
// unstagings is running or waiting.
bool stash_button_enabled(const StashMenuState& state);

// The confirmation's text for applying the stash with `message` to `branch`; a long message is
// cut after 60 grapheme clusters, as its menu row is.
std::string stash_apply_message(std::string_view message, std::string_view branch);

// The panel as the menu reaches it: `state` gives none once the panel is gone, and
// `queue_apply` does nothing then.
struct StashMenuPanel {
    std::function<std::optional<StashMenuState>(gui::App&)> state;
    std::function<void(Stash, gui::Window&, gui::App&)> queue_apply;
};

// Opens the menu for the panel's current stashes in its popup host, or nothing when the panel is
// gone, has no repository or status, or runs or awaits an operation other than (un)staging.
void open_stash_menu(const StashMenuPanel& panel, gui::Window& window, gui::App& app);

template <typename P>
void open_stash_menu(gui::WeakEntity<P> panel, gui::Window& window, gui::App& app) {
    StashMenuPanel reach{
        [panel](gui::App& a) -> std::optional<StashMenuState> {
            auto strong = panel.upgrade();
            if (!strong)
                return std::nullopt;
            return a.read(*strong).stash_menu_state();
        },
        [panel](Stash stash, gui::Window& w, gui::App& a) {
            auto strong = panel.upgrade();
            if (!strong)
                return;
            strong->update(a, [&](P& p, gui::Context<P>& cx) {
                p.queue_stash_apply(std::move(stash), w, cx);
            });
        },
    };
    open_stash_menu(reach, window, app);
}

}  // namespace zephrin::popup
