#!/usr/bin/env bash
# Growth of the boot data work under Wine (see bootdata/bootdata_bench.cpp):
# per-byte time of reading the boot process log, 1 MiB over 100 KiB, and
# per-entry time of the cost matching, 3,000 library entries over 300.
#
#   bench/bootdata.sh [path/to/bootdata_bench.exe]
#
# Without a path the cross build in build/ is brought up to date for it.
# Uses that build's wine session, starting (and then stopping) one when none
# runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=${1:-}
if [[ -z "$bench" ]]; then
    build="$root/build"
    [[ -f "$build/CMakeCache.txt" ]] || { echo "no cross build in $build (run ./build.sh)" >&2; exit 1; }
    cmake --build "$build" --target bootdata_bench -j 8 >/dev/null
    bench="$build/bin/bootdata_bench.exe"
fi
[[ -f "$bench" ]] || { echo "no bootdata_bench.exe at '$bench'" >&2; exit 1; }
bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
wine_dir=$(cd "$(dirname "$bench")/.." && pwd)/wine

started=0
if ! { [[ -f "$wine_dir/xvfb.pid" ]] && kill -0 "$(cat "$wine_dir/xvfb.pid")" 2>/dev/null; }; then
    "$root/tests/wine/start.sh" "$wine_dir" >/dev/null
    started=1
fi
cleanup() { if [[ $started == 1 ]]; then "$root/tests/wine/stop.sh" "$wine_dir" >/dev/null; fi; }
trap cleanup EXIT

"$root/tests/wine/run.sh" "$wine_dir" "$bench" </dev/null 2>/dev/null | tr -d '\r' |
    grep -E '^(proc_parse|match)_'
