// Frames of the main window holding 10 workspaces of 100 tabs each (two panes per tab): the start
// from that saved session to the first frame, the frame after switching the active workspace and
// the frame after activating another tab, each with its idle pass, sidebar, panes and layout
// (painted into a scene, not rasterised).

#include <benchmark/benchmark.h>

#include <memory>

#include "app/app_window.h"
#include "app/window_parts.h"
#include "assets/assets.h"
#include "components/input/input_state.h"
#include "components/theme/theme.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"
#include "settings/settings_global.h"
#include "tab_strip/tab_list.h"
#include "tab_strip/tab_strip.h"
#include "tab_strip/time_labels.h"
#include "workbench/test_support/saved_forms.h"

namespace {

using namespace zephrin;
using namespace zephrin::app_state;

// The spans point at the built-in fonts' bytes rather than copying them, so those bytes have to
// outlive every use of the returned list.
std::vector<std::span<const uint8_t>> fonts() {
    std::vector<std::span<const uint8_t>> out;
    for (const auto& f : assets::builtin_fonts())
        out.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
    return out;
}

// Builds 1,000 tabs, pushed workspace by workspace: indices 0 to 99 belong to workspace 1, 100 to
// 199 to workspace 2, and so on. No tab id is set here, so code that needs one reads it from the
// window's own workbench.
SessionState big_window() {
    SessionState s;
    for (uint32_t w = 1; w <= 10; ++w) {
        std::string dir = "/tmp/bench/w" + std::to_string(w);
        s.workspaces.push_back(workbench::Workbench::new_workspace(w, dir));
        for (int t = 0; t < 100; ++t) {
            TabState tab;
            tab.workspace = w;
            // The benchmark clocks stand still at 100, far short of this deadline, so no tab comes
            // due for idling while frames are measured.
            tab.idle_deadline = AwakeTime{1'000'000, 0};
            tab.pane_group.directory = dir;
            // The leaves name panes 1 and 2, the same ids the two pane records below are stored
            // under; the split node has its own id, 3. Change the ids in the tree and in the
            // records together.
            tab.pane_group.layout = {
                LayoutNode{SplitNode{3, Axis::Vertical, 0.5f, LayoutNode{PaneNode{1}},
                                     LayoutNode{PaneNode{2}}}},
                1, 4};
            tab.pane_group.panes.emplace_back(1, TerminalState{dir, 13.0f, std::nullopt});
            // The path differs for every tab, from w1/notes-0.md to w10/notes-99.md, so no two
            // document panes share a file.
            tab.pane_group.panes.emplace_back(
                2, DocumentState{dir, Path(dir + "/notes-" + std::to_string(t) + ".md"), {}});
            s.tabs.push_back(std::move(tab));
        }
    }
    // The two selections have to agree: tab 0 was pushed in the first pass of the outer loop and
    // so lies in workspace 1.
    s.active_workspace = 1;
    s.active = 0;
    return s;
}

// Member order matters here. The window is created in the initialiser list from the context and
// the clock, so both are declared before it, and destruction runs the other way: test window,
// window, then context. The test window is optional because it is opened only after the platform
// and theme are installed in the constructor body.
struct Bench {
    // The tabs are titled by their kinds' saved forms, as in the application.
    workbench::testing::KindSavedForms saved_forms;
    gui::TestAppContext cx;
    // The clock reads through this shared value, which nothing here advances, so time-dependent
    // parts of a frame see the same moment in every iteration.
    std::shared_ptr<AwakeTime> raw = std::make_shared<AwakeTime>(AwakeTime{100, 0});
    AwakeClock clock{[r = raw] { return *r; }, "bench"};
    gui::Entity<app::AppWindow> window;
    std::optional<gui::TestWindow> test_window;

