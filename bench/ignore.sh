#!/usr/bin/env bash
# Growth of the time per row of collecting ignored startup entries into the
# ignore-list window: 10,000 entries against 1,000, both measured in this one
# run under Wine, in a fresh suite folder with the stand-in engine, kernel and
# the sandbox theme.
#
#   bench/ignore.sh [rounds]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
build="$root/build"
[[ -f "$build/CMakeCache.txt" ]] || { echo "no cross build in $build; run ./build.sh first" >&2; exit 1; }
cmake --build "$build" --target ignore_bench sandbox_weaves sandbox_weaveproxy sandbox_wbxkernl sandbox_theme \
    -j 8 >/dev/null
work=$(mktemp -d)
theme="$work/Config/newui/themes/default"
mkdir -p "$work/WrenBox" "$work/UTILS" "$theme"
cp "$build/bin/ignore_bench.exe" "$build/bin/wbxkernl.dll" "$work/WrenBox/"
cp "$build/bin/weaves.dll" "$work/"
cp "$build/bin/WeaveUIProxy.dll" "$work/UTILS/"
cp -r "$build/bin/theme/default/." "$theme/"
cp "$build/bin/VeloxOpt_theme.ui" "$theme/VeloxOpt/"
printf 'MZ' >"$work/RezuveRadi.exe"
wine_bench_own_session "$work"
out=$(mktemp)
"$root/tests/wine/run.sh" "$VELOX_WINE_DIR" "$work/WrenBox/ignore_bench.exe" "${@:1}" >"$out" 2>&1 </dev/null ||
    { cat "$out" >&2; rm -f "$out"; exit 1; }
grep -E '^(ignore_collect_us_per_row_1000|ignore_collect_us_per_row_10000|ignore_rows_growth_ratio) ' "$out" | tr -d '\r'
ratio=$(awk '$1 == "ignore_rows_growth_ratio" { print $2 }' "$out" | tr -d '\r')
rm -f "$out"
[[ -n "$ratio" ]] || { echo "no ratio in the bench output" >&2; exit 1; }
awk -v r="$ratio" 'BEGIN { printf "ignore_target_met %s\n", (r <= 1.1 ? "yes" : "no") }'
