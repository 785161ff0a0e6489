// Throughput of the terminal core: the same mixed output (plain text, SGR colours and the
// attributes kept in our layer, CJK, cursor moves) through our terminal state and through raw
// libvterm with its own screen, in one run. Both use libvterm's parser and state machine; ours
// keeps the grid and the 5,000-line history itself, the raw peer keeps no history at all.

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <string>

#include "terminal/core/term.h"
#include "terminal_sample.h"

namespace {

// About 16 MB of output a busy terminal sees, built once.
const std::string& sample_output() {
    static const std::string out = [] {
        const std::string block = terminal_sample_block();
        std::string s;
        while (s.size() < 16'000'000)
            s += block;
        return s;
    }();
    return out;
}

constexpr size_t kChunk = 65536;

void BM_TerminalCore(benchmark::State& state) {
    const std::string& out = sample_output();
    for (auto _ : state) {
        zephrin::terminal_core::Term term(120, 40, {});
        for (size_t i = 0; i < out.size(); i += kChunk)
            term.feed(std::string_view(out).substr(i, kChunk));
        benchmark::DoNotOptimize(term.history_size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_TerminalCore)->Unit(benchmark::kMillisecond)->MinTime(3);

int push_line(int, const VTermScreenCell*, void*) {
    return 1;
}

void BM_RawLibvterm(benchmark::State& state) {
    const std::string& out = sample_output();
    static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr,    nullptr,
                                                   nullptr, nullptr, &push_line, nullptr};
    for (auto _ : state) {
        VTerm* vt = vterm_new(40, 120);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_set_callbacks(screen, &callbacks, nullptr);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        for (size_t i = 0; i < out.size(); i += kChunk) {
            size_t n = std::min(kChunk, out.size() - i);
            vterm_input_write(vt, out.data() + i, n);
        }
        vterm_free(vt);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_RawLibvterm)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
