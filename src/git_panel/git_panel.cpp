#include "git_panel/git_panel.h"

#include <algorithm>

#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"

namespace zephrin::git_panel {

void GitPanel::queue_operation(GitOperation operation, gui::Window&, gui::Context<GitPanel>& cx) {
    if (running_operation == operation || std::ranges::find(queued_operations, operation) != queued_operations.end())
        return;
    if (running_operation)
        queued_operations.push_back(std::move(operation));
    else
        running_operation = std::move(operation);
    cx.notify();
}

popup::StashMenuState GitPanel::stash_menu_state() const {
    popup::StashMenuState state;
    state.stashes = stashes;
    state.branch = branch;
    state.repository = repository;
    state.status_loaded = status.has_value();
    if (running_operation)
        state.running = running_operation->kind;
    for (const GitOperation& op : queued_operations) state.queued.push_back(op.kind);
    state.generation = generation;
    state.button_bounds = *stash_button_bounds;
    state.host = popup_host;
    return state;
}

void GitPanel::queue_stash_apply(Stash stash, gui::Window& window, gui::Context<GitPanel>& cx) {
    queue_operation({OperationKind::StashApply, std::move(stash)}, window, cx);
}

gui::AnyElement GitPanel::render(gui::Window& window, gui::Context<GitPanel>& cx) {
    auto panel = gui::div().id("git-panel").flex_row().items_center();
    if (stashes.empty())
        return std::move(panel);
    auto weak = cx.weak_entity();
    auto button = ui::icon_button("git-stashes", "icons/storage-fill.svg")
                      .style([](gui::Div d) { return std::move(d).size(gui::px(24)); })
                      .tooltip("Apply Stash")
                      .disabled(!popup::stash_button_enabled(stash_menu_state()))
                      .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                          popup::open_stash_menu(weak, w, a);
                      });
    auto recorder = gui::canvas([cell = stash_button_bounds](gui::Bounds<> b, gui::Window&, gui::App&) { *cell = b; },
                                [](gui::Bounds<>, gui::Window&, gui::App&) {})
                        .absolute_fill();
    return std::move(panel).child(gui::div().relative().child(std::move(button).render(window, cx.app())).child(
        std::move(recorder)));
}

}  // namespace zephrin::git_panel
