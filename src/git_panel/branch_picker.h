#pragma once

// BranchPicker: the popup below the panel's branch button, "Switch or create branch": a search
// field over the repository's branches ("Local", "Remote") and, while the typed name is no local
// branch's, a row that creates it. Choosing a row says so as a `BranchPickerEvent` and closes.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "components/list/delegate_rows.h"
#include "components/list/delegates.h"
#include "components/list/list_state.h"
#include "git/status_parse.h"
#include "git_panel/git_panel.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"

namespace zephrin::git_panel {

struct BranchList {
    using List = components::list::ListState<BranchList>;
    using Cx = gui::Context<List>;
    static constexpr components::list::CancelPassesOn kCancel =
        components::list::CancelPassesOn::No;

    std::vector<git::Branch> branches;
    std::vector<BranchGroup> sections;

    size_t section_count() const { return sections.size(); }
    size_t section_len(size_t s) const { return s < sections.size() ? sections[s].rows.size() : 0; }
    const BranchRow* row_at(const components::list::IndexPath& p) const {
        if (p.section >= sections.size() || p.row >= sections[p.section].rows.size())
            return nullptr;
        return &sections[p.section].rows[p.row];
    }
    gui::AnyElement render_section_header(size_t s, gui::Window&, Cx&);
    gui::AnyElement render_row(List& l, components::list::IndexPath p, gui::Window& w, Cx& cx);
    gui::AnyElement render_search_header(components::list::QueryInput* input, gui::Window&, Cx&);
    gui::AnyElement render_empty(List&, gui::Window&, Cx& cx);
    gui::Task<void> update_matches(const std::string& query, gui::Window&, Cx&);
};

struct BranchPickerEvent {
    struct Chosen {
        git::Branch branch;
    };
    struct Create {
        std::string name;
    };
    struct Cancel {};
    std::variant<Chosen, Create, Cancel> kind;
};

class BranchPicker {
public:
    BranchPicker(std::vector<git::Branch> branches, gui::Window& window,
                 gui::Context<BranchPicker>& cx);

    const gui::Entity<BranchList::List>& list() const { return list_; }
    const gui::FocusHandle& focus_handle() const { return *focus_; }

    gui::AnyElement render(gui::Window& window, gui::Context<BranchPicker>& cx);

private:
    void on_list_event(const components::list::ListEvent& event, gui::Context<BranchPicker>& cx);

    gui::Entity<BranchList::List> list_;
    std::optional<gui::FocusHandle> focus_;
    std::vector<gui::Subscription> subscriptions_;
};

}  // namespace zephrin::git_panel
