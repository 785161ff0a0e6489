#pragma once

// The workspace switcher the palette shows: a searchable list of the window's workspaces, copied
// when it opens, narrowed by name as the user types. Confirming a row reports the workspace; the
// window switches to it.

#include <cstdint>
#include <string>
#include <vector>

#include "app/view_slot.h"
#include "app_state/session_state.h"
#include "components/list/list_state.h"
#include "components/list/search_list.h"
#include "gui/app/entity.h"
#include "gui/app/subscription.h"

namespace zephrin::app {

class WorkspaceSwitcher {
public:
    using Item = app_state::Workspace;
    using Rows = components::search_list::Matches<WorkspaceSwitcher>;
    using ListEntity = gui::Entity<components::list::ListState<Rows>>;

    struct Chosen {
        uint32_t workspace{0};
    };
    struct Dismissed {};

    // A switcher over `workspaces` in their order, with every one shown and the first selected.
    static gui::Entity<WorkspaceSwitcher> create(std::vector<Item> workspaces, gui::Window& window,
                                                 gui::App& app);

    void focus(gui::Window& window, gui::App& app);
    // Escape: a query is emptied and the switcher stays (true); an empty one dismisses (false).
    bool escape(gui::App& app) const;
    gui::AnyElement render(gui::Window& window, gui::Context<WorkspaceSwitcher>& cx);

    const ListEntity& list() const { return list_; }

    // ---- What the list asks of its owner
    static std::string search_text(const Item& workspace) { return workspace.name; }
    static gui::AnyElement render_item(Rows::List& list, components::list::IndexPath path,
                                       gui::Window& window, Rows::Cx& cx);
    static gui::AnyElement render_search_header(components::list::QueryInput* input, gui::Window&,
                                                gui::App&);
    static gui::AnyElement render_empty(const Rows& rows, gui::Window&, gui::App& app);

private:
    ListEntity list_;
    std::vector<gui::Subscription> subscriptions_;
};

}  // namespace zephrin::app
