#!/usr/bin/env bash
# The chart host's loading and the chart's creation against the same rows read
# straight through kernel object 80, over 1,000 and 10,000 boots, under Wine:
# both sides and both sizes by turns over 41 rounds, the least of each kept.
# Needs ./build.sh to have run.
#
#   bench/chart.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_suite chart_bench
