#!/usr/bin/env bash
# scripts/check-layers.sh over a tree that holds only a pages/CMakeLists.txt:
# each case is a build file and whether the check passes it.
set -uo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

run_case() {  # name, expected exit (0 ok, 1 violation), build file
  mkdir -p "$work/$1/pages"
  printf '%s\n' "$3" > "$work/$1/pages/CMakeLists.txt"
  out="$("$check" "$work/$1" 2>&1)"
  got=$?
  if [ "$got" != "$2" ]; then
    echo "FAIL $1: exit $got, wanted $2"
    echo "$out"
    failed=1
  else
    echo "ok   $1"
  fi
}

run_case separate 0 'set(LIBS velox_weave)
add_library(velox_pages_a STATIC a/one.cpp a/two.cpp)
target_link_libraries(velox_pages_a PUBLIC ${LIBS})
add_library(velox_pages_b STATIC b/one.cpp)
target_link_libraries(velox_pages_b PUBLIC ${LIBS})
add_library(velox_pages INTERFACE)
target_link_libraries(velox_pages INTERFACE velox_pages_a velox_pages_b)'
run_case links-a-sibling 1 'add_library(velox_pages_a STATIC a/one.cpp)
add_library(velox_pages_b STATIC b/one.cpp)
target_link_libraries(velox_pages_b PUBLIC velox_weave velox_pages_a)'
run_case links-a-sibling-through-a-variable 1 'set(LIBS velox_weave velox_pages_a)
add_library(velox_pages_a STATIC a/one.cpp)
target_link_libraries(velox_pages_a PUBLIC ${LIBS})
add_library(velox_pages_b STATIC b/one.cpp)
target_link_libraries(velox_pages_b PUBLIC ${LIBS})'
run_case links-all-pages 1 'add_library(velox_pages_a STATIC a/one.cpp)
target_link_libraries(velox_pages_a PUBLIC velox_pages)'
run_case compiles-two-folders 1 'add_library(velox_pages_a STATIC a/one.cpp
  b/two.cpp)'
exit $failed
