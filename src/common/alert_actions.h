#pragma once

// The alerts' own actions: clearing every alert and the two alert switches. The window answers the
// first; the switches are application-level listeners beside the global key bindings. AddMock and
// SimulateError can be bound and listed by name; nothing here answers them.

#include <string_view>

#include "gui/input/action.h"

namespace alerts {

struct ClearAll final : gui::ActionOf<ClearAll> {
    static constexpr std::string_view kName = "alerts::ClearAll";
};
struct ToggleMenu final : gui::ActionOf<ToggleMenu> {
    static constexpr std::string_view kName = "alerts::ToggleMenu";
};
struct ToggleEnabled final : gui::ActionOf<ToggleEnabled> {
    static constexpr std::string_view kName = "alerts::ToggleEnabled";
};
struct AddMock final : gui::ActionOf<AddMock> {
    static constexpr std::string_view kName = "alerts::AddMock";
};
struct SimulateError final : gui::ActionOf<SimulateError> {
    static constexpr std::string_view kName = "alerts::SimulateError";
};

}  // namespace alerts
