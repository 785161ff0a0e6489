// The code editor as the user feels it, on this machine: a key typed in the middle of a
// 100,000-line file with highlighting on, from the key to the painted frame (p50 and p99 over
// 1,000 keys); opening a 10 MB file to its first frame; a page of scrolling.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "components/highlighter/language_registry.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"
#include "rust_source.h"

namespace {

using namespace gui;
using zephrin::components::Input;
using zephrin::components::InputState;

struct Host {
    std::function<AnyElement(Window&, Context<Host>&)> fn;
    AnyElement render(Window& w, Context<Host>& cx) { return fn(w, cx); }
};

using zephrin::bench::rust_file;

struct Editor {
    TestAppContext cx;
    std::optional<Entity<InputState>> input;
    std::optional<TestWindow> window;

    Editor(std::string text, const char* language, Size<> size = {1100, 740}) {
        zephrin::components::register_highlight_languages();
        // The editor's scrollbar and syntax colours read the installed theme.
        zephrin::components::theme::Theme::install(cx.app());
        ::input::input_key_bindings(cx.app());
        auto host = cx.new_entity<Host>(Host{
            [this, text = std::move(text), language](Window& w, Context<Host>& c) -> AnyElement {
                if (!input) {
                    input = c.app().new_entity<InputState>([&](Context<InputState>& ic) {
                        auto s = InputState(w, ic).code_editor(language);
                        return std::move(s).default_value(text);
                    });
                }
                return div().size_full().flex_col().child(Input(*input));
            }});
        window = TestWindow::open(cx, root_view(host), size);
        window->window().set_record_element_tree(false);
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// One key typed in the middle of a 100,000-line file, to the painted frame.
void BM_TypingKeyToFrame(benchmark::State& state) {
    Editor e(rust_file(100000), "rust");
    e.cx.advance_clock(std::chrono::milliseconds(40));  // the first full parse
    e.window->run_until_parked();
    e.cx.update(*e.input, [&](InputState& s, Context<InputState>& c) {
        s.focus(e.window->window(), c);
        s.move_to(s.text().line_start(50000) + 8, zephrin::components::ScrollDirection::Any, c);
    });
    e.window->run_until_parked();
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        e.window->simulate_input("x");  // edit, re-wrap, re-highlight, layout and paint
        e.window->draw();
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (us.size() % 100 == 0) {
            state.PauseTiming();
            e.cx.advance_clock(std::chrono::milliseconds(40));  // the background reparse
            e.window->run_until_parked();
            state.ResumeTiming();
        }
    }
    state.counters["p50_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
}
BENCHMARK(BM_TypingKeyToFrame)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// A 10 MB file opened into the editor until its first frame is painted.
void BM_Open10MBToFirstFrame(benchmark::State& state) {
    std::string text = rust_file(220000);
    text.resize(10u << 20);
    for (auto _ : state) {
        Editor e(text, "rust");
        benchmark::DoNotOptimize(e.window->scene().primitives().size());
    }
}
BENCHMARK(BM_Open10MBToFirstFrame)->Iterations(5)->Unit(benchmark::kMillisecond);

// The full parse of a 100,000-line file runs in the background; what the main thread pays when it
// lands is the frame that first paints its colours.
void BM_FrameWhenTheFullParseLands(benchmark::State& state) {
    const std::string text = rust_file(100000);
    std::vector<double> us;
    // Only the frame is timed by hand: the counter is the figure.
    for (auto _ : state) {
        Editor e(text, "rust");
        e.cx.advance_clock(std::chrono::milliseconds(40));  // the parse, and its result applied
        auto t0 = std::chrono::steady_clock::now();
        e.window->draw();
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    state.counters["max_us"] = percentile(us, 1.0);
}
BENCHMARK(BM_FrameWhenTheFullParseLands)->Iterations(5)->Unit(benchmark::kMicrosecond);

// Scrolling a 100,000-line file by a page: the frame after page-down.
void BM_PageScrollFrame(benchmark::State& state) {
    Editor e(rust_file(100000), "rust");
    e.cx.advance_clock(std::chrono::milliseconds(40));
    e.window->run_until_parked();
    e.cx.update(*e.input,
                [&](InputState& s, Context<InputState>& c) { s.focus(e.window->window(), c); });
    e.window->run_until_parked();
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        e.window->simulate_keystroke("pagedown");
        e.window->draw();
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    state.counters["p50_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
}
BENCHMARK(BM_PageScrollFrame)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
