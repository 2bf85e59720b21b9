#!/usr/bin/env bash
# Growth of the time per row of "select all" in the run's confirmation
# dialog: 10,000 rows against 1,000, both measured in this one run under
# Wine, in a fresh suite folder with the stand-in engine and the sandbox
# theme (the dialog loads its layout from beside its module's folder).
#
#   bench/confirm.sh [rounds]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_theme_suite confirm_bench
wine_bench_report 'confirm_select_all_ns_per_row_1000|confirm_select_all_ns_per_row_10000|confirm_rows_growth_ratio' \
    confirm_rows_growth_ratio 1.1 confirm_target_met "$bench" "$@"
