#pragma once

// Where the main window reopens from its saved state: the saved size, never below the window's
// minimum, at the saved position when that point still lies on a display, else centred.

#include <vector>

#include "app_state/session_state.h"
#include "gui/platform/platform_window.h"

namespace zephrin::startup {

inline constexpr gui::Size<> kMinimumWindowSize{800, 480};

struct OpeningBounds {
    gui::Bounds<> bounds;
    bool centered{false};
};

OpeningBounds saved_window_bounds(const app_state::WindowState& saved,
                                  const std::vector<gui::Display>& displays);

}  // namespace zephrin::startup
