/*
 * Computes a frame of the demo from the loop time alone. files_demo_frame starts from
 * initial_state, applies each script step whose click is over and places the pointer within the
 * step under way; window_state turns the result into what the mock window draws. Nothing is kept
 * between frames, so they may be skipped, but steps must run in script order because later indices
 * name rows and tabs that earlier steps added.
 */
#include "onboarding/files_demo.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/panic.h"
#include "gui/element/div.h"
#include "onboarding/demo.h"

namespace zephrin::onboarding::files_demo {
namespace {

// 1.1 s of pointer action and 0.5 s of rest. Steps begin at 0.8, 2.4, 4.0, 5.6 and 7.2.
constexpr double kStepLength = 1.6;

struct DemoStep {
    int64_t code;
    int64_t index;
};
// Code 0 toggles the tree, 1 expands a row, 2 opens a row as a tab, 3 closes a tab. Row 3 is
// "main.rs" only once row 2 is expanded, and tab 2 is the one it opened.
constexpr std::array<DemoStep, 5> kScript = {{{0, 0}, {1, 2}, {2, 3}, {0, 0}, {3, 2}}};

std::pair<MockTarget, size_t> target_of(const DemoStep& step) {
    if (step.code == 0)
        return {MockTarget::FileTreeToggle, 5};
    if (step.code == 1 || step.code == 2)
        return {MockTarget::TreeRow, static_cast<size_t>(step.index)};
    return {MockTarget::TabClose, static_cast<size_t>(step.index)};
}

MockWindowState window_state(const FilesDemoState& s, double m, MockTarget target, size_t index,
                             bool pressed, float x, float y) {
    MockWindowState w;
    w.workspace_name = "zephrin";
    w.name_edit_mode = NameEditMode::NotEditing;
    w.selected_workspace = 0;
    w.sidebar_open = 0;
    w.menu = MockMenu::None;
    w.tabs = s.tabs;
    w.selected_tab = s.selected_tab;
    w.tree_rows = s.tree_rows;
    w.tree_selection = s.selected_row;
    // The panel moves for a quarter second. The initial toggle time of minus infinity clamps to 1,
    // so the tree starts fully closed. Closing from 6.7, at 6.8 `a` is 0.4 and 0.6^5 = 0.078 of
    // the panel is left.
    float a = static_cast<float>(std::clamp((m - s.toggle_time) * 4, 0.0, 1.0));
    float p = 1 - std::pow(1 - a, 5.0f);
    w.tree_open = s.tree_open ? p : 1 - p;
    w.target = target;
    w.target_index = index;
    w.pressed = pressed;
    w.cursor_x = x;
    w.cursor_y = y;
    return w;
}

}  // namespace

// kScript counts on "src" being row 2 and on there being two tabs.
FilesDemoState initial_state() {
    FilesDemoState s;
    s.tree_rows = {{".github", 0, true, false},
                   {"assets", 0, true, false},
                   {"src", 0, true, false},
                   {"Cargo.toml", 0, false, false},
                   {"README.md", 0, false, false}};
    s.tabs = {{"Fix the login flow", 3}, {"cargo test", 1}};
    return s;
}

void apply_files_demo_step(FilesDemoState& s, int64_t code, int64_t index, double tau) {
    if (code == 0) {
        s.tree_open = !s.tree_open;
        s.toggle_time = tau;
        return;
    }
    if (code == 1 || code == 2) {
        ZCHECK(index >= 0 && static_cast<size_t>(index) < s.tree_rows.size(),
               "the demo picked a tree row it does not have");
        auto row = static_cast<size_t>(index);
        s.selected_row = row;
        if (code == 1) {
            s.tree_rows[row].expanded = true;
            uint32_t depth = s.tree_rows[row].depth + 1;
            s.tree_rows.insert(
                s.tree_rows.begin() + index + 1,
                {{"main.rs", depth, false, false}, {"server.rs", depth, false, false}});
        } else {
            s.tabs.push_back({s.tree_rows[row].name, 0});
            s.selected_tab = s.tabs.size() - 1;
        }
        return;
    }
    ZCHECK(index >= 0 && static_cast<size_t>(index) < s.tabs.size(),
           "the demo closed a tab it does not have");
    s.tabs.erase(s.tabs.begin() + index);
    // Closing tab 2 of three while it is selected moves the selection to 1.
    s.selected_tab = std::min(s.selected_tab, s.tabs.size() - 1);
}

MockWindowState files_demo_frame(double m, float width, float height) {
    FilesDemoState s = initial_state();
    const float rest_x = 0.45f * width, rest_y = 0.6f * height;
    float x = rest_x, y = rest_y;
    double start = 0.8;
    if (m < start)
        return window_state(s, m, MockTarget::Nothing, 0, false, x, y);
    for (const DemoStep& step : kScript) {
        if (m < start)
            return window_state(s, m, MockTarget::Nothing, 0, false, x, y);
        const double d = m - start;
        auto [target, index] = target_of(step);
        auto [px, py] = mock_target_point(window_state(s, m, MockTarget::Nothing, 0, false, x, y),
                                          target, index, width);
        if (d >= 1.1) {
            // The toggle time is the click's own time, not `m`, so the panel's movement is the
            // same whichever frames get drawn.
            apply_files_demo_step(s, step.code, step.index, start + 1.1);
            x = px;
            y = py;
            start += kStepLength;
            continue;
        }
        float e = demo::ease_in_out(static_cast<float>(std::max(d, 0.0) / 0.65));
        x = demo::lerp(x, px, e);
        y = demo::lerp(y, py, e);
        // The pointer travels for 0.65 s, hovers until 0.95 and presses until 1.1: at 8.2 the last
        // step is 1.0 s old, so it is pressing.
        if (d >= 0.65)
            return window_state(s, m, target, index, d >= 0.95, x, y);
        return window_state(s, m, MockTarget::Nothing, 0, false, x, y);
    }
    // The script ends at 8.8, leaving one second to glide back to the rest point, where the next
    // loop begins without a jump.
    float e = demo::ease_in_out(static_cast<float>(std::max(m - start, 0.0)));
    return window_state(s, m, MockTarget::Nothing, 0, false, demo::lerp(x, rest_x, e),
                        demo::lerp(y, rest_y, e));
}

gui::AnyElement FilesDemo::render(gui::Window& window, gui::App& app) const {
    demo::DemoTime time = demo::demo_clock("onboarding-files-demo", kLoop, window, app);
    MockWindowState state = files_demo_frame(time.seconds, width_, height_);
    return gui::div()
        .id("files-demo")
        .relative()
        .child(render_mock_window(state, window, app, width_, height_, radius_))
        .child(std::move(time.ticker));
}

}  // namespace zephrin::onboarding::files_demo
