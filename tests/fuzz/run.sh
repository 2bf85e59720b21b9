#!/usr/bin/env bash
# Builds the native fuzz targets (libFuzzer with ASan and UBSan) and runs each
# for a bounded time, seeded from tests/fuzz/corpus_<target>/.
#
# usage: tests/fuzz/run.sh [seconds per target, default 60] [--merge]
#   --merge  add to the corpus the inputs of this run that reach new code
# FUZZ_BUILD_DIR overrides the scratch folder (default: a fresh mktemp folder).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds=60
merge=0
for arg in "$@"; do
  case "$arg" in
    --merge) merge=1 ;;
    ''|*[!0-9]*) echo "usage: $0 [seconds] [--merge]" >&2; exit 2 ;;
    *) seconds="$arg" ;;
  esac
done
CXX="${CXX:-clang++}"
if [ -n "${FUZZ_BUILD_DIR:-}" ]; then
  build="$FUZZ_BUILD_DIR"
  scratch=0
else
  build="$(mktemp -d /tmp/velox_fuzz.XXXXXX)"
  scratch=1
fi
mkdir -p "$build"

declare -A sources=(
  [textcodec]="$root/module/formats/textcodec.cpp"
  [themepack]="$root/module/formats/themepack.cpp"
  [pe]="$root/module/trust/peimage.cpp $root/module/trust/sigverify.cpp $root/module/formats/digest.cpp $root/module/formats/rsa.cpp"
  [sharedfiles]="$root/engine/profiletext.cpp $root/engine/ignorecodec.cpp $root/engine/delayrecord.cpp"
)
status=0
for target in textcodec themepack pe sharedfiles; do
  exe="$build/fuzz_$target"
  "$CXX" -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$root" "$here/fuzz_$target.cpp" ${sources[$target]} -o "$exe"
  corpus="$here/corpus_$target"
  found="$build/found_$target"
  mkdir -p "$corpus" "$found"
  echo "== fuzz_$target for ${seconds}s"
  # New inputs go to the scratch folder; the committed corpus stays as it is.
  if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/crash_${target}_" "$found" "$corpus" >"$build/$target.log" 2>&1; then
    echo "fuzz_$target FAILED; log and crash input in $build" >&2
    tail -n 40 "$build/$target.log" >&2
    status=1
    continue
  fi
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$build/$target.log" || true
  if [ "$merge" = 1 ]; then
    # Edge coverage only (no hit counters): a few dozen inputs, not hundreds.
    "$exe" -merge=1 -use_counters=0 "$corpus" "$found" >>"$build/$target.log" 2>&1
    echo "corpus_$target: $(ls "$corpus" | wc -l) inputs"
  fi
done
if [ "$status" = 0 ]; then
  echo "fuzz: no crashes"
  [ "$scratch" = 1 ] && rm -rf "$build"
fi
exit "$status"
