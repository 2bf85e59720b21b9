#!/usr/bin/env bash
# Time to verify a signed 8 MB module against SHA-256 of the same file, both
# under Wine in one run. Needs ./build.sh to have run (cross build with the
# test keys, native signer).
#
#   bench/verify.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
signer="$root/build-native/bin/velox_signer"
[ -x "$signer" ] || signer="$build/bin/velox_signer"
cmake --build "$build" --target verify_bench sigfixtures >/dev/null
[ -x "$signer" ] || { echo "no velox_signer; run ./build.sh first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A real module padded to 8 MB with data after its sections, then signed.
cp "$build/bin/sigfixtures/unsigned.dll" "$work/big.dll"
head -c $((8 * 1024 * 1024)) /dev/urandom >>"$work/big.dll"
"$signer" sign --cert 1 --key "$build/testkeys/first1024.pem" "$work/big.dll" "$work/signed.dll" >/dev/null

. "$root/bench/wine_bench.sh"
wine_bench_own_session "$work"
"$root/tests/wine/run.sh" "$VELOX_WINE_DIR" "$build/bin/verify_bench.exe" "$(winepath -w "$work/signed.dll")"
