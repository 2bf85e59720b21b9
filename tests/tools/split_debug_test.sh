#!/usr/bin/env bash
# The shipped module carries no debug sections, only a link to the debug file
# beside it, and that file holds the debug information.
# Usage: split_debug_test.sh <objdump> <module>
set -uo pipefail
objdump="$1"
module="$2"
debug="$module.debug"
failed=0
fail() { echo "FAIL $*"; failed=1; }

sections() { "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ {print $2}'; }

[ -f "$module" ] || { echo "FAIL no module $module"; exit 1; }
[ -f "$debug" ] || { echo "FAIL no debug file $debug"; exit 1; }

module_sections="$(sections "$module")"
if grep -q '^\.debug_' <<<"$module_sections"; then
  fail "the module keeps debug sections: $(grep '^\.debug_' <<<"$module_sections" | tr '\n' ' ')"
fi
if grep -qx '\.gnu_debuglink' <<<"$module_sections"; then
  # The link starts with the debug file's name (then padding and a checksum).
  link="$("$objdump" -s -j .gnu_debuglink "$module" | awk '/^ [0-9a-f]+ / {print $2 $3 $4 $5}' | tr -d '\n')"
  want="$(printf '%s' "$(basename "$debug")" | od -An -tx1 | tr -d ' \n')"
  case "$link" in
    "$want"00*) ;;
    *) fail "the link names something else than $(basename "$debug")" ;;
  esac
else
  fail "the module has no link to its debug file"
fi
if ! sections "$debug" | grep -qx '\.debug_info'; then
  fail "the debug file holds no debug information"
fi
[ "$failed" = 0 ] && echo "ok   $(basename "$module") and $(basename "$debug")"
exit "$failed"
