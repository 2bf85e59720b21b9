#!/usr/bin/env bash
# The history tab under Wine, in a copy of the sandbox suite: a fill that
# adds 10 items to 2,000 against the first fill (refill_vs_first_fill_ratio,
# target <= 1.0: a refill makes no row twice), and the count line's growth
# from 200 to 2,000 items (time per item; target <= 1.1).
#
#   bench/historytab.sh [rounds]
#
# Builds the bench in build/ first; uses the wine session of build/,
# starting (and then stopping) one when none runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_exe historytab_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/build/sandbox/suite" "$work/suite"
cp "$bench" "$work/suite/WrenBox/historytab_bench.exe"
bench_in_suite="$work/suite/WrenBox/historytab_bench.exe"
wine_bench_session "$root/build/wine"
trap 'rm -rf "$work"; if [[ $wine_bench_started == 1 ]]; then "$root/tests/wine/stop.sh" "$wine_dir" >/dev/null; fi' EXIT
out=$(mktemp)
"$root/tests/wine/run.sh" "$wine_dir" "$bench_in_suite" "${1:-3}" >"$out" 2>&1 </dev/null || { cat "$out" >&2; rm -f "$out"; exit 1; }
grep -E '^(historytab_[a-z0-9_]+|refill_vs_first_fill_ratio|count_line_growth_ratio) ' "$out" | tr -d '\r'
refill=$(awk '$1 == "refill_vs_first_fill_ratio" { print $2 }' "$out" | tr -d '\r')
growth=$(awk '$1 == "count_line_growth_ratio" { print $2 }' "$out" | tr -d '\r')
rm -f "$out"
[[ -n "$refill" && -n "$growth" ]] || { echo "no ratios in the bench output" >&2; exit 1; }
awk -v r="$refill" 'BEGIN { printf "historytab_refill_target_met %s\n", (r <= 1.0 ? "yes" : "no") }'
awk -v r="$growth" 'BEGIN { printf "count_line_target_met %s\n", (r <= 1.1 ? "yes" : "no") }'
