#!/usr/bin/env bash
# The chart host's loading and the chart's creation against the same rows read
# straight through kernel object 80, over 1,000 and 10,000 boots, under Wine:
# both sides and both sizes by turns over 41 rounds, the least of each kept.
# Needs ./build.sh to have run.
#
#   bench/chart.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
cmake --build "$build" --target chart_bench sandbox_wbxkernl -j 8 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The store picks its database by the program's name: run as the boot-time
# program in a suite folder with the stand-in kernel.
mkdir -p "$work/WrenBox"
cp "$build/bin/chart_bench.exe" "$work/VantalBramlet.exe"
cp "$build/bin/wbxkernl.dll" "$work/WrenBox/"
printf 'MZ' >"$work/RezuveRadi.exe"

export VELOX_WINE_DIR="$build/wine"
"$root/tests/wine/start.sh" "$VELOX_WINE_DIR" >/dev/null
trap '"$root/tests/wine/stop.sh" "$VELOX_WINE_DIR"; rm -rf "$work"' EXIT
. "$root/tests/wine/env.sh"
"$root/tests/wine/run.sh" "$VELOX_WINE_DIR" "$work/VantalBramlet.exe" "$(winepath -w "$work")"
