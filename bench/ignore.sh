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
wine_bench_theme_suite ignore_bench sandbox_wbxkernl=WrenBox/wbxkernl.dll
wine_bench_report 'ignore_collect_us_per_row_1000|ignore_collect_us_per_row_10000|ignore_rows_growth_ratio' \
    ignore_rows_growth_ratio 1.1 ignore_target_met "$bench" "$@"
