#pragma once

// The line a benchmark prints of what its clock leaves out of what the user waits for on screen.
// A figure timed in a test window, or short of the frame that shows its result, reads better than
// the screen does; the line keeps it from being read alone.

#include <benchmark/benchmark.h>

#include <cstdio>

namespace zephrin::bench {

inline void print_left_out(const char* what) {
    std::printf("left out of the clock: %s\n", what);
    std::fflush(stdout);
}

}  // namespace zephrin::bench

// The main of a Google Benchmark program that prints, before its figures, what their clocks
// leave out.
#define ZEPHRIN_BENCHMARK_MAIN_LEFT_OUT(what)                   \
    int main(int argc, char** argv) {                           \
        benchmark::Initialize(&argc, argv);                     \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) \
            return 1;                                           \
        zephrin::bench::print_left_out(what);                   \
        benchmark::RunSpecifiedBenchmarks();                    \
        benchmark::Shutdown();                                  \
        return 0;                                               \
    }
