#!/usr/bin/env bash
# Path search and project text search beside fd | fzf and ripgrep, and the fuzzy ranking beside
# fzf --filter, in one run, on one generated tree: 200,000 files in a git repository plus a
# gitignored vendor folder of 100,000 files.
# Warm caches, 4 threads, median of 5. Usage: bench/search-compare/run.sh BENCH_BINARY [TREE]
# (BENCH_BINARY: build/bench/search_bench, built with -DZEPHRIN_BUILD_BENCH=ON).
set -euo pipefail
bench=${1:?usage: run.sh BENCH_BINARY [TREE]}
tree=${2:-${TMPDIR:-/tmp}/zephrin-search-tree}
path_query=${PATH_QUERY:-mod}
text_query=${TEXT_QUERY:-needle}
fd=$(command -v fdfind || command -v fd)

if [ ! -f "$tree/.generated" ]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    python3 - "$tree" <<'PY'
import os, sys, random
root = sys.argv[1]
random.seed(7)
words = ["alpha", "model", "index", "render", "module", "tree", "path", "query", "buffer", "state",
         "view", "store", "parse", "token", "cache", "node", "event", "frame", "list", "item"]
def make(base, count, needles):
    n = 0
    while n < count:
        d = os.path.join(base, *(random.choice(words) + str(random.randrange(40)) for _ in range(random.randrange(1, 5))))
        os.makedirs(d, exist_ok=True)
        for _ in range(random.randrange(5, 30)):
            if n >= count:
                break
            name = random.choice(words) + "_" + random.choice(words) + str(n) + random.choice([".c", ".h", ".py", ".md", ".txt"])
            body = "\n".join(" ".join(random.choice(words) for _ in range(8)) for _ in range(6)) + "\n"
            if n in needles:
                body += "the needle is here\n"
            with open(os.path.join(d, name), "w") as f:
                f.write(body)
            n += 1
make(os.path.join(root, "src"), 200_000, set(random.sample(range(200_000), 600)))
make(os.path.join(root, "vendor"), 100_000, set(random.sample(range(100_000), 300)))
with open(os.path.join(root, ".gitignore"), "w") as f:
    f.write("vendor/\n")
PY
    git -C "$tree" init -q
    touch "$tree/.generated"
fi

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }

# Warm the caches once.
"$fd" -t f -j4 . "$tree" > /dev/null
rg -F -S -c -j4 "$text_query" "$tree" > /dev/null || true

fzf_times=()
for _ in 1 2 3 4 5; do
    s=$(now)
    (cd "$tree" && "$fd" -t f -j4 | fzf --scheme=path -f "$path_query" | head -20 > /tmp/zephrin-fzf-top.txt) || true
    fzf_times+=("$(echo "$(now) - $s" | bc)")
done
rg_times=()
for _ in 1 2 3 4 5; do
    s=$(now)
    (cd "$tree" && rg -F -S -n -C1 -j4 "$text_query" > /tmp/zephrin-rg.txt) || true
    rg_times+=("$(echo "$(now) - $s" | bc)")
done
# ripgrep's first line: the time from its start to the first line it prints.
rg_first_times=()
for _ in 1 2 3 4 5; do
    rg_first_times+=("$(cd "$tree" && python3 -c '
import subprocess, sys, time
start = time.monotonic()
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE)
p.stdout.readline()
first = time.monotonic() - start
p.stdout.read()
p.wait()
print(f"{first:.6f}")
' rg -F -S -n -C1 -j4 "$text_query")")
done
# Fuzzy ranking as whole processes over the same list of paths: fzf --filter and ours.
(cd "$tree" && "$fd" -t f -j4) > /tmp/zephrin-paths.txt
filter_times=()
rank_times=()
for _ in 1 2 3 4 5; do
    s=$(now)
    fzf --scheme=path --filter "$path_query" < /tmp/zephrin-paths.txt > /dev/null || true
    filter_times+=("$(echo "$(now) - $s" | bc)")
    s=$(now)
    "$bench" --rank "$path_query" < /tmp/zephrin-paths.txt > /dev/null
    rank_times+=("$(echo "$(now) - $s" | bc)")
