// Cost of asset lookups by path and of listing a theme folder.

#include <benchmark/benchmark.h>

#include "assets/assets.h"

namespace {

void BM_AssetLookup(benchmark::State& state) {
    auto paths = zephrin::assets::asset_list("");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zephrin::assets::asset_lookup(paths[i++ % paths.size()]));
    }
}
BENCHMARK(BM_AssetLookup);

void BM_AssetListTheme(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(zephrin::assets::asset_list("icons/vscode/"));
}
BENCHMARK(BM_AssetListTheme);

}  // namespace
