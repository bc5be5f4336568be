#!/usr/bin/env bash
# The web page's cost in Debian's chromium against the native build, both
# measured in this run: the frame at full speed (no pacing) over 2,000
# flips, as a ratio to the native headless frame; the same with ASYNCIFY
# off in the busy code that never waits (the page's build has it on every
# call); the start-up from page load to the first flip; paced flips a
# second; the sound's queue. Run tests/web/run.sh once
# first (it installs and builds what this needs).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
bash scripts/web.sh --build-only
# beside it the same program with ASYNCIFY off in the busy code that never waits
emcmake cmake -S host/web -B build-web/cmake-asyncify-limited -DCMAKE_BUILD_TYPE=Release -DWALK13_ASYNCIFY=limited \
  -DWALK13_DATA_DIR="$root/build/data" -DWALK13_OUTPUT_DIR="$root/build-web/asyncify-limited" >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
cmake --build build-web/cmake-asyncify-limited -j"$jobs" >/dev/null 2>&1
[ -d tests/web/node_modules ] || (cd tests/web && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
exec node bench/web_frame.mjs "$@"
