#!/usr/bin/env bash
# Growth of a category scan's time per engine item: 10,000 items against
# 1,000, over 500 configured software items, both measured in this one run
# under Wine.
#
#   bench/scan.sh [path/to/scan_bench.exe [rounds]]
#
# Without a path the cross build in build/ is made or brought up to date
# first. Uses the wine session of that build folder, starting (and then
# stopping) one when none runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_exe scan_bench "${1:-}"
wine_bench_session "$(cd "$(dirname "$bench")/.." && pwd)/wine"
wine_bench_report 'scan_ns_per_item_1000|scan_ns_per_item_10000|scan_growth_ratio' \
    scan_growth_ratio 1.1 scan_target_met "$bench" "${@:2}"
