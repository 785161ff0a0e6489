#pragma once

// The "Stay organized" page's demo: a 16.2 s loop in which the pointer, inside the mock main
// window, opens a browser tab, switches workspaces, closes the tab, renames a workspace to
// "dashboard" and folds the sidebar again. Each frame replays the script from the initial state.

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "gui/element/element.h"
#include "onboarding/mock_window.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::onboarding::workspace_demo {

inline constexpr double kLoop = 16.2;

struct WorkspaceDemoState {
    MockMenu menu{MockMenu::None};
    size_t menu_workspace{0};
    std::array<std::vector<MockTab>, 3> tabs;
    std::array<size_t, 3> selected_tab{};
    size_t workspace{0};
    bool typing{false};
    double typing_start{0};
    bool sidebar_open{false};
    double toggle_time{-std::numeric_limits<double>::infinity()};
    bool renaming{false};
    bool renamed{false};
};

WorkspaceDemoState initial_state();

// Applies the action `code` (with its kind argument or index) at time `tau`.
void apply_workspace_demo_step(WorkspaceDemoState& state, uint8_t code, uint8_t argument,
                               int64_t index, double tau);

// The mock window's state for demo state `state` at loop time `t`.
MockWindowState workspace_demo_window_state(const WorkspaceDemoState& state, double t,
                                            MockTarget target, size_t target_index, bool pressed,
                                            float cursor_x, float cursor_y);

struct WorkspaceFrame {
    WorkspaceDemoState state;
    MockWindowState window;
};
// The replay at loop time `m` in a demo area of `width` × `height`.
WorkspaceFrame workspace_demo_frame(double m, float width, float height);

class WorkspaceDemo {
public:
    WorkspaceDemo(float width, float height, float radius)
        : width_(width), height_(height), radius_(radius) {}
    gui::AnyElement render(gui::Window& window, gui::App& app) const;

private:
    float width_;
    float height_;
    float radius_;
};

}  // namespace zephrin::onboarding::workspace_demo
