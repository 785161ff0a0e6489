// The text input's core: rope edits and offset conversions at 1, 10 and 100 MB (per-operation
// time should grow no more than logarithmically), and literal search throughput over 10 MB.

#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <string>

#include "components/input/literal_search.h"
#include "components/input/rope.h"

namespace {

using zephrin::components::Rope;

// Builds numbered ASCII lines until the target size is reached, then cuts to exactly `bytes`, so
// the last line may be partial. The 100 spare bytes let the final append overshoot without a
// reallocation.
std::string source_text(size_t bytes) {
    std::string s;
    s.reserve(bytes + 100);
    size_t i = 0;
    while (s.size() < bytes)
        s += "    let value_" + std::to_string(i++) + " = compute(alpha, beta) + 42; // note\n";
    s.resize(bytes);
    return s;
}

// Takes mebibytes and builds each size on first request. Later benchmarks reuse it, and the
// returned reference stays valid because inserting into a std::map does not move its elements.
// Callers fetch the rope before their timed loop, so building it is not measured.
const Rope& rope_of(size_t mb) {
    static std::map<size_t, Rope> cache;
    auto it = cache.find(mb);
    if (it == cache.end())
        it = cache.emplace(mb, Rope(source_text(mb << 20))).first;
    return it->second;
}

// One random single-character edit (insert or delete) per iteration.
void BM_RopeRandomEdit(benchmark::State& state) {
    // Copied rather than bound by reference, because the cached rope is const and the read-only
    // benchmarks use it too.
    Rope r = rope_of(static_cast<size_t>(state.range(0)));
    std::mt19937_64 rng(1);
    for (auto _ : state) {
        // The length is read again for each edit, so `at` is below the current end and `at + 1` is
        // a valid end for the removal. The rope cannot run empty: even 1,000,000 removals in a row
        // would leave 48,576 of the 1,048,576 bytes in the smallest case.
        size_t at = rng() % r.len();
        if (rng() & 1)
            r.insert(at, "x");
        else
            r.remove(at, at + 1);
    }
    state.SetLabel(std::to_string(state.range(0)) + " MB");
}
BENCHMARK(BM_RopeRandomEdit)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(1000000)
    ->Unit(benchmark::kNanosecond);

// The same edits where a person makes them: near a cursor that wanders through the text, so the
// nodes an edit rebuilds are mostly in cache and what remains is the work of the tree itself.
void BM_RopeEditNearACursor(benchmark::State& state) {
    Rope r = rope_of(static_cast<size_t>(state.range(0)));
    std::mt19937_64 rng(6);
    size_t cursor = r.len() / 2;
    for (auto _ : state) {
        // The cursor jumps about once in 64 edits and otherwise stays put.
        if (rng() % 64 == 0)
            cursor = rng() % r.len();
        // The clamp covers a cursor near the end, or one left past it by removals: with length
        // 1000, cursor 990 and a draw of 40, `at` is 999, not 1030.
        size_t at = std::min(r.len() - 1, cursor + rng() % 64);
        if (rng() & 1)
            r.insert(at, "x");
        else
            r.remove(at, at + 1);
    }
    state.SetLabel(std::to_string(state.range(0)) + " MB");
}
BENCHMARK(BM_RopeEditNearACursor)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(1000000)
    ->Unit(benchmark::kNanosecond);

void BM_RopeByteToUtf16(benchmark::State& state) {
    const Rope& r = rope_of(static_cast<size_t>(state.range(0)));
    std::mt19937_64 rng(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(r.offset_to_utf16(rng() % r.len()));
}
BENCHMARK(BM_RopeByteToUtf16)->Arg(1)->Arg(10)->Arg(100);

void BM_RopeUtf16ToByte(benchmark::State& state) {
    const Rope& r = rope_of(static_cast<size_t>(state.range(0)));
    std::mt19937_64 rng(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(r.utf16_to_offset(rng() % r.len_utf16()));
}
BENCHMARK(BM_RopeUtf16ToByte)->Arg(1)->Arg(10)->Arg(100);

void BM_RopeByteToRowColumn(benchmark::State& state) {
    const Rope& r = rope_of(static_cast<size_t>(state.range(0)));
    std::mt19937_64 rng(4);
    for (auto _ : state) {
        size_t at = rng() % r.len();
        size_t line = r.line_of_offset(at);
        // The column is in bytes. The first line is 53 bytes long, so offset 60 gives row 1,
        // column 7.
        benchmark::DoNotOptimize(at - r.line_start(line));
    }
}
BENCHMARK(BM_RopeByteToRowColumn)->Arg(1)->Arg(10)->Arg(100);

void BM_RopeRowColumnToByte(benchmark::State& state) {
    const Rope& r = rope_of(static_cast<size_t>(state.range(0)));
    std::mt19937_64 rng(5);
    // Column 3 lies inside any full generated line. In a cut last line it may not, but the sum is
    // never used to index the text.
    for (auto _ : state)
        benchmark::DoNotOptimize(r.line_start(rng() % r.line_count()) + 3);
}
BENCHMARK(BM_RopeRowColumnToByte)->Arg(1)->Arg(10)->Arg(100);

// An ASCII literal that occurs now and then, over 10 MB.
void BM_LiteralSearch10MB(benchmark::State& state) {
    const Rope& r = rope_of(10);
    zephrin::components::LiteralSearch search;
    search.text = r;
    // The capital V matches the generated lower-case names only when case is ignored, so both runs
    // look for the same places: 9999 and 99990 to 99999, 11 hits per pass.
    zephrin::components::literal_search_matcher(
        search, state.range(0) ? "Value_9999" : "value_9999", state.range(0) != 0);
    std::atomic<bool> cancel{false};
    size_t found = 0;
    for (auto _ : state) {
        zephrin::components::scan_literal(r, 0, r.len(), *search.matcher, cancel,
                                          [&](zephrin::components::ByteRange) {
                                              ++found;
                                              return true;
                                          });
    }
    benchmark::DoNotOptimize(found);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * r.len()));
    state.SetLabel(state.range(0) ? "ASCII case ignored" : "exact");
}
BENCHMARK(BM_LiteralSearch10MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
