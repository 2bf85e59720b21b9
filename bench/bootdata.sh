#!/usr/bin/env bash
# Growth of the boot data work under Wine (see bootdata/bootdata_bench.cpp):
# per-byte time of reading the boot process log, 1 MiB over 100 KiB, and
# per-entry time of the cost matching, 3,000 library entries over 300.
#
#   bench/bootdata.sh [path/to/bootdata_bench.exe]
#
# Without a path the cross build in build/ is brought up to date for it.
# Uses that build's wine session, starting (and then stopping) one when none
# runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_exe bootdata_bench "${1:-}"
wine_bench_session "$(cd "$(dirname "$bench")/.." && pwd)/wine"

"$root/tests/wine/run.sh" "$wine_dir" "$bench" </dev/null 2>/dev/null | tr -d '\r' |
    grep -E '^(proc_parse|match)_'
