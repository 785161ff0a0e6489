#pragma once

// The palette's command list: a query input over the offered commands, grouped under their
// categories in table order and narrowed as the user types (a command stays when its title, or
// failing that its keywords, contain the trimmed, lower-cased query). Confirming a row reports it;
// the window runs it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "components/list/list_state.h"
#include "gui/app/entity.h"
#include "gui/app/subscription.h"

namespace zephrin::app {

// The offered rows (`offered`, table indices in palette order) that `query` keeps.
std::vector<size_t> filter_commands(const std::vector<size_t>& offered, std::string_view query);

// Consecutive rows of one category share a section; a category met again later starts another.
struct CommandSection {
    std::string_view title;
    size_t first{0};  // index into the filtered rows
    size_t len{0};
};
std::vector<CommandSection> command_sections(const std::vector<size_t>& rows);

class CommandList;

struct CommandRows {
    using List = components::list::ListState<CommandRows>;
    using Cx = gui::Context<List>;
    static constexpr components::list::CancelPassesOn kCancel = components::list::CancelPassesOn::Yes;

    std::vector<size_t> offered;
    std::vector<size_t> rows;
    std::vector<CommandSection> sections;
    gui::WeakEntity<CommandList> owner;

    // The table row at `path`, or none.
    std::optional<size_t> row_at(const components::list::IndexPath& path) const;

    size_t section_count() const { return sections.size(); }
    size_t section_len(size_t section) const {
        return section < sections.size() ? sections[section].len : 0;
    }
    gui::AnyElement render_section_header(size_t section, gui::Window&, Cx&);
    gui::AnyElement render_row(List& list, components::list::IndexPath path, gui::Window& window,
                               Cx& cx);
    gui::AnyElement render_search_header(components::list::QueryInput* input, gui::Window&, Cx&);
    gui::AnyElement render_empty(List&, gui::Window&, Cx&);
    gui::Task<void> update_matches(const std::string& query, gui::Window&, Cx&);
};

class CommandList {
public:
    using ListEntity = gui::Entity<CommandRows::List>;

    struct Chosen {
        size_t row{0};  // index into the command table
    };

    // A list over `offered` (table rows in palette order) with the first row selected.
    static gui::Entity<CommandList> create(std::vector<size_t> offered, gui::Window& window,
                                           gui::App& app);

    void focus(gui::Window& window, gui::App& app);
    gui::AnyElement render(gui::Window& window, gui::Context<CommandList>& cx);

    const ListEntity& list() const { return list_; }

private:
    ListEntity list_;
    std::vector<gui::Subscription> subscriptions_;
};

// What the palette holds while it shows the command list.
struct CommandSlot {
    gui::Entity<CommandList> view;
    std::vector<gui::Subscription> subscriptions;
};

}  // namespace zephrin::app
