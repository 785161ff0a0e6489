// Frame figures for the onboarding card: one frame (render, layout and paint into a scene, no
// rasterising) of each page at 1100 x 740 as its animation runs, and what the card costs while
// idle: the frames its clock asks for in one second of the fake clock and the CPU they take, with
// the card open on each page and with it closed.

#include <benchmark/benchmark.h>

#include <chrono>

#include "assets/test_support/ui_environment.h"
#include "gui/element/div.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"
#include "onboarding/card.h"

namespace {

using namespace zephrin;

constexpr int kClosed = -1;

gui::TestWindow open_card(gui::TestAppContext& cx, const int* page) {
    zephrin::testing::install_ui_environment(cx.app());
    auto w = gui::TestWindow::open(
        cx,
        [page](gui::Window& window, gui::App& app) -> gui::AnyElement {
            auto root = gui::div().size_full().flex_row().items_center().justify_center();
            if (*page == kClosed)
                return root;
            onboarding::Card card{[](uint8_t, gui::Window&, gui::App&) {},
                                  static_cast<uint8_t>(*page)};
            return std::move(root).child(
                onboarding::render_onboarding_card(std::move(card), window, app));
        },
        {1100, 740});
    w.window().set_record_element_tree(false);
    w.run_until_parked();
    return w;
}

// One animation frame of a page: the clock moves on by 1/60 s and the window draws again.
void BM_OnboardingFrame(benchmark::State& state) {
    gui::TestAppContext cx;
    int page = static_cast<int>(state.range(0));
    auto w = open_card(cx, &page);
    for (auto _ : state) {
        cx.advance_clock(gui::kFrameInterval);
        w.window().refresh();
        w.draw();
        benchmark::DoNotOptimize(w.scene().primitives().size());
    }
}
BENCHMARK(BM_OnboardingFrame)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// One second of the fake clock with the card open on a page (or closed: -1): the frames drawn
// and the CPU spent on them.
void BM_OnboardingIdleSecond(benchmark::State& state) {
    gui::TestAppContext cx;
    int page = static_cast<int>(state.range(0));
    auto w = open_card(cx, &page);
    double frames = 0;
    std::chrono::nanoseconds cpu{0};
    for (auto _ : state) {
        (void)w.window().take_frame_stats();
        for (int i = 0; i < 60; ++i) {
            cx.advance_clock(gui::kFrameInterval);
            w.run_until_parked();
        }
        auto stats = w.window().take_frame_stats();
        frames += static_cast<double>(stats.presented_frames);
        cpu += stats.total_cpu;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["frames_per_s"] = frames / n;
    state.counters["cpu_ms_per_s"] = static_cast<double>(cpu.count()) / 1e6 / n;
}
BENCHMARK(BM_OnboardingIdleSecond)->Arg(kClosed)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
