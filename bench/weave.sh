#!/usr/bin/env bash
# Build and first paint of generated layouts through the stand-in UI engine,
# under Wine: time per 1000 elements at 500 and its growth from 500 to 5000
# elements (1.0 is linear).
#
#   bench/weave.sh [path/to/weave_bench.exe [path/to/weaves.dll [rounds]]]
#
# Without paths the cross build in build/ is brought up to date for the
# engine and the bench is built beside it. Uses that build's wine session,
# starting (and then stopping) one when none runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=${1:-}
dll=${2:-}
if [[ -z "$bench" ]]; then
    build="$root/build"
    toolchain="$root/cmake/toolchain-i686-mingw.cmake"
    [[ -f "$build/CMakeCache.txt" ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
    cmake --build "$build" --target sandbox_weaves >/dev/null
    # The bench builds on its own when the main build does not list it.
    if cmake --build "$build" --target weave_bench >/dev/null 2>&1; then
        bench="$build/bin/weave_bench.exe"
    else
        cmake -S "$root/bench/weave" -B "$build/weave_bench" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
              -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build "$build/weave_bench" >/dev/null
        bench="$build/weave_bench/weave_bench.exe"
    fi
    dll="$build/bin/weaves.dll"
fi
[[ -f "$bench" ]] || { echo "no weave_bench.exe at '$bench'" >&2; exit 1; }
bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
dll=${dll:-$(dirname "$bench")/weaves.dll}
[[ -f "$dll" ]] || { echo "no weaves.dll at '$dll'" >&2; exit 1; }
wine_dir=$(cd "$(dirname "$dll")/.." && pwd)/wine

started=0
if ! { [[ -f "$wine_dir/xvfb.pid" ]] && kill -0 "$(cat "$wine_dir/xvfb.pid")" 2>/dev/null; }; then
    "$root/tests/wine/start.sh" "$wine_dir" >/dev/null
    started=1
fi
cleanup() { if [[ $started == 1 ]]; then "$root/tests/wine/stop.sh" "$wine_dir" >/dev/null; fi; }
trap cleanup EXIT

out=$(mktemp)
"$root/tests/wine/run.sh" "$wine_dir" "$bench" "Z:${dll//\//\\}" "${3:-7}" \
    >"$out" 2>&1 </dev/null || { cat "$out" >&2; rm -f "$out"; exit 1; }
grep -E '^(build_and_paint_ms_[0-9]+|layout_build_ms_per_1000_elements|layout_growth_ratio) ' "$out" | tr -d '\r'
ratio=$(awk '$1 == "layout_growth_ratio" { print $2 }' "$out" | tr -d '\r')
rm -f "$out"
[[ -n "$ratio" ]] || { echo "no ratio in the bench output" >&2; exit 1; }
awk -v r="$ratio" 'BEGIN { printf "layout_growth_linear %s\n", (r <= 1.5 ? "yes" : "no") }'
