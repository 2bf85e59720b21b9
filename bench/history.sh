#!/usr/bin/env bash
# The optimisation history under Wine: a change notice's growth from 100 to
# 1,000 history items (time per entry and item; target <= 1.1), and the
# record list's load of 2,000 subkeys against a bare registry walk.
#
#   bench/history.sh [path/to/history_bench.exe [rounds]]
#
# Without a path the cross build in build/ is made or brought up to date
# first. Uses the wine session of that build folder, starting (and then
# stopping) one when none runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=${1:-}
if [[ -z "$bench" ]]; then
    build="$root/build"
    [[ -f "$build/CMakeCache.txt" ]] ||
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" >/dev/null
    cmake --build "$build" --target history_bench >/dev/null
    bench="$build/bin/history_bench.exe"
fi
[[ -f "$bench" ]] || { echo "no history_bench.exe at '$bench'" >&2; exit 1; }
bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
wine_dir=$(cd "$(dirname "$bench")/.." && pwd)/wine

started=0
if ! { [[ -f "$wine_dir/xvfb.pid" ]] && kill -0 "$(cat "$wine_dir/xvfb.pid")" 2>/dev/null; }; then
    "$root/tests/wine/start.sh" "$wine_dir" >/dev/null
    started=1
fi
cleanup() { if [[ $started == 1 ]]; then "$root/tests/wine/stop.sh" "$wine_dir" >/dev/null; fi; }
trap cleanup EXIT

out=$(mktemp)
"$root/tests/wine/run.sh" "$wine_dir" "$bench" "${@:2}" >"$out" 2>&1 </dev/null || { cat "$out" >&2; rm -f "$out"; exit 1; }
grep -E '^history_' "$out" | tr -d '\r'
ratio=$(awk '$1 == "history_notice_growth_ratio" { print $2 }' "$out" | tr -d '\r')
rm -f "$out"
[[ -n "$ratio" ]] || { echo "no ratio in the bench output" >&2; exit 1; }
awk -v r="$ratio" 'BEGIN { printf "history_notice_target_met %s\n", (r <= 1.1 ? "yes" : "no") }'
