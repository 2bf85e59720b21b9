#!/usr/bin/env bash
# The chart's next page, previous page and drag end over 1,000 and 10,000
# boots, against the rows of the same day windows read straight through
# kernel object 80, under Wine: both sides and both sizes by turns, the least
# of each kept. Needs ./build.sh to have run.
#
#   bench/chart_paging.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_suite chart_paging_bench
