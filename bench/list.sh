#!/usr/bin/env bash
# Growth of the time per row of filling a skinned list box with rows of
# three widgets: 10,000 rows against 1,000, both measured in this one run
# under Wine.
#
#   bench/list.sh [path/to/list_bench.exe [rounds]]
#
# Without a path the cross build in build/ is made or brought up to date
# first. Uses the wine session of that build folder, starting (and then
# stopping) one when none runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_exe list_bench "${1:-}"
wine_bench_session "$(cd "$(dirname "$bench")/.." && pwd)/wine"
wine_bench_report 'list_fill_ns_per_row_1000|list_fill_ns_per_row_10000|list_fill_growth_ratio' \
    list_fill_growth_ratio 1.1 list_fill_target_met "$bench" "${@:2}"
