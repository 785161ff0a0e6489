#!/usr/bin/env bash
# The memory the application's processes hold once its launch has settled, beside a bare Qt
# window: each starts on its own private X server (Xvfb) with a fresh home and state folder
# (terms accepted, onboarding done), and 20 s later the proportional set size (PSS) and the
# resident set (RSS) of its whole process tree are summed from /proc: the application, its crash
# watchdog and any web view helper with the engine's processes. Rounds alternate, the app then
# the window; the medians and their ratio are printed, and those of the application process alone.
# Usage: bench/launch-memory/run.sh [ROUNDS] (default 3), from a build with -DZEPHRIN_BUILD_BENCH=ON;
# APP and BARE name other executables (default build/src/zephrin, build/native/bare_window_bench).
# RESTORED=1 starts the application instead on a saved session of 10 workspaces with 20 tabs
# each (written by build/bench/launch_bench --prepare; LAUNCH_BENCH names another), a fresh copy
# of it every round.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-3}
app=${APP:-build/src/zephrin}
bare=${BARE:-build/native/bare_window_bench}
settle=${SETTLE:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/zephrin-launch-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT
restored=${RESTORED:-0}
if [ "$restored" = 1 ]; then
    "${LAUNCH_BENCH:-build/bench/launch_bench}" --prepare "$work/restored" >/dev/null
fi

# "PSS_KiB RSS_KiB PROCESSES AGENT_RSS_KiB AGENT_PROCESSES ROOT_PSS_KiB ROOT_RSS_KiB" of the
# process tree under $1, the last two of the process $1 alone. The
# agent adapters a fresh home installs and starts (npm, node, and the group keepers beside them)
# are counted apart: they are the agents' memory, not the idle window's.
tree_memory() {
    python3 - "$1" <<'PY'
import os, sys
root = int(sys.argv[1])
children = {}
for name in os.listdir("/proc"):
    if not name.isdigit():
        continue
    try:
        with open(f"/proc/{name}/stat") as f:
            stat = f.read()
    except OSError:
        continue
    ppid = int(stat[stat.rfind(")") + 2:].split()[1])
    children.setdefault(ppid, []).append(int(name))
def memory(pid):
    pss = rss = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, value = line.split(":", 1)
            if key == "Pss":
                pss += int(value.split()[0])
            elif key == "Rss":
                rss += int(value.split()[0])
    return pss, rss
def is_agent(pid):
    exe = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        args = [a for a in f.read().split(b"\0") if a]
    # A group keeper is the application's own executable without arguments.
    return exe == "node" or (pid != root and exe == "zephrin" and len(args) == 1)
own = [0, 0, 0]
agents = [0, 0]
alone = [0, 0]
todo = [(root, False)]
while todo:
    pid, in_agent = todo.pop()
    try:
        agent = in_agent or is_agent(pid)
        pss, rss = memory(pid)
    except OSError:
        continue
    todo.extend((c, agent) for c in children.get(pid, []))
    if pid == root:
        alone = [pss, rss]
    if agent:
        agents[0] += rss
        agents[1] += 1
    else:
        own[0] += pss
        own[1] += rss
        own[2] += 1
print(own[0], own[1], own[2], agents[0], agents[1], alone[0], alone[1])
PY
}

# Starts "$@" on a private X server with a fresh home, waits, prints its tree's memory.
measure() {
    local home="$work/home-$RANDOM"
    mkdir -p "$home"
    if [ "$restored" = 1 ] && [ "$1" = "$app" ]; then
        cp -a "$work/restored" "$home/.zephrin"
    else
        mkdir -p "$home/.zephrin"
        cat > "$home/.zephrin/config.json" <<'JSON'
{"onboarding_complete": true,
 "terms_acceptance": {"version": "2026-10-16", "accepted_at": "2026-01-01T00:00:00Z"}}
JSON
    fi
    local fifo="$work/display-$RANDOM"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$fifo" 2>/dev/null &
    local xvfb=$!
    local display
    read -r display <"$fifo"
    DISPLAY=":$display" HOME="$home" ZEPHRIN_STATE_DIR="$home/.zephrin" XDG_RUNTIME_DIR="$home" \
        QT_QPA_PLATFORM=xcb "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep "$settle"
    tree_memory "$pid"
    # The whole tree goes, helpers included.
    pkill -TERM -P "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

: >"$work/app" >"$work/bare" >"$work/alone"
for ((i = 1; i <= rounds; i++)); do
    read -r pss rss count agent_rss agents root_pss root_rss < <(measure "$app")
    echo "round $i app:  PSS $((pss / 1024)) MiB, RSS $((rss / 1024)) MiB, $count processes" \
        "(agent adapters apart: RSS $((agent_rss / 1024)) MiB, $agents processes;" \
        "the application process alone: PSS $((root_pss / 1024)) MiB, RSS $((root_rss / 1024)) MiB)"
    echo "$pss $rss" >>"$work/app"
    echo "$root_pss $root_rss" >>"$work/alone"
    read -r pss rss count _ _ _ _ < <(measure "$bare" --stay)
    echo "round $i bare: PSS $((pss / 1024)) MiB, RSS $((rss / 1024)) MiB, $count processes"
    echo "$pss $rss" >>"$work/bare"
done
app_pss=$(cut -d' ' -f1 "$work/app" | median)
app_rss=$(cut -d' ' -f2 "$work/app" | median)
alone_pss=$(cut -d' ' -f1 "$work/alone" | median)
alone_rss=$(cut -d' ' -f2 "$work/alone" | median)
bare_pss=$(cut -d' ' -f1 "$work/bare" | median)
bare_rss=$(cut -d' ' -f2 "$work/bare" | median)
awk -v ap="$app_pss" -v ar="$app_rss" -v bp="$bare_pss" -v br="$bare_rss" -v s="$settle" \
    -v lp="$alone_pss" -v lr="$alone_rss" 'BEGIN {
    printf "%d s after launch (medians): PSS zephrin %.1f MiB, bare window %.1f MiB, ratio %.2f\n", s, ap / 1024, bp / 1024, ap / bp
    printf "%d s after launch (medians): RSS zephrin %.1f MiB, bare window %.1f MiB, ratio %.2f\n", s, ar / 1024, br / 1024, ar / br
    printf "%d s after launch (medians): the application process alone: PSS %.1f MiB (ratio %.2f), RSS %.1f MiB (ratio %.2f)\n", s, lp / 1024, lp / bp, lr / 1024, lr / br
}'
