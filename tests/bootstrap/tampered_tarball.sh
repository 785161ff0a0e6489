#!/usr/bin/env bash
# A cached npm tarball whose bytes differ from its pin must stop the bootstrap with a message that
# names the package, and must be deleted so the next run fetches it again. Uses no network: the
# tampered tarball is put in place before the run.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/npm/.tgz"
echo "left-pad@1.3.0 sha512-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==" > "$work/pins"
printf 'not the real tarball' > "$work/npm/.tgz/left-pad-1.3.0.tgz"
if out=$(ZEPHRIN_NPM_DIR="$work/npm" ZEPHRIN_NPM_PINS="$work/pins" "$root/tools/bootstrap" --npm-only 2>&1); then
    echo "bootstrap accepted a tampered tarball"; exit 1
fi
echo "$out" | grep -q "integrity mismatch for left-pad@1.3.0" || { echo "unexpected output: $out"; exit 1; }
[ ! -e "$work/npm/.tgz/left-pad-1.3.0.tgz" ] || { echo "tampered tarball was kept"; exit 1; }
[ ! -e "$work/npm/left-pad-1.3.0" ] || { echo "tampered tarball was unpacked"; exit 1; }
echo "1 passed, 0 failed"
