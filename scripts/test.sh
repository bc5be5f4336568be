#!/usr/bin/env bash
# Builds everything and runs the tests.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
# a step that fails stops the script and says which, in one line
trap 'echo "test.sh: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  flags=(-DCMAKE_BUILD_TYPE=Debug -DWALK13_SANITIZE=ON -DWALK13_BENCH=OFF)
fi
# CI builds fail on a warning.
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
flags+=(-DWALK13_WERROR=$werror)
source scripts/build-common.sh
jobs=$(build_jobs)

cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$jobs"
# the libretro core for Windows, which the suite runs under Wine (built once,
# by the normal build only)
[ "$build" = build ] && bash scripts/windows.sh >/dev/null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The tests run in a home of their own, never the user's (each test
# process also makes one of its own at its start).
bash scripts/with-own-home.sh ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 300
