#pragma once

// The alerts' own actions: clearing every alert and the two alert switches. The window answers the
// first; the switches are application-level listeners beside the global key bindings.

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

}  // namespace alerts
