#!/usr/bin/env bash
# Project text search beside ripgrep as whole processes, in alternated rounds on one tree: ours
# (search_bench --text) and `rg -F -S -n -j4`, and `rg ... -C1` (ripgrep also printing the line
# of context around each match that ours keeps). Warm caches. Prints each side's median, the
# ratio of the medians and the machine's load before and after.
# Usage: bench/search-compare/text.sh BENCH_BINARY TREE [ROUNDS]   (default 15 rounds)
# (TREE: as bench/search-compare/run.sh makes it; QUERY overrides the query "needle".)
set -euo pipefail
bench=$(realpath "${1:?usage: text.sh BENCH_BINARY TREE [ROUNDS]}")
tree=${2:?usage: text.sh BENCH_BINARY TREE [ROUNDS]}
rounds=${3:-15}
query=${QUERY:-needle}
cd "$tree"
now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Warm the caches once with each.
rg -F -S -n -j4 "$query" >/dev/null || true
"$bench" --text "$query" >/dev/null || true
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for ((i = 1; i <= rounds; i++)); do
    s=$(now); "$bench" --text "$query" >"$work/ours.out" || true
    echo "$(now) - $s" | bc >>"$work/ours"
    s=$(now); rg -F -S -n -j4 "$query" >"$work/rg.out" || true
    echo "$(now) - $s" | bc >>"$work/rg"
    s=$(now); rg -F -S -n -C1 -j4 "$query" >/dev/null || true
    echo "$(now) - $s" | bc >>"$work/rgc"
done
ours=$(median <"$work/ours")
rg=$(median <"$work/rg")
rgc=$(median <"$work/rgc")
echo "match lines: ours $(wc -l <"$work/ours.out"), rg $(wc -l <"$work/rg.out")"
awk -v o="$ours" -v r="$rg" -v c="$rgc" -v n="$rounds" 'BEGIN {
    printf "project search, medians of %d alternated rounds: ours %.3f s, rg -n %.3f s (%.2fx), rg -n -C1 %.3f s (%.2fx)\n", n, o, r, o / r, c, o / c
}'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
