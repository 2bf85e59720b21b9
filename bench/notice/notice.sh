#!/usr/bin/env bash
# Cost per engine notice through CSwitchMainThreadHelper (worker to listener
# on the UI thread and back) against a bare cross-thread SendMessageW round
# trip, both measured in this one run under Wine.
#
#   bench/notice/notice.sh [path/to/notice_bench.exe [count [rounds]]]
#
# Without a path the cross build in build/ is made or brought up to date
# first. Uses the wine session of that build folder, starting (and then
# stopping) one when none runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_exe notice_bench "${1:-}"
wine_bench_session "$(cd "$(dirname "$bench")/.." && pwd)/wine"
wine_bench_report 'notice_ns|sendmessage_ns|notice_ratio_vs_sendmessage' \
    notice_ratio_vs_sendmessage 2.0 notice_target_met "$bench" "${@:2}"
