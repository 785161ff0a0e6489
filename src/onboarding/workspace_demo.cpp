/*
 * Computes one picture of a looping pointer demo from the loop time alone. A fixed script is
 * walked from a fresh demo state: steps already over are applied in order, the step under way only
 * moves, hovers or presses the pointer, and later ones are not reached. The resulting demo state
 * is then translated into the mock window's state, which the element draws. No demo state survives
 * between frames, so a time gives the same picture whichever frame came before it.
 */
#include "onboarding/workspace_demo.h"

#include <algorithm>
#include <cmath>

#include "base/panic.h"
#include "gui/element/div.h"
#include "onboarding/demo.h"

namespace zephrin::onboarding::workspace_demo {
namespace {

constexpr const char* kNewName = "dashboard";

struct DemoStep {
    uint8_t code;
    // Read by code 1 alone, as the second field of the tab it adds.
    uint8_t argument;
    // The workspace for codes 2 and 4, the tab for code 3; the other codes ignore it.
    int64_t index;
    // Seconds from this step's start to the next one's. A pointer step acts 1.1 s after its start,
    // so it needs at least that much; the rest is a pause to look at the result.
    float duration;
    MockTarget target;
    size_t target_index;
};

// These codes act at their very start and leave the pointer where it is.
constexpr bool instant(uint8_t code) {
    return code == 6 || code == 7;
}

const std::array<DemoStep, 10>& script() {
    // Order matters: tab 2 can be closed only because code 1 added it to workspace 0 and the demo
    // has switched back there. With the 0.8 s lead-in and the 1 s glide home, the durations (14.4
    // s) must add up to `kLoop`: 0.8 + 14.4 + 1 = 16.2.
    static const std::array<DemoStep, 10> steps = {{
        {0, 0, 0, 1.6f, MockTarget::NewTabButton, 0},
        {1, 2, 0, 1.6f, MockTarget::MenuRow, new_tab_menu_row(2)},
        {2, 0, 1, 1.6f, MockTarget::RailMark, 1},
        {2, 0, 0, 1.6f, MockTarget::RailMark, 0},
        {3, 0, 2, 1.6f, MockTarget::TabClose, 2},
        {4, 0, 0, 1.6f, MockTarget::RailMark, 0},
        {5, 0, 0, 1.3f, MockTarget::MenuRow, 0},
        {6, 0, 0, 1.2f, MockTarget::Nothing, 0},
        {7, 0, 0, 0.7f, MockTarget::Nothing, 0},
        {8, 0, 0, 1.6f, MockTarget::SidebarToggle, 0},
    }};
    return steps;
}

// Only the moment of the flip is stored; the window state derives the slide from it. A flip during
// a running slide would make the width jump, so toggles must lie at least 0.25 s apart.
void toggle_sidebar(WorkspaceDemoState& s, double tau) {
    s.sidebar_open = !s.sidebar_open;
    s.toggle_time = tau;
}

}  // namespace

WorkspaceDemoState initial_state() {
    WorkspaceDemoState s;
    s.tabs[0] = {{"Fix the login flow", 3}, {"cargo test", 1}};
    s.selected_tab[0] = 1;
    s.tabs[1] = {{"Landing page copy", 3}, {"npm run dev", 1}};
    s.tabs[2] = {{"psql", 1}};
    return s;
}

void apply_workspace_demo_step(WorkspaceDemoState& s, uint8_t code, uint8_t argument, int64_t index,
                               double tau) {
    auto& tabs = s.tabs[s.workspace];
    auto& selected = s.selected_tab[s.workspace];
    switch (code) {
        case 0:
            s.menu = MockMenu::NewTab;
            return;
        case 1:
            s.menu = MockMenu::None;
            tabs.push_back({"Example Domain", argument});
            selected = tabs.size() - 1;
            return;
        case 2:
            ZCHECK(index >= 0 && index < 3, "the demo switched to a workspace it does not have");
            s.workspace = static_cast<size_t>(index);
            return;
        case 3:
            // Checked before the erase, which is undefined for an index outside the list.
            ZCHECK(index >= 0 && static_cast<size_t>(index) < tabs.size(),
                   "the demo closed a tab it does not have");
            tabs.erase(tabs.begin() + index);
            // Keeps the selection inside the shortened list: closing tab 2 of three while it is
            // selected gives min(2, 1) = 1. An empty list gives 0.
            selected = std::min(selected, tabs.empty() ? 0 : tabs.size() - 1);
            return;
        case 4:
            s.menu = MockMenu::Workspace;
            s.menu_workspace = static_cast<size_t>(index);
            return;
        case 5:
            s.menu = MockMenu::None;
            s.renaming = true;
            toggle_sidebar(s, tau);
            return;
        case 6:
            s.typing = true;
            // A short wait with the old name still selected: typing applied at 11.7 counts letters
            // from 11.9.
            s.typing_start = tau + 0.2;
            return;
        case 7:
            s.renaming = false;
            s.renamed = true;
            return;
        default:
            toggle_sidebar(s, tau);
    }
}

MockWindowState workspace_demo_window_state(const WorkspaceDemoState& s, double t,
                                            MockTarget target, size_t target_index, bool pressed,
                                            float cursor_x, float cursor_y) {
    MockWindowState w;
    size_t typed = 0;
    // Negative times are raised to 0 before the cast, since a negative double has no `size_t`
    // value. At 12.2 this gives floor(0.3 / 0.07) = 4 letters, "dash".
    if (s.typing)
        typed = static_cast<size_t>(std::floor(std::max((t - s.typing_start) / 0.07, 0.0)));
    if (!s.renaming) {
        w.name_edit_mode = NameEditMode::NotEditing;
    } else if (typed > 0) {
        w.name_edit_mode = NameEditMode::Typing;
        // The 9 is the length of `kNewName` and has to change with it, or a longer name would stop
        // short while being typed.
        w.name_editor_text = std::string(kNewName).substr(0, std::min<size_t>(typed, 9));
    } else {
        w.name_edit_mode = NameEditMode::Selected;
        w.name_editor_text = DEMO_WORKSPACES[s.workspace].name;
    }
    w.workspace_name = s.workspace == 0 && s.renamed ? kNewName : DEMO_WORKSPACES[s.workspace].name;
    w.tabs = s.tabs[s.workspace];
    w.selected_tab = s.selected_tab[s.workspace];
    w.selected_workspace = s.workspace;
    w.menu = s.menu;
    w.menu_workspace = s.menu_workspace;
    // A quarter-second slide. The initial toggle time of minus infinity clamps to 1, so the
    // sidebar starts fully closed instead of sliding shut.
    float a = static_cast<float>(std::clamp(4 * (t - s.toggle_time), 0.0, 1.0));
    float e = 1 - std::pow(1 - a, 5.0f);
    w.sidebar_open = s.sidebar_open ? e : 1 - e;
    w.tree_open = 0;
    w.target = target;
    w.target_index = target_index;
    w.pressed = pressed;
    w.cursor_x = cursor_x;
    w.cursor_y = cursor_y;
    return w;
}

WorkspaceFrame workspace_demo_frame(double m, float width, float height) {
    WorkspaceDemoState s = initial_state();
    const float rest_x = 0.55f * width, rest_y = 0.6f * height;
    float x = rest_x, y = rest_y;
    MockTarget target = MockTarget::Nothing;
    size_t target_index = 0;
    bool pressed = false;
    // Captures by reference, so each return packs the state and pointer as they are at that
    // moment.
    auto finish = [&] {
        return WorkspaceFrame{
            s, workspace_demo_window_state(s, m, target, target_index, pressed, x, y)};
    };
    double start = 0.8;
    if (m < start)
        return finish();
    for (const DemoStep& step : script()) {
        // Holds the result of the previous step through its pause; without this an instant step
        // would be applied too early.
        if (m < start)
            return finish();
        if (instant(step.code)) {
            apply_workspace_demo_step(s, step.code, step.argument, step.index, start);
            start += step.duration;
            continue;
        }
        const double g = m - start;
        // The target is located in the window as it looks before this step acts, since its
        // position can depend on the open menu or sidebar.
        MockWindowState now =
            workspace_demo_window_state(s, m, MockTarget::Nothing, 0, false, x, y);
        auto [px, py] = mock_target_point(now, step.target, step.target_index, width);
        if (g >= 1.1) {
            // Stamped with the scheduled time, not `m`; otherwise each replay would restart the
            // sidebar's slide.
            apply_workspace_demo_step(s, step.code, step.argument, step.index, start + 1.1);
            x = px;
            y = py;
            start += step.duration;
            continue;
        }
        float e = demo::ease_in_out(static_cast<float>(std::max(g, 0.0) / 0.65));
        x = demo::lerp(x, px, e);
        y = demo::lerp(y, py, e);
        // The pointer has arrived at 0.65 s, shows as pressed from 0.95 s and acts at 1.1 s. For
        // the first step, starting at 0.8, that is 1.45, 1.75 and 1.9.
        if (g >= 0.65) {
            target = step.target;
            target_index = step.target_index;
            pressed = g >= 0.95;
        }
        return finish();
    }
    // After the last step the pointer takes one second to return to its resting place, so the loop
    // can restart without a jump.
    float e = demo::ease_in_out(static_cast<float>(std::max(m - start, 0.0)));
    x = demo::lerp(x, rest_x, e);
    y = demo::lerp(y, rest_y, e);
    return finish();
}

gui::AnyElement WorkspaceDemo::render(gui::Window& window, gui::App& app) const {
    demo::DemoTime time = demo::demo_clock("onboarding-workspace-demo", kLoop, window, app);
    WorkspaceFrame frame = workspace_demo_frame(time.seconds, width_, height_);
    return gui::div()
        .id("workspace-demo")
        .relative()
        .child(render_mock_window(frame.window, window, app, width_, height_, radius_))
        .child(std::move(time.ticker));
}

}  // namespace zephrin::onboarding::workspace_demo
