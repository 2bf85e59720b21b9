#!/usr/bin/env bash
# The one-click page's opening to its first paint against its two layouts
# built bare and painted, both measured in this one run under Wine, in a
# fresh suite folder with the stand-in engine, configuration module, kernel
# and the sandbox theme.
#
#   bench/pageopen.sh [rounds]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
build="$root/build"
[[ -f "$build/CMakeCache.txt" ]] || { echo "no cross build in $build; run ./build.sh first" >&2; exit 1; }
cmake --build "$build" --target pageopen_bench sandbox_weaves sandbox_weaveproxy sandbox_vantalconf sandbox_wbxkernl \
    sandbox_theme -j 8 >/dev/null
work=$(mktemp -d)
theme="$work/Config/newui/themes/default"
mkdir -p "$work/WrenBox" "$work/UTILS" "$theme"
cp "$build/bin/pageopen_bench.exe" "$work/WrenBox/"
cp "$build/bin/weaves.dll" "$build/bin/VantalConf.dll" "$work/"
cp "$build/bin/WeaveUIProxy.dll" "$work/UTILS/"
cp "$build/bin/wbxkernl.dll" "$work/WrenBox/"
cp -r "$build/bin/theme/default/." "$theme/"
cp "$build/bin/VeloxOpt_theme.ui" "$theme/VeloxOpt/"
printf 'MZ' >"$work/RezuveRadi.exe"
wine_bench_own_session "$work"
out=$(mktemp)
"$root/tests/wine/run.sh" "$VELOX_WINE_DIR" "$work/WrenBox/pageopen_bench.exe" "${@:1}" >"$out" 2>&1 </dev/null ||
    { cat "$out" >&2; rm -f "$out"; exit 1; }
grep -E '^(page_open_ms|page_layouts_bare_ms|page_open_ratio_vs_layout) ' "$out" | tr -d '\r'
ratio=$(awk '$1 == "page_open_ratio_vs_layout" { print $2 }' "$out" | tr -d '\r')
rm -f "$out"
[[ -n "$ratio" ]] || { echo "no ratio in the bench output" >&2; exit 1; }
awk -v r="$ratio" 'BEGIN { printf "page_open_target_met %s\n", (r <= 1.5 ? "yes" : "no") }'
