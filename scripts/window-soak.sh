#!/usr/bin/env bash
# Runs the window tests (every test whose name, or its part after a '/',
# starts with Window) and the web page's browser test again and again while
# the whole sanitizer suite runs beside them under ctest -j8, to show that
# they do not fail by chance on a loaded machine.
#   scripts/window-soak.sh [ROUNDS]     default 30 rounds
# The build folders are build/ and build-asan/, or $SOAK_BUILD and
# $SOAK_ASAN_BUILD (so a soak can run on builds of its own while work goes on);
# $WINDOW_TESTS is the ctest regular expression of the window tests;
# SOAK_WEB=0 leaves the browser test out.
# Each round: the sanitizer suite (which holds the window tests too) under
# ctest -j8, and at the same time the window tests of the normal build and
# the browser test (tests/web, against build-web/site/ and the normal build's
# launcher). Everything runs in a home of its own (scripts/with-own-home.sh).
# Prints one line per round and the count of rounds in which every window
# test and the browser test passed; exits 1 unless all did. The output of
# every failed test is kept in $SOAK_LOGS (default: a folder in /tmp, named
# at the end).
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/build-common.sh
rounds=${1:-30}
filter=${WINDOW_TESTS:-(^|/)Window[A-Z.]}   # not WindowsCoreTest, the core under Wine
normal=${SOAK_BUILD:-build}
asan=${SOAK_ASAN_BUILD:-build-asan}
for build in "$normal" "$asan"; do
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ "$build" = "$asan" ] && flags=(-DCMAKE_BUILD_TYPE=Debug -DWALK13_SANITIZE=ON -DWALK13_BENCH=OFF)
  cmake -S . -B "$build" "${flags[@]}" >/dev/null && cmake --build "$build" -j"$(build_jobs 6)" >/dev/null || exit 2
done
# the Windows core, which a test of the suite runs under Wine (as scripts/test.sh builds it)
if [ "$normal" = build ] && [ -f scripts/windows.sh ]; then
  bash scripts/windows.sh >/dev/null || { echo "window-soak: the Windows core did not build" >&2; exit 2; }
fi
web=${SOAK_WEB:-1}
if [ "$web" = 1 ]; then
  bash scripts/web.sh --build-only >/dev/null || { echo "window-soak: the web page did not build" >&2; exit 2; }
  [ -d tests/web/node_modules ] || (cd tests/web && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error) ||
    { echo "window-soak: npm ci in tests/web failed" >&2; exit 2; }
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
count=$(ctest --test-dir "$normal" -N -R "$filter" | sed -n 's/^Total Tests: //p')
[ "${count:-0}" -gt 0 ] || { echo "window-soak: no tests match $filter" >&2; exit 2; }
logs=${SOAK_LOGS:-$(mktemp -d /tmp/window-soak.XXXXXX)}
mkdir -p "$logs"
# The names of the failed tests in a ctest log (not those it skipped).
failed() { sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$1"; }
own=(bash scripts/with-own-home.sh)
launcher=$(cd "$normal" && pwd)/walk13
what="window tests ($count of them)"
[ "$web" = 1 ] && what="$what and the browser test"
good=0
for ((i = 1; i <= rounds; i++)); do
  "${own[@]}" ctest --test-dir "$normal" -R "$filter" -j4 --repeat until-fail:3 --timeout 300 --output-on-failure \
    >"$logs/window.$i" 2>&1 &
  window=$!
  webStatus=0
  if [ "$web" = 1 ]; then
    (cd tests/web && WALK13_LAUNCHER="$launcher" bash ../../scripts/with-own-home.sh node --test) \
      >"$logs/web.$i" 2>&1 &
    webTest=$!
  fi
  "${own[@]}" ctest --test-dir "$asan" -j8 --timeout 300 --output-on-failure >"$logs/suite.$i" 2>&1
  suite=$?
  wait "$window"
  windowStatus=$?
  if [ "$web" = 1 ]; then
    wait "$webTest"
    webStatus=$?
  fi
  failedWindow=$( (failed "$logs/suite.$i"; failed "$logs/window.$i") | grep -E "$filter")
  if [ "$windowStatus" -eq 0 ] && [ -z "$failedWindow" ] && [ "$webStatus" -eq 0 ]; then
    good=$((good + 1))
    echo "round $i: $what passed (sanitizer suite status $suite)"
    [ "$suite" -eq 0 ] && rm -f "$logs/suite.$i"
    rm -f "$logs/window.$i" "$logs/web.$i"
  else
    [ "$windowStatus" -eq 0 ] && [ -z "$failedWindow" ] || echo "round $i: WINDOW TEST FAILED: $(echo $failedWindow)"
    [ "$webStatus" -eq 0 ] || echo "round $i: BROWSER TEST FAILED: $(grep -m3 -E 'not ok|^# fail' "$logs/web.$i" | tr '\n' ' ')"
  fi
  [ "$suite" -eq 0 ] || echo "round $i: sanitizer suite failed: $(echo $(failed "$logs/suite.$i"))"
done
echo "$what passed in $good of $rounds rounds; failed tests' output in $logs"
[ "$good" -eq "$rounds" ]
