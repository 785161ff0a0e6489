/*
 * Shows a repository's stashes as a popup menu and, once one is chosen, a confirmation in the same
 * PopupHost. Opening reads the panel's state once, and the row callbacks carry copies from that
 * snapshot. The state is read again when the user confirms, and the stash is queued only if
 * generation and repository still match.
 */
#include "components/popup/stash_menu.h"

#include <algorithm>
#include <memory>

#include "components/confirm/confirm.h"
#include "components/menu/popup_menu.h"
#include "components/ui/builders.h"
#include "components/ui/mark.h"

namespace zephrin::popup {
namespace {

constexpr const char* kStashIcon = "icons/storage-fill.svg";
constexpr const char* kBranchIcon = "icons/git-branch-fill.svg";
constexpr const char* kApplyStash = "Apply Stash";
// The menu hangs this far below the button.
constexpr float kMenuGap = 2;

bool is_staging(GitOperationKind kind) {
    return kind == GitOperationKind::Staging || kind == GitOperationKind::Unstaging;
}

// Which repository the menu was built for; applying goes on only while the panel still shows it.
struct Built {
    uint64_t generation{0};
    std::optional<std::filesystem::path> repository;

    // Paths compare element by element without touching the disk, so "/a//b" equals "/a/b". Branch
    // and stash list are not compared: a change in them alone does not stop the apply.
    bool still_shown_by(const StashMenuState& now) const {
        return now.generation == generation && now.repository == repository;
    }
};

void confirm_apply(Stash stash, std::string branch, gui::WeakEntity<PopupHost> host, Built built,
                   StashMenuPanel panel, gui::Window& window, gui::App& app) {
    auto strong_host = host.upgrade();
    if (!strong_host)
        return;
    // Built before the stash is moved into the callback below, which would leave its message
    // unspecified.
    std::string message = stash_apply_message(stash.message, branch);
    auto apply = [stash = std::move(stash), built = std::move(built), panel = std::move(panel)](
                     gui::Window& w, gui::App& a) {
        // A fresh read, since the panel may have changed or gone while the dialog was open.
        std::optional<StashMenuState> now = panel.state(a);
        if (!now || !built.still_shown_by(*now))
            return;
        panel.queue_apply(stash, w, a);
    };
    auto dialog = app.new_entity<confirm::Confirm>([&](gui::Context<confirm::Confirm>& cx) {
        return confirm::Confirm(cx, kApplyStash, std::move(message),
                                ui::Mark{std::nullopt, kBranchIcon}, kApplyStash, std::move(apply));
    });
    strong_host->update(app, [&](PopupHost& h, gui::Context<PopupHost>& hcx) {
        h.open(dialog, {AnchorKind::Modal, gui::AnchorCorner::TopLeft, {}}, window, hcx);
    });
}

}  // namespace

bool stash_button_enabled(const StashMenuState& state) {
    // An empty queue passes, as all_of is true for no elements. Staging running with a Push queued
    // gives false.
    return state.status_loaded && (!state.running || is_staging(*state.running)) &&
           std::ranges::all_of(state.queued, is_staging);
}

std::string stash_apply_message(std::string_view message, std::string_view branch) {
    std::string out = "Applies \u201C";
    out.append(ui::truncate_graphemes(message, kStashLabelGraphemes));
    out += "\u201D to ";
    out.append(branch);
    out += ". The stash is kept.";
    return out;
}

void open_stash_menu(const StashMenuPanel& panel, gui::Window& window, gui::App& app) {
    std::optional<StashMenuState> state = panel.state(app);
    // Checked here too, because the state may have changed since the button was painted. An empty
    // stash list is not refused and opens a menu without rows.
    if (!state || !state->repository || !stash_button_enabled(*state))
        return;
    auto host = state->host.upgrade();
    if (!host)
        return;
    Built built{state->generation, state->repository};
    std::vector<MenuEntry> entries;
    entries.reserve(state->stashes.size());
    for (const Stash& stash : state->stashes) {
        entries.emplace_back(ui::truncate_graphemes(stash.message, kStashLabelGraphemes),
                             kStashIcon,
                             [stash, branch = state->branch, weak_host = state->host, built, panel](
                                 gui::Window& w, gui::App& a) {
                                 confirm_apply(stash, branch, weak_host, built, panel, w, a);
                             });
    }
    auto menu = app.new_entity<components::menu::PopupMenu>(
        [&](gui::Context<components::menu::PopupMenu>& mcx) {
            components::menu::PopupMenu m(mcx);
            // The rows are made from entries while it is still filled; it is moved into the host
            // only at the end.
            for (const MenuEntry& e : entries)
                m.push(popup_menu_entry(e));
            return m;
        });
    const gui::Bounds<>& button = state->button_bounds;
    // A button at (120, 40) that is 28 high puts the menu at (120, 70): 40 + 28 + 2.
    gui::Point<> below{button.origin.x, button.origin.y + button.size.height + kMenuGap};
    host->update(app, [&](PopupHost& h, gui::Context<PopupHost>& hcx) {
        // Leaving the menu gives the keys back, so the confirmation that may follow returns them
        // there too rather than to the menu that is gone.
        h.open(menu, {AnchorKind::Anchored, gui::AnchorCorner::TopLeft, below, true}, window, hcx);
        h.set_entries(std::move(entries));
    });
}

}  // namespace zephrin::popup
