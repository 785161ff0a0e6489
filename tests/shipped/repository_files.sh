#!/usr/bin/env bash
# Fails on files that should never be committed (a tool's half-written temporary file) and on a
# README whose first line is not a heading.
set -euo pipefail
cd "$1"
failed=0
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "not a git checkout: nothing to check" >&2
else
    stray=$(git ls-files -- '*.tmp' '*.partial' '*.orig' '*.rej' '*~' || true)
    if [ -n "$stray" ]; then
        echo "committed temporary files:" >&2
        echo "$stray" >&2
        failed=1
    fi
fi
first=$(head -n 1 README.md)
if ! [[ $first =~ ^#\ [^[:space:]] ]]; then
    echo "README.md's first line is not a heading: $first" >&2
    failed=1
fi
exit $failed
