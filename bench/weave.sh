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
. "$root/bench/wine_bench.sh"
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
wine_bench_session "$(cd "$(dirname "$dll")/.." && pwd)/wine"
wine_bench_report 'build_and_paint_ms_[0-9]+|layout_build_ms_per_1000_elements|layout_growth_ratio' \
    layout_growth_ratio 1.5 layout_growth_linear "$bench" "Z:${dll//\//\\}" "${3:-7}"
