#!/usr/bin/env bash
# Text shaping through the framework's line cache beside HarfBuzz alone, in one run:
# BM_ShapeBesideRawHarfBuzz of bench/text_shaping_bench.cpp (the same 10,000 distinct lines,
# Geist Mono at 13 px; every framework line misses the cache) in ROUNDS rounds (default 61), each
# shaping the lines both ways one right after the other, so a drift of the shared machine falls on
# both halves of a round. Prints the median of each side, the median of the rounds' ratios and the
# machine's load.
# Usage: bench/text-shaping-compare/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
BENCH=$BUILD/bench/text_shaping_bench
[ -x "$BENCH" ] || { echo "build it first: cmake --build $BUILD --target text_shaping_bench" >&2; exit 1; }
export ZEPHRIN_NPM_DIR=${ZEPHRIN_NPM_DIR:-$PWD/third_party/npm}
export ZEPHRIN_SHAPING_ROUNDS=${ROUNDS:-61}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$BENCH" --benchmark_filter='^BM_ShapeBesideRawHarfBuzz' --benchmark_format=json >"$out" 2>/dev/null
python3 - "$out" <<'PY'
import json, sys
run = json.load(open(sys.argv[1]))["benchmarks"][0]
print(f"shaping 10,000 distinct lines (median of {run['iterations']} alternated rounds)")
print(f"  ours (line cache, all misses) {run['ours_ms']:8.2f} ms")
print(f"  raw HarfBuzz                  {run['raw_ms']:8.2f} ms")
print(f"  ratio                         {run['ratio']:8.2f} x")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