done
filter_median=$(printf '%s\n' "${filter_times[@]}" | median)
rank_median=$(printf '%s\n' "${rank_times[@]}" | median)
rg_first_median=$(printf '%s\n' "${rg_first_times[@]}" | median)
fzf_median=$(printf '%s\n' "${fzf_times[@]}" | median)
rg_median=$(printf '%s\n' "${rg_times[@]}" | median)
rg_files=$(cd "$tree" && rg -F -S -l -j4 "$text_query" | wc -l)
rg_lines=$(cd "$tree" && rg -F -S -c -j4 "$text_query" | awk -F: '{s+=$NF} END {print s}')

ZEPHRIN_SEARCH_TREE="$tree" ZEPHRIN_SEARCH_PATH_QUERY="$path_query" ZEPHRIN_SEARCH_TEXT_QUERY="$text_query" \
    /usr/bin/time -v "$bench" --benchmark_format=json --benchmark_out=/tmp/zephrin-search-bench.json \
    2> /tmp/zephrin-search-bench.err > /dev/null
python3 - "$fzf_median" "$rg_median" "$rg_files" "$rg_lines" "$tree" "$rg_first_median" "$filter_median" "$rank_median" "$(wc -l < /tmp/zephrin-paths.txt)" <<'PY'
import json, sys, re, statistics
fzf, rg, rg_files, rg_lines, tree = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
rg_first, fzf_filter, ours_rank, listed = float(sys.argv[6]), float(sys.argv[7]), float(sys.argv[8]), int(sys.argv[9])
runs = json.load(open("/tmp/zephrin-search-bench.json"))["benchmarks"]
def med(name, key):
    vals = [b[key] for b in runs if b.get("run_name") == name and b.get("run_type") == "iteration"]
    return statistics.median(vals) if vals else float("nan")
fresh_first = med("BM_PathSearchFreshIndex/iterations:1/repeats:5/manual_time", "first_page_s")
fresh_done = med("BM_PathSearchFreshIndex/iterations:1/repeats:5/manual_time", "real_time") / 1000
warm_first = med("BM_PathSearchSharedIndex/iterations:1/repeats:5/manual_time", "first_page_s")
warm_done = med("BM_PathSearchSharedIndex/iterations:1/repeats:5/manual_time", "real_time") / 1000
text = med("BM_ProjectSearch/iterations:1/repeats:5/manual_time", "real_time") / 1000
text_first = med("BM_ProjectSearch/iterations:1/repeats:5/manual_time", "first_batch_s")
files = med("BM_ProjectSearch/iterations:1/repeats:5/manual_time", "files")
lines = med("BM_ProjectSearch/iterations:1/repeats:5/manual_time", "lines")
stall = max(b.get("main_stall_ms", 0) for b in runs if b.get("run_type") == "iteration")
err = open("/tmp/zephrin-search-bench.err").read()
rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
ours_top = [l[5:].strip() for l in err.splitlines() if l.startswith("top: ")][:20]
fzf_top = [l.strip() for l in open("/tmp/zephrin-fzf-top.txt")][:20]
overlap = len(set(ours_top) & set(fzf_top))
print(f"path search, fd | fzf | head -20: {fzf:.3f} s")
print(f"path search, fresh index: first page {fresh_first:.3f} s ({fresh_first / fzf:.2f}x), done {fresh_done:.3f} s ({fresh_done / fzf:.2f}x)")
print(f"path search, shared index: first page {warm_first:.4f} s ({warm_first / fzf:.3f}x), done {warm_done:.4f} s ({warm_done / fzf:.3f}x)")
print(f"top-20 overlap with fzf: {overlap}/20")
print(f"project search, rg -F -S -n -C1 -j4: {rg:.3f} s, {rg_files} files, {rg_lines} lines")
print(f"project search, ours: {text:.3f} s ({text / rg:.2f}x), {files:.0f} files, {lines:.0f} lines")
print(f"project search, first result: ours {text_first * 1000:.1f} ms, rg's first line {rg_first * 1000:.1f} ms ({text_first / rg_first:.2f}x)")
print(f"fuzzy ranking of {listed} paths as a process: ours {ours_rank * 1000:.1f} ms, fzf --filter {fzf_filter * 1000:.1f} ms ({ours_rank / fzf_filter:.2f}x)")
print(f"main thread's longest stall while the index fills: {stall:.2f} ms")
print(f"peak RSS of the bench program: {int(rss.group(1)) / 1024:.0f} MiB" if rss else "peak RSS: unknown")
PY
