#!/usr/bin/env bash
# Growth of the time per entry of the boot-time panel's list building
# (LoadItemLists) from 300 to 3,000 listed entries, both measured in this
# one run under Wine, in a fresh suite folder with the stand-in UI engine
# and the sandbox theme.
#
#   bench/bootpanel.sh [rounds]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
build="$root/build"
cmake --build "$build" --target bootpanel_bench sandbox_weaves sandbox_weaveproxy sandbox_theme -j 8 >/dev/null
work=$(mktemp -d)
mkdir -p "$work/UTILS" "$work/Config/newui/themes"
cp "$build/bin/bootpanel_bench.exe" "$work/"
cp "$build/bin/weaves.dll" "$work/"
cp "$build/bin/WeaveUIProxy.dll" "$work/UTILS/"
cp -r "$build/bin/theme/default" "$work/Config/newui/themes/"
cp "$build/bin/VeloxOpt_theme.ui" "$work/Config/newui/themes/default/VeloxOpt/"
printf 'MZ' >"$work/RezuveRadi.exe"
wine_bench_session "$build/wine"
trap 'rm -rf "$work"; if [[ $wine_bench_started == 1 ]]; then "$root/tests/wine/stop.sh" "$wine_dir" >/dev/null; fi' EXIT
wine_bench_report 'panel_lists_ns_per_entry_300|panel_lists_ns_per_entry_3000|panel_lists_growth_ratio' \
    panel_lists_growth_ratio 1.1 panel_lists_target_met "$work/bootpanel_bench.exe" "$@"
