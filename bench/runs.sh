#!/usr/bin/env bash
# The startup-item list page under Wine, in a fresh suite folder with the
# stand-in engine and the sandbox theme, in one run: the growth of the time
# per comparison of sorting 20,000 rows against 2,000 through the page's
# Compare, and the share of the time until the first 20 rows show in the
# time until the whole list of 20,000 does.
#
#   bench/runs.sh [rounds]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_theme_suite runs_bench
out=$(mktemp)
"$root/tests/wine/run.sh" "$wine_dir" "$bench" "$@" >"$out" 2>&1 </dev/null ||
    { cat "$out" >&2; rm -f "$out"; exit 1; }
grep -E '^(sort_[a-z_]+_[0-9]+|sort_[a-z_]*ratio|first_rows_ms_[0-9]+|whole_list_ms_[0-9]+|first_rows_share) ' "$out" | tr -d '\r'
sort_ratio=$(awk '$1 == "sort_growth_ratio" { print $2 }' "$out" | tr -d '\r')
share=$(awk '$1 == "first_rows_share" { print $2 }' "$out" | tr -d '\r')
rm -f "$out"
[[ -n "$sort_ratio" && -n "$share" ]] || { echo "no figures in the bench output" >&2; exit 1; }
awk -v r="$sort_ratio" 'BEGIN { printf "sort_target_met %s\n", (r <= 1.1 ? "yes" : "no") }'
# The first view may cost at most ten batches' share of the whole list.
awk -v s="$share" 'BEGIN { printf "first_rows_target_met %s\n", (s <= 0.01 ? "yes" : "no") }'
