#!/usr/bin/env bash
# The one-click page's opening to its first paint against its two layouts
# built bare and painted, both measured in this one run under Wine, in a
# fresh suite folder with the stand-in engine, configuration module, kernel
# and the sandbox theme.
#
#   bench/pageopen.sh [rounds]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/wine_bench.sh"
wine_bench_theme_suite pageopen_bench sandbox_vantalconf=VantalConf.dll sandbox_wbxkernl=WrenBox/wbxkernl.dll
wine_bench_report 'page_open_ms|page_layouts_bare_ms|page_open_ratio_vs_layout' \
    page_open_ratio_vs_layout 1.5 page_open_target_met "$bench" "$@"