    Bench() : window(app::AppWindow::create(cx.app(), clock, big_window(), "/tmp/bench", nullptr)) {
        gui::install_test_platform(cx.app(), fonts());
        // Pane contents draw with the application's theme, as in the running app.
        components::theme::Theme::install(cx.app());
        test_window.emplace(gui::TestWindow::open(cx, gui::root_view(window), {1100, 740}));
        // Recording is switched off so that its cost stays out of the measured frames; only the
        // divider benchmark turns it on, briefly, to look up an element.
        test_window->window().set_record_element_tree(false);
    }
    void frame() {
        test_window->window().refresh();
        test_window->draw();
        benchmark::DoNotOptimize(test_window->scene().primitives().size());
    }
};

void BM_SwitchWorkspaceFrame(benchmark::State& state) {
    Bench b;
    uint32_t next = 0;
    for (auto _ : state) {
        b.cx.update(b.window, [&](app::AppWindow& w, gui::Context<app::AppWindow>& c) {
            // Cycles through workspaces 1 to 10: `next` 0 gives 1, 9 gives 10, and 10 gives 1
            // again. The very first iteration therefore activates the workspace that is already
            // active.
            w.activate_workspace(next % 10 + 1);
            c.notify();
        });
        ++next;
        b.frame();
    }
}
BENCHMARK(BM_SwitchWorkspaceFrame)->Unit(benchmark::kMicrosecond);

void BM_ActivateTabFrame(benchmark::State& state) {
    Bench b;
    size_t i = 0;
    for (auto _ : state) {
        b.cx.update(b.window, [&](app::AppWindow& w, gui::Context<app::AppWindow>& c) {
            const auto& tabs = w.workbench().tabs;
            // 37 shares no factor with 1,000, so every tab is visited once before any repeats. In
            // saved order the indices run 0, 37, 74, 111, so the first three tabs lie in workspace
            // 1 and the fourth in workspace 2: the figure mixes tab changes within a workspace
            // with ones that cross into another.
            w.activate_tab(tabs[(i * 37) % tabs.size()].id);
            c.notify();
        });
        ++i;
        b.frame();
    }
}
BENCHMARK(BM_ActivateTabFrame)->Unit(benchmark::kMicrosecond);

// Start-up with a large saved session: the restore into the window model (every tab's pane group
// rebuilt) and the window's first frame, from the saved record to a painted scene.
void BM_RestoreToFirstFrame(benchmark::State& state) {
    // The context, platform, theme and clock are set up once, outside the loop, so an iteration
    // pays only for its own window.
    workbench::testing::KindSavedForms saved_forms;
    gui::TestAppContext cx;
    gui::install_test_platform(cx.app(), fonts());
    components::theme::Theme::install(cx.app());
    auto raw = std::make_shared<AwakeTime>(AwakeTime{100, 0});
    AwakeClock clock{[raw] { return *raw; }, "bench"};
    for (auto _ : state) {
        state.PauseTiming();
        // The session is moved into the window below, so each iteration needs a new one; building
        // it is left out of the time.
        SessionState saved = big_window();
        state.ResumeTiming();
        auto window =
            app::AppWindow::create(cx.app(), clock, std::move(saved), "/tmp/bench", nullptr);
        auto test_window = gui::TestWindow::open(cx, gui::root_view(window), {1100, 740});
        test_window.window().set_record_element_tree(false);
        test_window.draw();
        benchmark::DoNotOptimize(test_window.scene().primitives().size());
        // Releasing the pane groups is cleanup after the measured frame, so it runs with the timer
        // paused.
        state.PauseTiming();
        cx.update(window, [](app::AppWindow& w, gui::Context<app::AppWindow>&) {
            w.release_pane_groups();
        });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestoreToFirstFrame)->Unit(benchmark::kMillisecond);

// One tab of 16 panes in a nested split: frames while the window is resized and while a divider
// is dragged.
struct SixteenPanes {
    workbench::testing::KindSavedForms saved_forms;
    gui::TestAppContext cx;
    std::shared_ptr<AwakeTime> raw = std::make_shared<AwakeTime>(AwakeTime{100, 0});
    AwakeClock clock{[r = raw] { return *r; }, "bench"};
    gui::Entity<app::AppWindow> window;
    std::optional<gui::TestWindow> test_window;

    SixteenPanes()
        : window(app::AppWindow::create(cx.app(), clock, std::nullopt, "/tmp/bench", nullptr)) {
        gui::install_test_platform(cx.app(), fonts());
        // There is no saved session, so the first tab is opened here. Fifteen splits then bring
        // its one pane to sixteen, odd steps to the right and even ones down. The first split goes
        // right, which is why the divider benchmark drags along x.
        cx.update(window, [](app::AppWindow& w, gui::Context<app::AppWindow>&) {
            w.parts().opener.new_tab();
            for (int i = 1; i < 16; ++i)
                w.parts().panes.split(i % 2 ? layout::PaneSide::Right : layout::PaneSide::Down);
        });
        test_window.emplace(gui::TestWindow::open(cx, gui::root_view(window), {1100, 740}));
        test_window->window().set_record_element_tree(false);
    }
};

void BM_SixteenPanesResizeFrame(benchmark::State& state) {
    SixteenPanes b;
    float width = 1100;
    for (auto _ : state) {
        // The width changes on every frame, so no layout can be reused from the one before: 1100,
        // 1107 and so on up to 1401, then back to 900 and up again in steps of 7.
        width = width >= 1400 ? 900 : width + 7;
        b.test_window->resize({width, 740});
        b.test_window->draw();
        benchmark::DoNotOptimize(b.test_window->scene().primitives().size());
    }
}
BENCHMARK(BM_SixteenPanesResizeFrame)->Unit(benchmark::kMicrosecond);

void BM_SixteenPanesDividerDragFrame(benchmark::State& state) {
    SixteenPanes b;
    // The root split's divider, dragged back and forth.
    b.test_window->window().set_record_element_tree(true);
    // One full frame is drawn with recording on, since the bounds lookup below needs a recorded
    // tree; recording goes off again before the timed loop.
    b.test_window->window().refresh();
    b.test_window->draw();
    auto divider = b.test_window->element_bounds("div#divider#2");
    b.test_window->window().set_record_element_tree(false);
    if (!divider) {
        state.SkipWithError("no divider");
        return;
    }
    // The press lands on the divider's centre, and every later move is an offset from this point,
    // not from the previous position.
    gui::Point<> at{divider->origin.x + divider->size.width / 2,
                    divider->origin.y + divider->size.height / 2};
    b.test_window->simulate_mouse_down(at);
    float dx = 0;
    for (auto _ : state) {
        // The offset climbs by 5 to 200, then jumps to -200 in a single frame and climbs again.
        // The button stays down throughout and is released after the loop at the last offset.
        dx = dx >= 200 ? -200 : dx + 5;
        b.test_window->simulate_mouse_move({at.x + dx, at.y}, gui::MouseButton::Left);
        b.test_window->draw();
        benchmark::DoNotOptimize(b.test_window->scene().primitives().size());
    }
    b.test_window->simulate_mouse_up({at.x + dx, at.y});
}
BENCHMARK(BM_SixteenPanesDividerDragFrame)->Unit(benchmark::kMicrosecond);

// A sidebar listing 500 tabs of one workspace, the filter changed by one keystroke per frame:
// the frame after each keystroke (filter, sections, rows, panes), and the filter alone.
struct FiveHundredTabs {
    workbench::testing::KindSavedForms saved_forms;
    gui::TestAppContext cx;
    std::shared_ptr<AwakeTime> raw = std::make_shared<AwakeTime>(AwakeTime{100, 0});
    AwakeClock clock{[r = raw] { return *r; }, "bench"};
    gui::Entity<app::AppWindow> window;
    std::optional<gui::TestWindow> test_window;

    static SessionState session() {
        SessionState s;
        s.workspaces.push_back(workbench::Workbench::new_workspace(1, "/tmp/bench"));
        for (int t = 0; t < 500; ++t) {
            TabState tab;
            tab.workspace = 1;
            tab.idle_deadline = AwakeTime{1'000'000, 0};
            // Every third tab, starting with task 0, is a "review" (167 of them) and the other 333
            // are "build"; all share the "task " prefix.
            tab.title = ManualTitle{"task " + std::to_string(t) + (t % 3 ? " build" : " review")};
            tab.pane_group.directory = "/tmp/bench";
            tab.pane_group.layout = layout::fresh_layout();
            tab.pane_group.panes.emplace_back(1, TerminalState{"/tmp/bench", 13.0f, std::nullopt});
            s.tabs.push_back(std::move(tab));
        }
        s.active_workspace = 1;
        s.active = 0;
        return s;
    }
    FiveHundredTabs()
        : window(app::AppWindow::create(cx.app(), clock, session(), "/tmp/bench", nullptr)) {
        gui::install_test_platform(cx.app(), fonts());
        // The filter belongs to the tab sidebar.
        settings::Config config;
        config.vertical_tabs = true;
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings(config, tx, rx, std::nullopt));
        test_window.emplace(gui::TestWindow::open(cx, gui::root_view(window), {1100, 740}));
        test_window->window().set_record_element_tree(false);
    }
    // Replaces the filter's whole text instead of sending a key event, so callers pass the
    // complete contents as they stand after the keystroke.
    void type(const std::string& text) {
        const auto& input = *cx.read(window).parts().chrome.state().filter_input;
        cx.update(input, [&](components::InputState& i, gui::Context<components::InputState>& c) {
            i.set_value(text, c);
        });
    }
};

// Each entry differs from its neighbour by one character, typed up to "task 12" and then deleted
// again. It ends with an empty filter so that wrapping round to "t" is a single keystroke too.
const char* const kTyped[] = {"t",      "ta",    "tas",  "task", "task ", "task 1", "task 12",
                              "task 1", "task ", "task", "tas",  "ta",    "t",      ""};

void BM_SidebarFilterKeystrokeFrame(benchmark::State& state) {
    FiveHundredTabs b;
    size_t i = 0;
    for (auto _ : state) {
        b.type(kTyped[i++ % std::size(kTyped)]);
        b.test_window->draw();
        benchmark::DoNotOptimize(b.test_window->scene().primitives().size());
    }
}
BENCHMARK(BM_SidebarFilterKeystrokeFrame)->Unit(benchmark::kMicrosecond);

// Runs the filter and the row layout directly on the window's model, with no edit to the input and
// no draw. The time is taken once before the loop, so each pass filters against the same moment.
void BM_SidebarFilterOnly(benchmark::State& state) {
    FiveHundredTabs b;
    const auto& wb = b.cx.read(b.window).workbench();
    auto now = std::chrono::system_clock::now();
    size_t i = 0;
    for (auto _ : state) {
        auto key = tab_strip::filter_key(kTyped[i++ % std::size(kTyped)]);
        // The second argument tells the layout whether a filter is in force; it is true for the
        // empty entry of the typed list.
        auto rows = tab_strip::tab_list_layout(
            tab_strip::filtered_tabs(wb, key, now, tab_strip::local_zone()), key.empty());
        benchmark::DoNotOptimize(rows.rows.size());
    }
}
BENCHMARK(BM_SidebarFilterOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines the program's `main`, which runs the benchmarks registered above, so it has to stand
// outside the unnamed namespace.
BENCHMARK_MAIN();
