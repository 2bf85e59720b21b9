#!/usr/bin/env bash
# Growth of the time per item of the rich list's per-category item summary
# and of a group's time: 10,000 items against 1,000, both measured in this
# one run under Wine.
#
#   bench/summary.sh [path/to/summary_bench.exe [rounds]]
#
# Without a path the cross build in build/ is made or brought up to date
# first. Uses the wine session of that build folder, starting (and then
# stopping) one when none runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_exe summary_bench "${1:-}"
wine_bench_session "$(cd "$(dirname "$bench")/.." && pwd)/wine"
wine_bench_report 'summary_build_ns_per_item_1000|summary_build_ns_per_item_10000|group_time_ns_per_item_1000|group_time_ns_per_item_10000|summary_build_growth_ratio|group_time_growth_ratio|summary_growth_ratio' \
    summary_growth_ratio 1.1 summary_target_met "$bench" "${@:2}"
