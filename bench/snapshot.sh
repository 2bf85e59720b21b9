#!/usr/bin/env bash
# The disk tip's snapshot of the suite's main window for 800 x 600 and
# 1920 x 1080 windows under Wine: growth per band pixel (1.0 is linear) and
# the ratio against a bare copy and PNG save of the same band, in one run.
# Needs ./build.sh to have run.
#
#   bench/snapshot.sh [rounds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
cmake --build "$build" --target snapshot_bench -j 8 >/dev/null
export VELOX_WINE_DIR="$build/wine"
started=0
if ! { [[ -f "$VELOX_WINE_DIR/xvfb.pid" ]] && kill -0 "$(cat "$VELOX_WINE_DIR/xvfb.pid")" 2>/dev/null; }; then
    "$root/tests/wine/start.sh" "$VELOX_WINE_DIR" >/dev/null
    started=1
fi
cleanup() { if [[ $started == 1 ]]; then "$root/tests/wine/stop.sh" "$VELOX_WINE_DIR" >/dev/null; fi; }
trap cleanup EXIT
"$root/tests/wine/run.sh" "$VELOX_WINE_DIR" "$build/bin/snapshot_bench.exe" "${1:-9}" 2>/dev/null | tr -d '\r' |
    grep -E '^snapshot_'
