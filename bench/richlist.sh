#!/usr/bin/env bash
# Growth of the time per software item of a stopped scan of the rich list
# (every row built at once) and the read of its checked items: 10,000
# software items against 1,000, both measured in this one run under Wine, in
# a fresh suite folder with the stand-in engine and the sandbox theme.
#
#   bench/richlist.sh [path/to/richlist_bench.exe [rounds]]
#
# Without a path the cross build in build/ is made or brought up to date
# first. Uses the wine session of that build folder, starting (and then
# stopping) one when none runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_exe richlist_bench "${1:-}"
bin=$(dirname "$bench")
cmake --build "$root/build" --target sandbox_weaves sandbox_weaveproxy sandbox_theme -j 8 >/dev/null
wine_bench_session "$(cd "$bin/.." && pwd)/wine"
suite=$(mktemp -d)
trap 'rm -rf "$suite"; if [[ $wine_bench_started == 1 ]]; then "$root/tests/wine/stop.sh" "$wine_dir" >/dev/null; fi' EXIT
mkdir -p "$suite/UTILS" "$suite/Config/newui/themes"
cp -r "$bin/theme/default" "$suite/Config/newui/themes/default"
cp "$bin/VeloxOpt_theme.ui" "$suite/Config/newui/themes/default/VeloxOpt/"
cp "$bin/weaves.dll" "$suite/"
cp "$bin/WeaveUIProxy.dll" "$suite/UTILS/"
printf 'MZ' >"$suite/RezuveRadi.exe"
cp "$bench" "$suite/"
# Wine's Z: drive is the Unix root.
export VELOX_RICHLIST_SUITE="Z:${suite//\//\\}"
wine_bench_report 'richlist_us_per_item_1000|richlist_us_per_item_10000|richlist_growth_ratio' \
    richlist_growth_ratio 1.1 richlist_target_met "$suite/$(basename "$bench")" "${@:2}"
