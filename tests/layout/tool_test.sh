#!/usr/bin/env bash
# Runs zephrin-layout as a user would: tool_test.sh <binary> valid|malformed|unknown-value
set -uo pipefail
tool=$1
case_name=$2
err=$(mktemp)
trap 'rm -f "$err"' EXIT
case "$case_name" in
valid)
    out=$("$tool" --width 200 <<<'{"style": {"width": "200px", "height": "50px", "padding": "5px"},
        "children": [{"style": {"flex-grow": "1"}}, {"style": {"width": "40px", "margin-left": "10px"}}]}') || {
        echo "a valid tree failed"; exit 1; }
    want='{"children":[{"children":[],"height":40.0,"width":140.0,"x":5.0,"y":5.0},{"children":[],"height":40.0,"width":40.0,"x":155.0,"y":5.0}],"height":50.0,"width":200.0,"x":0.0,"y":0.0}'
    [ "$out" = "$want" ] || { echo "unexpected boxes: $out"; exit 1; }
    ;;
malformed)
    if "$tool" <<<'{"style": {"width": "10px"' >/dev/null 2>"$err"; then echo "malformed JSON was accepted"; exit 1; fi
    [ "$(wc -l <"$err")" = 1 ] && grep -q 'not valid JSON' "$err" || { echo "unclear error: $(cat "$err")"; exit 1; }
    ;;
unknown-value)
    if "$tool" <<<'{"children": [{"style": {"flex-direction": "diagonal"}}]}' >/dev/null 2>"$err"; then
        echo "an unknown value was accepted"; exit 1
    fi
    [ "$(wc -l <"$err")" = 1 ] && grep -q 'root/0' "$err" && grep -q 'flex-direction' "$err" && grep -q 'diagonal' "$err" || {
        echo "unclear error: $(cat "$err")"; exit 1; }
    ;;
*) echo "unknown case $case_name"; exit 2;;
esac
