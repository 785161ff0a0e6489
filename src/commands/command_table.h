#pragma once

// The user commands that can be found by name: the command palette lists and runs them, the
// settings page builds its switches from them, the developer tools panel groups them. Each row
// couples what the user sees with what it does (an action to dispatch or a choice list to open)
// and, for a switch, how to read its state. The table is compiled in and never changes.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "gui/input/action.h"

namespace gui {
class App;
}
namespace zephrin::settings {
struct Config;
}

namespace zephrin::commands {

// How the palette runs a row.
enum class CommandKind : uint8_t {
    Dispatch = 0,          // close the palette, then dispatch the action
    DispatchStayOpen = 1,  // dispatch and leave the palette open (a switch shows its new state)
    ChoiceList = 2,        // open a choice list
};

enum class ChoiceList : uint8_t {
    Simulator = 0,
    FileIconTheme = 1,
    WorkingEffect = 2,
    AgentFinishedIndicator = 3,
    NewPane = 4,
};

struct CommandEntry {
    CommandKind kind;
    ChoiceList choice_list;                    // with ChoiceList rows; Simulator (0) otherwise
    std::unique_ptr<gui::Action> (*action)();  // a fresh action value; null for choice lists
    std::string_view title;
    std::string_view category;
    std::string_view icon;
    std::string_view keywords;
    std::string_view developer_group;
    bool (*switch_state)(const gui::App&);        // present exactly on switches
    bool (*shown_when)(const settings::Config&);  // absent: always offered
};

inline constexpr size_t kCommandCount = 42;
extern const std::array<CommandEntry, kCommandCount> kCommandTable;

// Whether `row` is offered with `config` (its condition, and whether this platform can run it).
bool offered(size_t row, const settings::Config& config);

// The palette's list: row 0 first, then every other offered row in table order.
std::vector<size_t> palette_rows(const settings::Config& config);

// The settings page: the switches and the new-tab kind choice, grouped by category in the order
// of each group's first row, rows in table order within a group.
struct SettingsGroup {
    std::string_view category;
    std::vector<size_t> rows;
    friend bool operator==(const SettingsGroup&, const SettingsGroup&) = default;
};
std::vector<SettingsGroup> settings_page_groups(const settings::Config& config);

// The rows a developer tools section lists.
std::vector<size_t> developer_rows(std::string_view section);

}  // namespace zephrin::commands
