#!/usr/bin/env bash
# The web page's cost in Debian's chromium against the native build, both
# measured in this run: the frame at full speed (no pacing) over 2,000
# flips with the sound on, as the page is shipped (a click starts its
# speaker), as a ratio to the native headless frame with the card heard
# (--wav /dev/null): the headline figure; the same with ASYNCIFY off in the
# busy code that never waits (the page's build has it on every call); the
# page with sound=0 against the native frame without sound; the start-up
# from page load to the first flip; paced flips a second; the sound's
# queue. Run tests/web/run.sh once first (it installs and builds what this
# needs). --before DIR adds the page of an earlier build (its build-web/site/).
set -euo pipefail
# a step that fails stops the script and says which, in one line
trap 'echo "bench/web.sh: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR
cd "$(dirname "$0")/.."
root=$(pwd)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
bash scripts/web.sh --build-only
# beside it the same program with ASYNCIFY off in the busy code that never waits
source scripts/build-common.sh
jobs=$(build_jobs 6)
# its build says nothing unless it fails
log=build-web/cmake/build-limited.log
# (a normal build leaves no asyncify-limited/ in the site, so it is made here)
mkdir -p build-web/site/asyncify-limited
cmake --build build-web/cmake -j"$jobs" --target walk13_limited >"$log" 2>&1 ||
  { tail -n 20 "$log" >&2; echo "bench/web.sh: the build with ASYNCIFY off in the busy code failed (all of it in $log)" >&2; exit 1; }
[ -d tests/web/node_modules ] || (cd tests/web && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
# the browser in a home of its own
exec bash scripts/with-own-home.sh node bench/web_frame.mjs "$@"
