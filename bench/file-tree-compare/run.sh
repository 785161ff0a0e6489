#!/usr/bin/env bash
# The file tree beside fd and ls, in one run, on generated trees: 200,000 files in a git
# repository plus a gitignored vendor folder of 100,000 files (the tree of bench/search-compare,
# made here when missing), and one folder holding 100,000 files side by side. Warm caches, median
# of 5. Usage: bench/file-tree-compare/run.sh BENCH_BINARY [TREE [FLAT]]
# (BENCH_BINARY: build/bench/file_tree_bench, built with -DZEPHRIN_BUILD_BENCH=ON). With
# FLAT_ONLY=1 only the folder of 100,000 files is made and measured (it takes no disk blocks;
# the large tree takes about 1.2 GB).
set -euo pipefail
bench=${1:?usage: run.sh BENCH_BINARY [TREE]}
tree=${2:-${TMPDIR:-/tmp}/zephrin-search-tree}
flat=${3:-${TMPDIR:-/tmp}/zephrin-flat-folder}
query=${TREE_QUERY:-mod}
fd=$(command -v fdfind || command -v fd)

filter=.
if [ -n "${FLAT_ONLY:-}" ]; then
    filter=BM_FlatFolderFirstRows
elif [ ! -f "$tree/.generated" ]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    python3 - "$tree" <<'PY'
import os, sys, random
root = sys.argv[1]
random.seed(7)
words = ["alpha", "model", "index", "render", "module", "tree", "path", "query", "buffer", "state",
         "view", "store", "parse", "token", "cache", "node", "event", "frame", "list", "item"]
def make(base, count):
    n = 0
    while n < count:
        d = os.path.join(base, *(random.choice(words) + str(random.randrange(40)) for _ in range(random.randrange(1, 5))))
        os.makedirs(d, exist_ok=True)
        for _ in range(random.randrange(5, 30)):
            if n >= count:
                break
            name = random.choice(words) + "_" + random.choice(words) + str(n) + random.choice([".c", ".h", ".py", ".md", ".txt"])
            with open(os.path.join(d, name), "w") as f:
                f.write("x\n")
            n += 1
make(os.path.join(root, "src"), 200_000)
make(os.path.join(root, "vendor"), 100_000)
with open(os.path.join(root, ".gitignore"), "w") as f:
    f.write("vendor/\n")
PY
    git -C "$tree" init -q
    touch "$tree/.generated"
fi

if [ ! -f "$flat/.generated" ]; then
    rm -rf "$flat"
    mkdir -p "$flat"
    python3 - "$flat" <<'PY'
import os, sys, random
root = sys.argv[1]
random.seed(3)
words = ["alpha", "model", "index", "render", "module", "tree", "path", "query", "buffer", "state"]
for n in range(100_000):
    name = random.choice(words) + "_" + random.choice(words) + str(n) + random.choice([".c", ".h", ".py", ".md", ".txt"])
    open(os.path.join(root, name), "w").close()
PY
    touch "$flat/.generated"
fi

# Warm the caches once.
[ -n "${FLAT_ONLY:-}" ] || "$fd" -j4 . "$tree" > /dev/null
ls -1 "$flat" > /dev/null

QT_QPA_PLATFORM=offscreen ZEPHRIN_TREE_ROOT="$tree" ZEPHRIN_FLAT_ROOT="$flat" \
    ZEPHRIN_TREE_QUERY="$query" ZEPHRIN_FD="$fd" \
    "$bench" --benchmark_filter="$filter" --benchmark_format=json --benchmark_out=/tmp/zephrin-file-tree-bench.json \
    > /dev/null 2> /tmp/zephrin-file-tree-bench.err
python3 - <<'PY'
import json, math, statistics
runs = json.load(open("/tmp/zephrin-file-tree-bench.json"))["benchmarks"]
def med(prefix, key):
    vals = [b[key] for b in runs if b.get("run_name", "").startswith(prefix) and b.get("run_type") == "iteration" and key in b]
    return statistics.median(vals) if vals else float("nan")
first_rows = med("BM_SidebarFirstRows", "real_time") / 1e3
fd_top = med("BM_SidebarFirstRows", "fd_top_level_first_s")
filter_first = med("BM_FilterAgainstFd", "first_results_s")
filter_end = med("BM_FilterAgainstFd", "real_time") / 1e3
fd_first = med("BM_FilterAgainstFd", "fd_first_s")
fd_end = med("BM_FilterAgainstFd", "fd_end_s")
flat_rows = med("BM_FlatFolderFirstRows", "real_time") / 1e3
flat_ls = med("BM_FlatFolderFirstRows", "ls_sorted_s")
flat_fd = med("BM_FlatFolderFirstRows", "fd_top_level_first_s")
burst = med("BM_BurstOf10000Files", "real_time") / 1e3
stall = max((med(n, "main_turn_max_ms") for n in ("BM_SidebarFirstRows", "BM_FilterAgainstFd", "BM_BurstOf10000Files", "BM_FlatFolderFirstRows")), key=lambda v: -1 if math.isnan(v) else v)
if not math.isnan(first_rows):
    print(f"sidebar first rows      {first_rows*1e3:8.1f} ms   fd -d 1 first line {fd_top*1e3:8.1f} ms   ratio {first_rows/fd_top:5.2f}")
if not math.isnan(filter_end):
    print(f"filter first results    {filter_first*1e3:8.1f} ms   fd first line      {fd_first*1e3:8.1f} ms   ratio {filter_first/fd_first:5.2f}")
    print(f"filter end              {filter_end*1e3:8.1f} ms   fd end             {fd_end*1e3:8.1f} ms   ratio {filter_end/fd_end:5.2f}")
print(f"100,000-file folder rows {flat_rows*1e3:8.1f} ms   sorted ls -1       {flat_ls*1e3:8.1f} ms   ratio {flat_rows/flat_ls:5.2f} (target 2)   fd -d 1 first line {flat_fd*1e3:6.1f} ms, ratio {flat_rows/flat_fd:5.2f}")
if not math.isnan(burst):
    print(f"10,000-file burst shown {burst*1e3:8.1f} ms   (target 1000 ms)")
print(f"longest loop turn       {stall:8.1f} ms   (an upper bound of the main thread's stall: the test loop runs the background steps too)")
PY
