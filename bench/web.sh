#!/usr/bin/env bash
# The web page's cost in Debian's chromium against the native build, both
# measured in this run: the frame at full speed (no pacing) over 2,000
# flips, as a ratio to the native headless frame; the same with ASYNCIFY
# over every call instead of only the calls on the way to a yield; and the
# start-up from page load to the first flip. Run tests/web/run.sh once
# first (it installs and builds what this needs).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
bash scripts/web.sh --build-only
# the same program with every call able to suspend, beside it
emcmake cmake -S host/web -B build-web/cmake-asyncify-all -DCMAKE_BUILD_TYPE=Release -DWALK13_ASYNCIFY=all \
  -DWALK13_DATA_DIR="$root/build/data" -DWALK13_OUTPUT_DIR="$root/build-web/asyncify-all" >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
cmake --build build-web/cmake-asyncify-all -j"$jobs" >/dev/null
[ -d tests/web/node_modules ] || (cd tests/web && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
exec node bench/web_frame.mjs "$@"
