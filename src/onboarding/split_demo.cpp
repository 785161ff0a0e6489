/*
 * Computes and draws a looping demo in which a pointer splits and closes panes. For each frame
 * split_demo_frame replays kScript from a fresh layout up to the given time, so nothing is carried
 * over between frames and a moment can be drawn by itself. split_demo_panes turns the resulting
 * layout into rectangles, used both to aim the pointer and to place the panes. split_demo_pane
 * draws the header buttons from the same HeaderForm values that the aiming uses, which keeps the
 * pointer on the buttons.
 */
#include "onboarding/split_demo.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/window/window.h"
#include "onboarding/demo.h"
#include "onboarding/design.h"
#include "onboarding/mock_pane.h"
#include "onboarding/mock_window.h"

namespace zephrin::onboarding::split_demo {
namespace {

constexpr uint8_t kSplitRight = 1;
constexpr uint8_t kSplitDown = 3;
constexpr uint8_t kClose = 4;
constexpr float kGap = 8;

struct Step {
    uint32_t pane;
    uint8_t action;
};
// Pane 1 is split into 1 and 2, pane 2 into 2 and 3, then 3 and 2 are closed, which leaves pane 1
// as at the start. The ids assume that the layout numbers its panes 1, 2, 3 in order of creation.
constexpr std::array<Step, 4> kScript = {
    {{1, kSplitRight}, {2, kSplitDown}, {3, kClose}, {2, kClose}}};

// Where a pane's header sits and how its buttons are spaced.
struct HeaderForm {
    float top, right, height, gap, button, drag_icon;
};
constexpr HeaderForm kCorner{4, 8, 22, 0, 22, 16};
constexpr HeaderForm kToolbar{29, 4, 38, 2, 28, 18};

// A lone browser needs 240 + 168 = 408 px to show its header, one among several panes 438. The 30
// px more match one 28 px toolbar button and its 2 px gap.
bool browser_has_header(float width, bool multi) {
    return width - 8 - 160 >= (multi ? 270.0f : 240.0f);
}

// The button's index counted from the header's right end.
float button_index(uint8_t action) {
    // Must match the order in which split_demo_pane adds the buttons, close being the rightmost.
    return action == kClose ? 0 : action == kSplitDown ? 1 : 2;
}

MockPaneKind pane_kind(uint32_t pane) {
    return pane == 1   ? MockPaneKind::Browser
           : pane == 2 ? MockPaneKind::Chat
                       : MockPaneKind::Terminal;
}

}  // namespace

// Insets the layout by kGap on all four sides; a layout without a root gives no panes.
std::vector<DemoPaneRect> split_demo_panes(const layout::Layout& layout, float width,
                                           float height) {
    std::vector<DemoPaneRect> out;
    if (!layout.root)
        return out;
    layout::LayoutBounds bounds;
    layout::layout_compute_bounds(*layout.root, {kGap, kGap, width - 2 * kGap, height - 2 * kGap},
                                  {}, bounds);
    for (const auto& pane : bounds.panes)
        out.push_back({pane.pane, pane.rect.x, pane.rect.y, pane.rect.width, pane.rect.height});
    return out;
}

SplitFrame split_demo_frame(double t, float width, float height) {
    SplitFrame frame;
    frame.layout = layout::fresh_layout();
    const float rest_x = 0.4f * width, rest_y = 0.62f * height;
    frame.pointer_x = rest_x;
    frame.pointer_y = rest_y;
    auto o = static_cast<float>(t - 0.8);
    if (o < 0)
        return frame;
    // Each step lasts 2 s: the button is focused at 1.25, pressed at 1.4 and acts at 1.55, and the
    // result stands until 2. A finished step is applied to the layout and its time taken off o, so
    // t = 3.3 starts with o = 2.5 and shows the second step at 0.5 s.
    for (const Step& step : kScript) {
        auto panes = split_demo_panes(frame.layout, width, height);
        auto it = std::find_if(panes.begin(), panes.end(),
                               [&](const DemoPaneRect& r) { return r.pane == step.pane; });
        if (it == panes.end())
            break;
        const bool browser = step.pane == 1;
        if (browser && !browser_has_header(it->width, panes.size() >= 2))
            break;
        const HeaderForm& form = browser ? kToolbar : kCorner;
        // Measured from the pane's right edge to the button's centre. Split right in the toolbar
        // has index 2, which gives 4 + 2 * 30 + 14 = 78 px.
        const float target_x = it->x + it->width - form.right -
                               button_index(step.action) * (form.button + form.gap) -
                               form.button / 2;
        const float target_y = it->y + form.top + form.height / 2;
        if (o < 1.55f) {
            if (browser) {
                float e = demo::ease_in_out(o / 1.25f);
                frame.pointer_x = demo::lerp(frame.pointer_x, target_x, e);
                frame.pointer_y = demo::lerp(frame.pointer_y, target_y, e);
            } else {
                // Corner buttons are hidden until revealed, so the pointer first goes to the
                // centre of the 28 px handle.
                const float handle = it->x + it->width - form.right - 14;
                if (o < 0.6f) {
                    float e = demo::ease_in_out(o / 0.6f);
                    frame.pointer_x = demo::lerp(frame.pointer_x, handle, e);
                    frame.pointer_y = demo::lerp(frame.pointer_y, target_y, e);
                } else {
                    // The pointer waits on the handle until 0.85 while the buttons appear. This
                    // relies on ease_in_out holding 0 for negative input and 1 for input beyond 1.
                    frame.pointer_x =
                        handle + (target_x - handle) * demo::ease_in_out((o - 0.85f) / 0.4f);
                    frame.pointer_y = target_y;
                    frame.reveal = {1, step.pane, demo::ease_out_quint((o - 0.6f) / 0.1f)};
                }
            }
            if (o >= 1.25f)
                frame.focus = {step.action, static_cast<uint8_t>(o >= 1.4f ? 1 : 0)};
            return frame;
        }
        // The target comes from the rectangles before the action, so the pointer stays where the
        // button was even after the panes have changed.
        frame.pointer_x = target_x;
        frame.pointer_y = target_y;
        // split_active takes no pane id and works on the active pane, so that has to be set first.
        frame.layout.active = step.pane;
        if (step.action == kClose)
            layout::remove_pane(frame.layout, step.pane);
        else
            layout::split_active(frame.layout, step.action == kSplitRight ? layout::PaneSide::Right
                                                                          : layout::PaneSide::Down);
        if (o < 2)
            return frame;
        o -= 2;
    }
    // Reached after the last step, or early when a step finds no pane or browser header to aim at;
    // the pointer then returns to its resting place. A full run takes 0.8 + 4 * 2 + 1.2 = 10 s.
    float e = demo::ease_in_out(std::max(o, 0.0f) / 1.2f);
    frame.pointer_x = demo::lerp(frame.pointer_x, rest_x, e);
    frame.pointer_y = demo::lerp(frame.pointer_y, rest_y, e);
    return frame;
}

gui::AnyElement split_demo_pane(const DemoPaneRect& rect, bool multi,
                                const DemoHeaderReveal& reveal, const DemoButtonFocus& focus,
                                gui::Window& window, gui::App& app) {
    const MockPaneKind kind = pane_kind(rect.pane);
    // Two splits and close, plus the drag dots when there are other panes. A browser too narrow
    // for them gets 0 slots and no header.
    const uint64_t slots = 3 + (multi ? 1 : 0);
    const bool toolbar = kind == MockPaneKind::Browser && browser_has_header(rect.width, multi);
    const bool has_header = kind != MockPaneKind::Browser || toolbar;
    auto frame =
        gui::div()
            .id(gui::ElementId("demo-pane", static_cast<int64_t>(rect.pane)))
            .absolute()
            .left(dp(rect.x))
            .top(dp(rect.y))
            .w(dp(rect.width))
            .h(dp(rect.height))
            .overflow_hidden()
            .bg(panel_color())
            .child(render_mock_pane_content(kind, has_header ? slots : 0, rect.width, window, app));
    if (!has_header)
        return frame;
    const HeaderForm& form = toolbar ? kToolbar : kCorner;
    auto header = gui::div()
                      .id(gui::ElementId("demo-pane-header", static_cast<int64_t>(rect.pane)))
                      .flex_row()
                      .items_center()
                      .absolute()
                      .top(dp(form.top))
                      .right(dp(form.right))
                      .h(dp(form.height))
                      .gap(dp(form.gap))
                      .rounded(dpa(4));
    const int64_t pane = rect.pane;
    const bool revealed = reveal.revealed && reveal.pane == rect.pane;
    // Until the pointer reveals them, the buttons of a corner header are replaced by one handle,
    // 28 px wide as the aiming in split_demo_frame expects.
    if (!toolbar && !revealed)
        return std::move(frame).child(std::move(header).child(mock_icon_button(
            gui::ElementId("demo-pane-handle", pane), "icons/more-1-line.svg", form.button, false,
            window, app, [](gui::Div d) { return std::move(d).w(dp(28)); })));
    // The plate is fixed to the right and widens to the left with the progress, never narrower
    // than the handle it replaces.
    if (!toolbar)
        header = std::move(header).child(gui::div()
                                             .id("demo-pane-plate")
                                             .absolute()
                                             .top(dp(0))
                                             .right(dp(0))
                                             .h(gui::fraction(1))
                                             .w(gui::fraction(reveal.progress))
                                             .min_w(dp(28))
                                             .rounded(dpa(4))
                                             .bg(gui::rgb(role::window_background)));
    auto row = gui::div()
                   .id("demo-pane-buttons")
                   .flex_row()
                   .items_center()
                   .gap(dp(form.gap))
                   .opacity(toolbar ? 1.0f : reveal.progress);
    if (multi)
        row = std::move(row).child(
            gui::div()
                .size(dp(form.button))
                .flex_row()
                .items_center()
                .justify_center()
                .rounded(dpa(4))
                .child(mock_icon("icons/dots-fill.svg", form.drag_icon, gui::rgb(role::text))));
    if (!toolbar) {
        constexpr std::array<const char*, 4> kKindIcons = {
            "icons/terminal-box-line.svg", "icons/world-2-line.svg", "icons/chat-3-line.svg",
            "icons/file-fill.svg"};
        // The icon table starts at kind 1 and keeps kind 0 at the end, so kind 3 uses index 2 and
        // kind 0 uses index 3.
        const auto k = static_cast<size_t>(kind);
        row = std::move(row).child(mock_icon_button(gui::ElementId("demo-pane-kind", pane),
                                                    kKindIcons[k == 0 ? 3 : k - 1], form.button,
                                                    false, window, app));
    }
    auto named = [&](const char* id, const char* icon, uint8_t code) {
        bool selected = focus.pressed != 2 && focus.kind == code;
        return mock_icon_button(gui::ElementId(id, pane), icon, form.button, selected, window, app);
    };
    row = std::move(row)
              .child(named("split-right", "icons/columns-2-line.svg", kSplitRight))
              .child(named("split-down", "icons/rows-2-line.svg", kSplitDown))
              .child(named("close", "icons/close-line.svg", kClose));
    return std::move(frame).child(std::move(header).child(std::move(row)));
}

gui::AnyElement SplitDemo::render(gui::Window& window, gui::App& app) const {
    demo::DemoTime time = demo::demo_clock("onboarding-split-demo", kLoop, window, app);
    SplitFrame frame = split_demo_frame(time.seconds, width_, height_);
    auto panes = split_demo_panes(frame.layout, width_, height_);
    const bool multi = panes.size() > 1;
    auto root = gui::div()
                    .id("split-demo")
                    .relative()
                    .w(dp(width_))
                    .h(dp(height_))
                    .bg(gui::rgb(role::raised_surface));
    for (const auto& rect : panes)
        root = std::move(root).child(
            split_demo_pane(rect, multi, frame.reveal, frame.focus, window, app));
    // The cover goes above the panes and the pointer so that the icon buttons below get no mouse
    // input.
    return std::move(root)
        .child(render_demo_cursor(frame.pointer_pressed(), frame.pointer_x, frame.pointer_y))
        .child(gui::div().absolute().inset(dp(0)).block_mouse())
        .child(std::move(time.ticker));
}

}  // namespace zephrin::onboarding::split_demo
