#!/usr/bin/env bash
# Text shaping through the framework's line cache beside HarfBuzz alone, in one run: the two
# figures of bench/text_shaping_bench.cpp (the same 10,000 distinct lines, Geist Mono at 13 px;
# every framework line misses the cache) measured in REPS repetitions (default 15) taken in a
# random interleaved order, so a drift of the shared machine falls on both. Prints the median of
# each, their ratio and the machine's load.
# Usage: bench/text-shaping-compare/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
REPS=${REPS:-15}
BENCH=$BUILD/bench/text_shaping_bench
[ -x "$BENCH" ] || { echo "build it first: cmake --build $BUILD --target text_shaping_bench" >&2; exit 1; }
export ZEPHRIN_NPM_DIR=${ZEPHRIN_NPM_DIR:-$PWD/third_party/npm}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$BENCH" --benchmark_filter='^BM_(RawHarfBuzz10000Lines|Shape10000Lines)$' \
    --benchmark_repetitions="$REPS" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.2 --benchmark_format=json >"$out" 2>/dev/null
python3 - "$out" <<'PY'
import json, statistics, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def median(name):
    times = [r["real_time"] for r in runs
             if r.get("run_type") == "iteration" and r["run_name"] == name]
    return statistics.median(times)
ours = median("BM_Shape10000Lines")
peer = median("BM_RawHarfBuzz10000Lines")
print("shaping 10,000 distinct lines (median of repetitions)")
print(f"  ours (line cache, all misses) {ours:8.2f} ms")
print(f"  raw HarfBuzz                  {peer:8.2f} ms")
print(f"  ratio                         {ours / peer:8.2f} x")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
