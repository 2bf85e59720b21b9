#!/usr/bin/env bash
# Builds the native fuzz targets (libFuzzer with ASan and UBSan) and runs each
# for a bounded time, seeded from tests/fuzz/corpus_<target>/ and the kept
# findings in tests/fuzz/regress_<target>/. Prints per target the inputs
# tried and the findings. A target that does not build counts as a failure
# and the run goes on with the next one. (The test command replays those
# folders once, and builds every target with --build-only.)
#
# usage: tests/fuzz/run.sh [seconds per target, default 60] [--merge] [--build-only] [target...]
#   --merge       add to the corpus the inputs of this run that reach new code
#   --build-only  build each target and run none
#   target   one of the names below; all of them by default
# FUZZ_BUILD_DIR overrides the scratch folder (default: a fresh mktemp folder);
# FUZZ_CCACHE=1 compiles through ccache.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

declare -A sources=(
  [textcodec]="$root/module/formats/textcodec.cpp"
  [themepack]="$root/module/formats/themepack.cpp"
  [pe]="$root/module/trust/peimage.cpp $root/module/trust/sigverify.cpp $root/module/formats/digest.cpp $root/module/formats/rsa.cpp"
  [bootcontainer]="$root/boottime/bootcore.cpp"
  [proclog]="$root/boottime/bootcore.cpp $root/module/formats/textcodec.cpp"
  [kelbrunid]="$root/history/kelbrunid.cpp"
  [sharedfiles]="$root/engine/profiletext.cpp $root/engine/ignorecodec.cpp $root/engine/delayrecord.cpp"
  [bootvalues]="$root/boottime/bootcore.cpp $root/module/formats/textcodec.cpp"
  [explorercatalogue]="$root/engine/explorercatalogue.cpp $root/module/config/versiontext.cpp"
  [themeformat]="$root/engine/themeformat.cpp"
  [smart]="$root/extras/diskcore.cpp $root/module/formats/digest.cpp"
  [webreplies]="$root/extras/diskcore.cpp $root/module/formats/digest.cpp $root/module/suite/descreply.cpp"
  [policyfile]="$root/module/entry/policytext.cpp"
  [bootsql]="$root/history/bootrecord.cpp $root/boottime/boottick.cpp"
  [markup]="$root/ui/framework/markup.cpp"
  [versiontext]="$root/module/config/versiontext.cpp"
  [bootrows]="$root/history/bootrecord.cpp $root/boottime/boottick.cpp"
  [svdl]="$root/boottime/bootcore.cpp $root/module/formats/textcodec.cpp"
  [survey]="$root/extras/diskcore.cpp $root/module/formats/digest.cpp"
  [newitems]="$root/history/newitemlists.cpp"
  [bootimport]="$root/history/bootrecord.cpp $root/boottime/boottick.cpp $root/extras/diskcore.cpp $root/module/formats/digest.cpp"
  [pathref]="$root/engine/pathref.cpp $root/module/config/versiontext.cpp"
)
# C sources a target links, built once per run without instrumentation.
declare -A csources=(
  [bootsql]="$root/third_party/sqlite3/sqlite3.c"
)
all_targets=(textcodec themepack pe bootcontainer proclog sharedfiles kelbrunid bootvalues explorercatalogue themeformat smart webreplies policyfile bootsql markup versiontext bootrows pathref svdl survey newitems bootimport)

seconds=60
merge=0
build_only=0
targets=()
for arg in "$@"; do
  case "$arg" in
    --merge) merge=1 ;;
    --build-only) build_only=1 ;;
    ''|*[!0-9]*)
      if [ -n "${sources[$arg]:-}" ]; then
        targets+=("$arg")
      else
        echo "usage: $0 [seconds] [--merge] [--build-only] [${all_targets[*]}]" >&2
        exit 2
      fi ;;
    *) seconds="$arg" ;;
  esac
done
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
CXX="${CXX:-clang++}"
compile=("$CXX")
[ "${FUZZ_CCACHE:-0}" = 1 ] && command -v ccache >/dev/null && compile=(ccache "$CXX")
if [ -n "${FUZZ_BUILD_DIR:-}" ]; then
  build="$FUZZ_BUILD_DIR"
  scratch=0
else
  build="$(mktemp -d /tmp/velox_fuzz.XXXXXX)"
  scratch=1
fi
mkdir -p "$build"

status=0
summary=()
for target in "${targets[@]}"; do
  exe="$build/fuzz_$target"
  objects=()
  for c in ${csources[$target]:-}; do
    o="$build/$(basename "$c" .c).o"
    [ -f "$o" ] || "${CC:-clang}" -g -O1 -w -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION -c "$c" -o "$o" ||
      status=1
    objects+=("$o")
  done
  if ! "${compile[@]}" -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$root" -I"$root/third_party/sqlite3" "$here/fuzz_$target.cpp" ${sources[$target]} "${objects[@]}" \
    -o "$exe" >"$build/$target.build.log" 2>&1; then
    echo "fuzz_$target does not build:" >&2
    tail -n 20 "$build/$target.build.log" >&2
    status=1
    summary+=("fuzz_$target: does not build")
    echo "${summary[-1]}"
    continue
  fi
  if [ "$build_only" = 1 ]; then
    summary+=("fuzz_$target: builds")
    continue
  fi
  corpus="$here/corpus_$target"
  regress="$here/regress_$target"
  found="$build/found_$target"
  mkdir -p "$corpus" "$found"
  rm -f "$build"/crash_"${target}"_*
  seeds=("$corpus")
  [ -d "$regress" ] && seeds+=("$regress")
  echo "== fuzz_$target for ${seconds}s"
  # New inputs go to the scratch folder; the committed folders stay as they are.
  rc=0
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/crash_${target}_" "$found" "${seeds[@]}" >"$build/$target.log" 2>&1 || rc=$?
  tried="$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log" | tail -n 1)"
  [ -n "$tried" ] || tried="$(grep -oE '^#[0-9]+' "$build/$target.log" | tail -n 1 | tr -d '#')"
  findings="$(find "$build" -maxdepth 1 -name "crash_${target}_*" | wc -l)"
  if [ "$rc" != 0 ]; then
    [ "$findings" = 0 ] && findings=1
    echo "fuzz_$target FAILED; log and crash input in $build" >&2
    echo "keep the input as a regression: cp $build/crash_${target}_* $regress/" >&2
    tail -n 40 "$build/$target.log" >&2
    status=1
  fi
  summary+=("fuzz_$target: ${tried:-0} inputs tried, $findings findings")
  echo "${summary[-1]}"
  if [ "$merge" = 1 ] && [ "$rc" = 0 ]; then
    # Edge coverage only (no hit counters): a few dozen inputs, not hundreds.
    "$exe" -merge=1 -use_counters=0 "$corpus" "$found" >>"$build/$target.log" 2>&1 || echo "merge of $target failed" >&2
    echo "corpus_$target: $(ls "$corpus" | wc -l) inputs"
  fi
done
if [ "$build_only" = 1 ]; then
  echo "== summary (built only)"
else
  echo "== summary (${seconds}s per target)"
fi
printf '%s\n' "${summary[@]}"
if [ "$status" = 0 ]; then
  [ "$build_only" = 1 ] && echo "fuzz: every target builds" || echo "fuzz: no findings"
  [ "$scratch" = 1 ] && rm -rf "$build"
fi
exit "$status"
