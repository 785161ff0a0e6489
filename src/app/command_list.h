#pragma once

// The palette's command list: a query input over the offered commands, grouped under their
// categories in table order and narrowed as the user types (a command stays when its title, or
// failing that its keywords, contain the trimmed, lower-cased query). Confirming a row reports it;
// the window runs it. A row that opens a choice list replaces the commands by that list (the
// current value selected); confirming a choice reports the list and the value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/view_slot.h"
#include "components/list/list_state.h"
#include "gui/app/entity.h"
#include "gui/app/subscription.h"

namespace zephrin::settings {
struct Config;
}
namespace zephrin::commands {
enum class ChoiceList : uint8_t;
}

namespace zephrin::app {

// One entry of a choice list: its label and the setting value it stands for (the value's code in
// its enumeration; for the working effect, 2 stands for no effect).
struct PaletteChoice {
    std::string_view label;
    uint8_t value{0};
};
// The entries of `list` in the order shown; none for the simulator picker, which is not a list of
// the palette.
std::span<const PaletteChoice> palette_choices(commands::ChoiceList list);
// The value `config` holds for the setting `list` chooses.
uint8_t chosen_value(commands::ChoiceList list, const settings::Config& config);
// Sets the setting `list` chooses to `value` in `config`; a value of no entry changes nothing.
void apply_choice(commands::ChoiceList list, uint8_t value, settings::Config& config);
// The entries of `list` (indices) whose labels contain the trimmed, lower-cased query.
std::vector<size_t> filter_choices(commands::ChoiceList list, std::string_view query);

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
    static constexpr components::list::CancelPassesOn kCancel =
        components::list::CancelPassesOn::Yes;

    std::vector<size_t> offered;
    // The choice list shown in place of the commands, and the command row that opened it.
    std::optional<commands::ChoiceList> choice;
    size_t choice_row{0};
    // Table rows, or with a choice list, indices into its entries.
    std::vector<size_t> rows;
    std::vector<CommandSection> sections;
    gui::WeakEntity<CommandList> owner;

    // The table row (or choice entry) at `path`, or none.
    std::optional<size_t> row_at(const components::list::IndexPath& path) const;
    // Recomputes the rows and sections for `query` in the current mode.
    void filter(std::string_view query);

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
    struct ChoiceMade {
        commands::ChoiceList list;
        uint8_t value{0};
    };
    // The user changed the query.
    struct QueryChanged {};

    // A list over `offered` (table rows in palette order) with the first row selected.
    static gui::Entity<CommandList> create(std::vector<size_t> offered, gui::Window& window,
                                           gui::App& app);

    void focus(gui::Window& window, gui::App& app);
    // Backspace in a choice list whose query is empty goes back to the commands (true), unless an
    // input method is composing in the query.
    bool back_on_backspace(gui::App& app) const;
    // Whether an input method composes text in the query.
    bool composing(const gui::App& app) const;
    // The choice list shown, if any.
    std::optional<commands::ChoiceList> choice(const gui::App& app) const;
    gui::AnyElement render(gui::Window& window, gui::Context<CommandList>& cx);

    const ListEntity& list() const { return list_; }

private:
    ListEntity list_;
    std::vector<gui::Subscription> subscriptions_;
};

}  // namespace zephrin::app
