#!/usr/bin/env bash
# Growth of the time per entry of the boot-time left pane's rebuild: 3,000
# startup entries of this boot against 300, both measured in this one run
# under Wine.
#
#   bench/leftpane.sh [path/to/leftpane_bench.exe [rounds]]
#
# Without a path the cross build in build/ is made or brought up to date
# first. Uses the wine session of that build folder, starting (and then
# stopping) one when none runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_exe leftpane_bench "${1:-}"
wine_bench_session "$(cd "$(dirname "$bench")/.." && pwd)/wine"
wine_bench_report 'left_rebuild_ns_per_entry_300|left_rebuild_ns_per_entry_3000|left_rebuild_growth_ratio' \
    left_rebuild_growth_ratio 1.1 left_rebuild_target_met "$bench" "${@:2}"
