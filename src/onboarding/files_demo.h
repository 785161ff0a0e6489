#pragma once

// The "Find any file" page's demo: a 9.8 s loop in which the pointer opens the mock window's file
// tree, expands "src", opens "main.rs" as a tab, closes the tree and then the tab. Each frame
// replays the script from the initial state.

#include <limits>
#include <optional>
#include <vector>

#include "gui/element/element.h"
#include "onboarding/mock_window.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::onboarding::files_demo {

inline constexpr double kLoop = 9.8;

struct FilesDemoState {
    std::vector<MockTreeRow> tree_rows;
    std::vector<MockTab> tabs;
    size_t selected_tab{0};
    std::optional<size_t> selected_row;
    bool tree_open{false};
    double toggle_time{-std::numeric_limits<double>::infinity()};
};

FilesDemoState initial_state();
void apply_files_demo_step(FilesDemoState& state, int64_t code, int64_t index, double tau);
// The replay at loop time `m` in a demo area of `width` × `height`.
MockWindowState files_demo_frame(double m, float width, float height);

class FilesDemo {
public:
    FilesDemo(float width, float height, float radius)
        : width_(width), height_(height), radius_(radius) {}
    gui::AnyElement render(gui::Window& window, gui::App& app) const;

private:
    float width_;
    float height_;
    float radius_;
};

}  // namespace zephrin::onboarding::files_demo
