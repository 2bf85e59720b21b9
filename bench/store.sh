#!/usr/bin/env bash
# The boot record store against the same statements run straight through
# kernel object 80, over 1,000 and 10,000 boots, under Wine in one run:
# both sides and both sizes by turns over 41 rounds, the least of each kept.
# Needs ./build.sh to have run.
#
#   bench/store.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_suite store_bench
