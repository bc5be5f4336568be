#!/usr/bin/env bash
# Runs the window tests (every test whose name, or its part after a '/',
# starts with Window) again and again while the whole sanitizer suite runs
# beside them under ctest -j8, to show that they do not fail by chance on a
# loaded machine.
#   scripts/window-soak.sh [ROUNDS]     default 30 rounds
# The build folders are build/ and build-asan/, or $SOAK_BUILD and
# $SOAK_ASAN_BUILD (so a soak can run on builds of its own while work goes on);
# $WINDOW_TESTS is the ctest regular expression of the window tests.
# Each round: the sanitizer suite (which holds the window tests too) under
# ctest -j8, and at the same time the window tests of the normal build.
# Prints one line per round and the count of rounds in which every window
# test passed; exits 1 unless all did. The output of every failed test is
# kept in $SOAK_LOGS (default: a folder in /tmp, named at the end).
set -uo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-30}
filter=${WINDOW_TESTS:-(^|/)Window}
normal=${SOAK_BUILD:-build}
asan=${SOAK_ASAN_BUILD:-build-asan}
for build in "$normal" "$asan"; do
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ "$build" = "$asan" ] && flags=(-DCMAKE_BUILD_TYPE=Debug -DWALK13_SANITIZE=ON -DWALK13_BENCH=OFF)
  cmake -S . -B "$build" "${flags[@]}" >/dev/null && cmake --build "$build" -j6 >/dev/null || exit 2
done
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
count=$(ctest --test-dir "$normal" -N -R "$filter" | sed -n 's/^Total Tests: //p')
[ "${count:-0}" -gt 0 ] || { echo "window-soak: no tests match $filter" >&2; exit 2; }
logs=${SOAK_LOGS:-$(mktemp -d /tmp/window-soak.XXXXXX)}
mkdir -p "$logs"
# The names of the failed tests in a ctest log.
failed() { sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$1"; }
good=0
for ((i = 1; i <= rounds; i++)); do
  ctest --test-dir "$normal" -R "$filter" -j4 --repeat until-fail:3 --timeout 300 --output-on-failure \
    >"$logs/window.$i" 2>&1 &
  window=$!
  ctest --test-dir "$asan" -j8 --timeout 300 --output-on-failure >"$logs/suite.$i" 2>&1
  suite=$?
  wait "$window"
  windowStatus=$?
  failedWindow=$( (failed "$logs/suite.$i"; failed "$logs/window.$i") | grep -E "$filter")
  if [ "$windowStatus" -eq 0 ] && [ -z "$failedWindow" ]; then
    good=$((good + 1))
    echo "round $i: window tests passed (sanitizer suite status $suite)"
    [ "$suite" -eq 0 ] && rm -f "$logs/suite.$i"
    rm -f "$logs/window.$i"
  else
    echo "round $i: WINDOW TEST FAILED: $(echo $failedWindow)"
  fi
  [ "$suite" -eq 0 ] || echo "round $i: sanitizer suite failed: $(echo $(failed "$logs/suite.$i"))"
done
echo "window tests ($count of them) passed in $good of $rounds rounds; failed tests' output in $logs"
[ "$good" -eq "$rounds" ]
