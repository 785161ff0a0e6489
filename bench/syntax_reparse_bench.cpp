// The CPU one key costs the code editor's syntax colouring in a 100,000-line Rust file, beside a
// fresh full parse of the same text, measured in one run (alternated rounds, ratio of medians).
//
//   build/bench/syntax_reparse_bench
//
// A key does what the editor does for it: the trees take the edit, a snapshot is handed to the
// background reparse, which parses from the edited tree, and the visible lines are coloured
// again. The peer parses the edited text from nothing, as a highlighter without a tree would.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "components/highlighter/language_registry.h"
#include "components/highlighter/syntax_highlighter.h"
#include "components/theme/theme.h"
#include "rust_source.h"

namespace {

using namespace zephrin::components;
using Clock = std::chrono::steady_clock;

using zephrin::bench::rust_file;

std::pair<size_t, size_t> point_of(const Rope& text, size_t offset) {
    size_t line = text.line_of_offset(offset);
    return {line, offset - text.line_start(line)};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_KeyReparse(benchmark::State& state) {
    register_highlight_languages();
    const auto theme = theme::Theme::build_syntax_map();
    const std::string source = rust_file(100000);
    Rope text(source);
    const std::atomic<bool> never{false};
    SyntaxHighlighter main = LanguageRegistry::language_or_text("rust");
    main.parse(text, SyntaxTree(), never);
    size_t at = text.line_start(50000) + 8;
    std::vector<size_t> visible;
    for (size_t l = 49980; l < 50030; ++l)
        visible.push_back(l);
    (void)main.highlight_lines(visible, 16384, *theme);
    std::vector<double> key_ms, full_ms;
    for (auto _ : state) {
        // One key, as the editor handles it.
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
        SyntaxHighlighter background = main.snapshot();
        SyntaxTree previous = background.take_tree();
        background.parse(text, std::move(previous), never);
        main = std::move(background);
        benchmark::DoNotOptimize(main.highlight_lines(visible, 16384, *theme));
        key_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ++at;
        // The peer, in the same round: the same text parsed from nothing and coloured.
        auto t1 = Clock::now();
        SyntaxHighlighter fresh = LanguageRegistry::language_or_text("rust");
        fresh.parse(text, SyntaxTree(), never);
        benchmark::DoNotOptimize(fresh.highlight_lines(visible, 16384, *theme));
        full_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
    }
    state.counters["key_ms"] = median(key_ms);
    state.counters["full_parse_ms"] = median(full_ms);
    state.counters["ratio_to_full_parse"] = median(key_ms) / median(full_ms);
}
BENCHMARK(BM_KeyReparse)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
