// The window model with 10 workspaces of 100 tabs each (two panes per tab): switching the active
// workspace, activating a tab, and the idle pass that runs before every frame and on the idle
// timer (the 30-second sweep included). Figures are main-thread time per operation; the pass's
// blocking work is only decided here, never done.

#include <benchmark/benchmark.h>

#include <memory>

#include "app_state/awake_clock.h"
#include "workbench/workbench.h"

using namespace zephrin;
using namespace zephrin::workbench;
using namespace zephrin::app_state;

namespace {

struct Window {
    std::shared_ptr<AwakeTime> raw = std::make_shared<AwakeTime>(AwakeTime{100, 0});
    AwakeClock clock{[r = raw] { return *r; }, "bench"};
    Workbench wb{clock};

    Window() {
        for (uint32_t w = 1; w <= 10; ++w) {
            std::string dir = "/tmp/bench/w" + std::to_string(w);
            wb.workspaces.push_back(Workbench::new_workspace(w, dir));
            wb.last_workspace_id = w;
            wb.active_workspace = w;
            for (int t = 0; t < 100; ++t) {
                auto group = std::make_unique<PaneGroup>(
                    PaneGroup::new_single(dir, TerminalState{dir, 13.0f, std::nullopt}));
                group->item(1)->set_terminal_live(true);
                group->split(layout::PaneSide::Right, DocumentState{dir, Path(dir + "/a.txt"), {}});
                wb.insert_tab(w, std::move(group), Preview::No, Placement::Bottom);
            }
        }
    }
    void advance(uint64_t secs) { *raw = awake_add(*raw, {secs, 0}); }
};

void BM_SwitchWorkspace(benchmark::State& state) {
    Window window;
    uint32_t w = 0;
    for (auto _ : state) {
        window.wb.activate_workspace(w % 10 + 1);
        ++w;
        benchmark::DoNotOptimize(window.wb.active_tab);
    }
}
BENCHMARK(BM_SwitchWorkspace)->Unit(benchmark::kMicrosecond);

void BM_ActivateTab(benchmark::State& state) {
    Window window;
    size_t i = 0;
    for (auto _ : state) {
        const Tab& t = window.wb.tabs[(i * 37) % window.wb.tabs.size()];
        window.wb.activate_tab(t.id);
        ++i;
    }
}
BENCHMARK(BM_ActivateTab)->Unit(benchmark::kMicrosecond);

// The pass before every frame when nothing is due.
void BM_IdlePassNothingDue(benchmark::State& state) {
    Window window;
    window.wb.retire_idle_tabs();
    for (auto _ : state)
        benchmark::DoNotOptimize(window.wb.retire_idle_tabs());
}
BENCHMARK(BM_IdlePassNothingDue)->Unit(benchmark::kMicrosecond);

// The pass every 30 s of awake time, with every tab due: the sweep collects the candidates.
void BM_IdlePassSweep(benchmark::State& state) {
    Window window;
    window.advance(kIdleSeconds);
    for (auto _ : state) {
        window.advance(kTerminalSweepSeconds);
        benchmark::DoNotOptimize(window.wb.retire_idle_tabs());
    }
}
BENCHMARK(BM_IdlePassSweep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
