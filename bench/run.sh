#!/usr/bin/env bash
# Runs every benchmark of bench/ and prints their figures, each ratio against
# a baseline measured in the same run on this machine:
#   digests      ours against OpenSSL (SHA-256, MD5) and md5sum (MD5), native
#   theme        theme package entry reads against a plain read, native
#   verify       signature check of an 8 MB module against hashing it, Wine
#   notice       engine notices against a bare cross-thread SendMessageW, Wine
#   weave        layout build and paint growth from 500 to 5000 elements, Wine
#   bootdata     boot process log parse and cost matching growth, Wine
#   store        boot record store against the bare statements, Wine
#   chart        chart loading and creation against the bare statements, Wine
#   chart_paging chart page commands and drag end against the bare statements, Wine
#   list         skinned list fill growth from 1,000 to 10,000 rows, Wine
#   history      history notice growth, record load against a bare walk, Wine
#   summary      rich list item summary growth from 1,000 to 10,000 items, Wine
#   leftpane     boot-time left pane rebuild growth from 300 to 3,000 entries, Wine
#   richlist     rich list stopped-scan growth from 1,000 to 10,000 software items, Wine
#   bootpanel    boot-time panel list building growth from 300 to 3,000 entries, Wine
#   confirm      confirmation dialog select-all growth from 1,000 to 10,000 rows, Wine
#   ignore       ignore-list window collecting growth from 1,000 to 10,000 startup entries, Wine
#   runs         startup-item list sort growth from 2,000 to 20,000 rows and first rows' share, Wine
#   pageopen     one-click page opening to first paint against its layouts built bare, Wine
#
#   bench/run.sh [path/to/digest_bench]
#
# The native benchmarks build in build/bench-native/ (Release); the Wine ones use the
# cross build in build/ (./build.sh first) and its wine session.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=8
native="$root/build/bench-native"
cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DVELOX_SANITIZE=OFF >/dev/null
cmake --build "$native" --target digest_bench theme_bench -j "$jobs" >/dev/null
bench=${1:-}
if [[ -z "$bench" ]]; then
    bench=$(find "$native" -type f -name digest_bench -perm -u+x | head -n 1)
fi
[[ -x "$bench" ]] || { echo "no digest_bench binary at '$bench'" >&2; exit 1; }
theme_bench=$(find "$native" -type f -name theme_bench -perm -u+x | head -n 1)
[[ -x "$theme_bench" ]] || { echo "no theme_bench binary in $native" >&2; exit 1; }

cross="$root/build"
[[ -f "$cross/CMakeCache.txt" ]] || { echo "no cross build in $cross; run ./build.sh first" >&2; exit 1; }
cmake --build "$cross" --target notice_bench weave_bench verify_bench sandbox_weaves -j "$jobs" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- digests ------------------------------------------------------------------
file="$work/digest_bench.bin"

ours=$("$bench" --write "$file")
echo "$ours"
md5_mbps=$(awk '$1 == "md5_mbps" { print $2 }' <<<"$ours")
sha_mbps=$(awk '$1 == "sha256_mbps" { print $2 }' <<<"$ours")

# The same bytes must give the same digests.
want_md5=$(awk '$1 == "md5_digest" { print $2 }' <<<"$ours")
got_md5=$(md5sum "$file" | cut -d' ' -f1)
[[ "$want_md5" == "$got_md5" ]] || { echo "md5 mismatch: ours $want_md5, md5sum $got_md5" >&2; exit 1; }
want_sha=$(awk '$1 == "sha256_digest" { print $2 }' <<<"$ours")
got_sha=$(sha256sum "$file" | cut -d' ' -f1)
[[ "$want_sha" == "$got_sha" ]] || { echo "sha256 mismatch: ours $want_sha, sha256sum $got_sha" >&2; exit 1; }

# OpenSSL reports 1000s of bytes per second, with a 'k' suffix.
ossl_k=$(openssl speed -evp sha256 -bytes 16384 2>/dev/null |
    awk '$1 == "sha256" && $NF ~ /k$/ { v = $NF; sub(/k$/, "", v); print v }' | tail -n 1)
[[ -n "$ossl_k" ]] || { echo "could not read openssl speed output" >&2; exit 1; }
ossl_mbps=$(awk -v k="$ossl_k" 'BEGIN { printf "%.1f", k / 1000 }')
ossl_md5_k=$(openssl speed -evp md5 -bytes 16384 2>/dev/null |
    awk '$1 == "md5" && $NF ~ /k$/ { v = $NF; sub(/k$/, "", v); print v }' | tail -n 1)
[[ -n "$ossl_md5_k" ]] || { echo "could not read openssl speed output" >&2; exit 1; }
ossl_md5_mbps=$(awk -v k="$ossl_md5_k" 'BEGIN { printf "%.1f", k / 1000 }')

# md5sum over the file, which is in the page cache after being written: best of 3.
bytes=$(stat -c %s "$file")
best_ns=
for _ in 1 2 3; do
    t0=$(date +%s%N)
    md5sum "$file" >/dev/null
    t1=$(date +%s%N)
    ns=$((t1 - t0))
    if [[ -z "$best_ns" || $ns -lt $best_ns ]]; then best_ns=$ns; fi
done
md5sum_mbps=$(awk -v b="$bytes" -v ns="$best_ns" 'BEGIN { printf "%.1f", b / (ns / 1e9) / 1e6 }')

echo "openssl_sha256_mbps $ossl_mbps"
echo "openssl_md5_mbps $ossl_md5_mbps"
echo "md5sum_mbps $md5sum_mbps"
awk -v a="$sha_mbps" -v b="$ossl_mbps" 'BEGIN { printf "sha256_ratio_vs_openssl %.3f\n", a / b }'
awk -v a="$md5_mbps" -v b="$md5sum_mbps" 'BEGIN { printf "md5_ratio_vs_md5sum %.3f\n", a / b }'
awk -v a="$md5_mbps" -v b="$ossl_md5_mbps" 'BEGIN { printf "md5_ratio_vs_openssl %.3f\n", a / b }'

# --- theme package ------------------------------------------------------------
mkdir -p "$work/theme"
"$theme_bench" "$work/theme" 50 15

# --- under Wine ---------------------------------------------------------------
"$root/bench/verify.sh"
"$root/bench/notice/notice.sh" "$cross/bin/notice_bench.exe"
"$root/bench/weave.sh" "$cross/bin/weave_bench.exe" "$cross/bin/weaves.dll"

# Disk model table lookup (native).
"$root/bench/disktable.sh"
"$root/bench/bootdata.sh"
"$root/bench/store.sh"
"$root/bench/chart.sh"
"$root/bench/chart_paging.sh"
"$root/bench/scan.sh"
"$root/bench/list.sh"
"$root/bench/history.sh"
"$root/bench/snapshot.sh"
"$root/bench/summary.sh"
"$root/bench/historytab.sh"
"$root/bench/leftpane.sh"
"$root/bench/richlist.sh"
"$root/bench/bootpanel.sh"
"$root/bench/confirm.sh"
"$root/bench/ignore.sh"
"$root/bench/runs.sh"
"$root/bench/pageopen.sh"
