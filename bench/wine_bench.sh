# Sourced by the Wine benchmarks' scripts, with $root set to the checkout.

# wine_bench_exe NAME [PATH]: sets $bench to the absolute path of PATH, or
# without one to NAME.exe of the cross build in build/, configured when it
# has no cache yet and brought up to date for NAME first.
wine_bench_exe() {
    local name=$1 build="$root/build"
    bench=${2:-}
    if [[ -z "$bench" ]]; then
        [[ -f "$build/CMakeCache.txt" ]] ||
            cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" >/dev/null
        cmake --build "$build" --target "$name" -j 8 >/dev/null
        bench="$build/bin/$name.exe"
    fi
    [[ -f "$bench" ]] || { echo "no $name.exe at '$bench'" >&2; exit 1; }
    bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
}

# wine_bench_session DIR: uses the wine session in DIR, starting one when none
# runs; the one it started stops when the script exits.
wine_bench_session() {
    wine_dir=$1
    wine_bench_started=0
    if ! { [[ -f "$wine_dir/xvfb.pid" ]] && kill -0 "$(cat "$wine_dir/xvfb.pid")" 2>/dev/null; }; then
        "$root/tests/wine/start.sh" "$wine_dir" >/dev/null
        wine_bench_started=1
    fi
    trap 'if [[ $wine_bench_started == 1 ]]; then "$root/tests/wine/stop.sh" "$wine_dir" >/dev/null; fi' EXIT
}

# wine_bench_report LINES RATIO LIMIT MET EXE [ARGS...]: runs EXE in the
# session of wine_bench_session, prints its lines whose name matches LINES,
# then "MET yes" when its RATIO is at most LIMIT, "MET no" otherwise.
wine_bench_report() {
    local lines=$1 ratio_name=$2 limit=$3 met=$4 out ratio
    shift 4
    out=$(mktemp)
    "$root/tests/wine/run.sh" "$wine_dir" "$@" >"$out" 2>&1 </dev/null || { cat "$out" >&2; rm -f "$out"; exit 1; }
    grep -E "^($lines) " "$out" | tr -d '\r'
    ratio=$(awk -v n="$ratio_name" '$1 == n { print $2 }' "$out" | tr -d '\r')
    rm -f "$out"
    [[ -n "$ratio" ]] || { echo "no ratio in the bench output" >&2; exit 1; }
    awk -v r="$ratio" -v l="$limit" -v m="$met" 'BEGIN { printf "%s %s\n", m, (r <= l ? "yes" : "no") }'
}

# wine_bench_own_session WORK: starts the session of build/wine for this
# script alone (stopped at exit, WORK removed with it) and takes its
# environment.
wine_bench_own_session() {
    wine_bench_work=$1
    export VELOX_WINE_DIR="$root/build/wine"
    "$root/tests/wine/start.sh" "$VELOX_WINE_DIR" >/dev/null
    trap '"$root/tests/wine/stop.sh" "$VELOX_WINE_DIR"; rm -rf "$wine_bench_work"' EXIT
    . "$root/tests/wine/env.sh"
}

# wine_bench_suite NAME: runs NAME.exe of build/ as the boot-time program of a
# fresh suite folder with the stand-in kernel, so the boot record store picks
# its database by the program's name as it does in the suite.
wine_bench_suite() {
    local name=$1 build="$root/build" work
    cmake --build "$build" --target "$name" sandbox_wbxkernl -j 8 >/dev/null
    work=$(mktemp -d)
    wine_bench_work=$work
    trap 'rm -rf "$wine_bench_work"' EXIT
    mkdir -p "$work/WrenBox"
    cp "$build/bin/$name.exe" "$work/VantalBramlet.exe"
    cp "$build/bin/wbxkernl.dll" "$work/WrenBox/"
    printf 'MZ' >"$work/RezuveRadi.exe"
    wine_bench_own_session "$work"
    "$root/tests/wine/run.sh" "$VELOX_WINE_DIR" "$work/VantalBramlet.exe" "$(winepath -w "$work")"
}

# wine_bench_theme_suite NAME [TARGET=PATH...]: NAME.exe of build/ in the
# WrenBox folder of a fresh suite folder with the stand-in UI engine, its
# proxy and the sandbox theme, each further stand-in TARGET's DLL at PATH in
# the folder (WrenBox/wbxkernl.dll), and this script's own wine session
# (wine_bench_own_session). Sets $bench to the program there and $wine_dir
# for wine_bench_report.
wine_bench_theme_suite() {
    local name=$1 build="$root/build" work theme extra
    shift
    [[ -f "$build/CMakeCache.txt" ]] || { echo "no cross build in $build; run ./build.sh first" >&2; exit 1; }
    local targets=("$name" sandbox_weaves sandbox_weaveproxy sandbox_theme)
    for extra in "$@"; do targets+=("${extra%%=*}"); done
    cmake --build "$build" --target "${targets[@]}" -j 8 >/dev/null
    work=$(mktemp -d)
    theme="$work/Config/newui/themes/default"
    mkdir -p "$work/WrenBox" "$work/UTILS" "$theme"
    cp "$build/bin/$name.exe" "$work/WrenBox/"
    cp "$build/bin/weaves.dll" "$work/"
    cp "$build/bin/WeaveUIProxy.dll" "$work/UTILS/"
    for extra in "$@"; do cp "$build/bin/$(basename "${extra#*=}")" "$work/${extra#*=}"; done
    cp -r "$build/bin/theme/default/." "$theme/"
    cp "$build/bin/VeloxOpt_theme.ui" "$theme/VeloxOpt/"
    printf 'MZ' >"$work/RezuveRadi.exe"
    wine_bench_own_session "$work"
    bench="$work/WrenBox/$name.exe"
    wine_dir=$VELOX_WINE_DIR
}
