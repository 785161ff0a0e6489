#!/usr/bin/env bash
# Fails when the executable holds symbols of a test-only layer (the simulator's fake device, the
# helpers under test_support/), and names them.
set -euo pipefail
exe=$1
if ! command -v nm >/dev/null; then
    echo "nm is missing (binutils)" >&2
    exit 1
fi
found=$(nm -C "$exe" | grep -E 'zephrin_sim_fake_|FakeServices|fake_simulator|test_support' || true)
if [ -n "$found" ]; then
    echo "$exe holds test-only code:" >&2
    echo "$found" >&2
    exit 1
fi
