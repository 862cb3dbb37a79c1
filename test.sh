#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with ctest.
#
# QEL_SANITIZE=1 builds and tests a separate tree (build/asan) with
# AddressSanitizer and UndefinedBehaviorSanitizer, without the benchmarks.
# With CI=true compiler warnings are errors.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/setup"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [[ "${QEL_SANITIZE:-0}" == 1 ]]; then
  build="$root/build/asan"
  options+=(-DQEL_SANITIZE=ON -DQEL_BUILD_BENCH=OFF)
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
else
  build="$root/build/test"
fi
if [[ "${CI:-}" == true ]]; then
  options+=(-DQEL_WERROR=ON)
else
  options+=(-DQEL_WERROR=OFF)
fi
cmake -S "$root" -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
