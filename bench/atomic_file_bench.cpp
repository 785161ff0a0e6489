// Cost of replacing a settings-sized file atomically, with each sync level.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "base/atomic_file.h"

static void BM_AtomicWrite(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "zephrin-bench-atomic";
    fs::create_directories(dir);
    std::string payload(static_cast<size_t>(state.range(1)), 'x');
    // The first argument is cast unchecked to Sync, so the 0, 1 and 2 registered below must stay
    // values of that enum.
    auto sync = static_cast<zephrin::Sync>(state.range(0));
    for (auto _ : state) {
        // Once one write has succeeded, config.json exists and later iterations time a
        // replacement.
        auto r = zephrin::write_file_atomic(dir / "config.json", payload, {sync, 0600});
        benchmark::DoNotOptimize(r.ok());
    }
    state.SetBytesProcessed(state.iterations() * state.range(1));
    fs::remove_all(dir);
}
BENCHMARK(BM_AtomicWrite)->ArgsProduct({{0, 1, 2}, {4096, 65536}});
