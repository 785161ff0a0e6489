// What one key costs the code editor's syntax colouring in a 100,000-line Rust file, beside the
// budget of one frame at 60 Hz (16.7 ms), in one run.
//
//   build/bench/syntax_reparse_bench
//
// A key does what the editor does for it. On the main thread, as the key is handled: the trees
// take the edit and a snapshot is made for the reparse (key_main_ms); in the frame after the
// reparse's trees are swapped in: the visible lines' colours (swap_frame_ms). In the background:
// the reparse, which parses from the edited tree and colours the visible lines again
// (reparse_ms), and the release of the trees it replaced (release_ms); background_ms is both, the
// processor time one key leaves to the pool when keys come slower than a parse. Two files:
// four-line functions one after another (list 0), and 100,000 statements at the top level (list 1),
// the file bench/key-to-screen types into. Each figure is a median over the keys, with the frame's
// 16.7 ms beside it; over_frame is the share of keys whose background work exceeds a frame.
// Outside the clock: the 40 ms the editor waits after a key before it reparses, and the time the
// pool takes to start the work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "components/highlighter/language_registry.h"
#include "components/highlighter/syntax_highlighter.h"
#include "components/theme/theme.h"
#include "rust_source.h"

namespace {

using namespace zephrin::components;
using Clock = std::chrono::steady_clock;

constexpr double kFrameMs = 1000.0 / 60.0;

// The statements bench/key-to-screen's document holds, one a line.
std::string statements(size_t lines) {
    std::string s;
    s.reserve(lines * 40);
    for (size_t i = 0; i < lines; ++i)
        s += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
    return s;
}

std::pair<size_t, size_t> point_of(const Rope& text, size_t offset) {
    size_t line = text.line_of_offset(offset);
    return {line, offset - text.line_start(line)};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_KeyReparse(benchmark::State& state) {
    register_highlight_languages();
    const auto theme = theme::Theme::build_syntax_map();
    const std::string source =
        state.range(0) == 0 ? zephrin::bench::rust_file(100000) : statements(100000);
    Rope text(source);
    const std::atomic<bool> never{false};
    SyntaxHighlighter main = LanguageRegistry::language_or_text("rust");
    main.parse(text, SyntaxTree(), never);
    size_t at = text.line_start(50000) + 8;
    std::vector<size_t> visible;
    for (size_t l = 49980; l < 50030; ++l)
        visible.push_back(l);
    (void)main.highlight_lines(visible, 16384, *theme);
    std::vector<double> key_main, reparse, release, swap_frame, background;
    for (auto _ : state) {
        // The key, as the editor handles it on the main thread.
        auto t0 = Clock::now();
        Rope& copy = main.text();
        TextEdit edit;
        edit.start_byte = at;
        edit.old_end_byte = at;
        edit.new_end_byte = at + 1;
        edit.start_point = point_of(copy, at);
        edit.old_end_point = edit.start_point;
        copy.insert(at, "x");
        edit.new_end_point = point_of(copy, at + 1);
        main.edit_trees(edit);
        text.insert(at, "x");
        std::optional<SyntaxHighlighter> background_copy = main.snapshot();
        key_main.push_back(ms_since(t0));
        // The frame after the key colours the edited line on the edited trees.
        benchmark::DoNotOptimize(main.highlight_lines(visible, 16384, *theme));
        // The reparse, in the background.
        t0 = Clock::now();
        SyntaxTree previous = background_copy->take_tree();
        background_copy->parse(text, std::move(previous), never);
        reparse.push_back(ms_since(t0));
        // The swap on the main thread; the replaced trees go back to the background.
        std::optional<SyntaxHighlighter> replaced = std::move(main);
        main = std::move(*background_copy);
        background_copy.reset();
        t0 = Clock::now();
        benchmark::DoNotOptimize(main.highlight_lines(visible, 16384, *theme));
        swap_frame.push_back(ms_since(t0));
        t0 = Clock::now();
        replaced.reset();
        release.push_back(ms_since(t0));
        background.push_back(reparse.back() + release.back());
        ++at;
    }
    state.counters["key_main_ms"] = median(key_main);
    state.counters["swap_frame_ms"] = median(swap_frame);
    state.counters["reparse_ms"] = median(reparse);
    state.counters["release_ms"] = median(release);
    state.counters["background_ms"] = median(background);
    state.counters["frame_ms"] = kFrameMs;
    state.counters["background_per_frame"] = median(background) / kFrameMs;
    state.counters["over_frame"] =
        static_cast<double>(std::count_if(background.begin(), background.end(),
                                          [](double ms) { return ms > kFrameMs; })) /
        static_cast<double>(background.size());
}
BENCHMARK(BM_KeyReparse)
    ->ArgNames({"list"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
