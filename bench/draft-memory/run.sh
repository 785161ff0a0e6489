#!/usr/bin/env bash
# The memory the application holds for one large document, beside the document's size: its
# peak resident set (VmHWM) when it opens the file, and when it restores the same document with
# an unsaved draft of it (one key typed, the session stored, the application quit and started
# again). Each run has a private X server (Xvfb), a fresh home and state folder; the document is
# LINES lines of generated Rust (default 24,700,000: 1.06 GB). The document is taken as shown
# once the resident set has stayed within 1 % for SETTLE seconds (default 5).
# Usage: bench/draft-memory/run.sh [BUILD_DIR]   (default: build)
# Needs: the zephrin and key_to_screen_bench targets built, Xvfb, xdotool.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
LINES=${LINES:-24700000}
SETTLE=${SETTLE:-5}
APP=$BUILD/src/zephrin
PREPARE=$BUILD/bench/key_to_screen_bench
for b in "$APP" "$PREPARE"; do
    [ -x "$b" ] || { echo "build it first: cmake --build $BUILD --target zephrin key_to_screen_bench" >&2; exit 1; }
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zephrin-draft-memory-XXXXXX")
APP_PID=
XVFB=
cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { DISP=:$n; break; }
done
Xvfb "$DISP" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${DISP#:}" ] && break; sleep 0.05; done
export DISPLAY=$DISP QT_QPA_PLATFORM=xcb HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config
export npm_config_offline=true
mkdir -p "$HOME"
"$PREPARE" "$WORK/state" document "$WORK/big.rs" "$LINES"
size=$(stat -c %s "$WORK/big.rs")

kib() { awk -v k="$1" '$1 == k":" { print $2 }' "/proc/$APP_PID/status"; }
# Waits until the resident set has settled, then prints the peak in KiB.
settled_peak() {
    local last=0 steady=0 now
    sleep 5
    while [ "$steady" -lt "$SETTLE" ]; do
        sleep 1
        now=$(kib VmRSS)
        if [ "$now" -gt $((last + last / 100)) ] || [ "$now" -lt $((last - last / 100)) ]; then
            steady=0
        else
            steady=$((steady + 1))
        fi
        last=$now
    done
    kib VmHWM
}
start() {
    ZEPHRIN_STATE_DIR=$WORK/state "$APP" >>"$WORK/app.log" 2>&1 &
    APP_PID=$!
}
stop() {
    kill -TERM "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=
}

start
open_kib=$(settled_peak)
window=$(xdotool search --onlyvisible --name '^Zephrin$' | head -n 1)
xdotool windowraise "$window" windowfocus "$window" mousemove --window "$window" 600 300
sleep 0.5
xdotool click 1
sleep 0.5
xdotool key x
# The window state (with the draft) is saved every 2 s; quitting saves it once more.
sleep 5
stop
start
restore_kib=$(settled_peak)
stop
awk -v s="$size" -v o="$open_kib" -v r="$restore_kib" 'BEGIN {
    printf "document %.2f GB\n", s / 1e9
    printf "open     peak %.2f GB  %.2fx the file\n", o * 1024 / 1e9, o * 1024 / s
    printf "restore  peak %.2f GB  %.2fx the file\n", r * 1024 / 1e9, r * 1024 / s
}'
