#!/usr/bin/env bash
# The web page's browser test: installs emscripten, chromium and
# puppeteer-core (npm, pinned by the lockfile), builds the page and the
# native launcher whose headless captures it is compared with, and runs the
# test in Debian's chromium against the page that scripts/web.sh serves, and
# the FM chip's tests compiled to WebAssembly in node.
set -euo pipefail
# a step that fails stops the script and says which, in one line
trap 'echo "tests/web/run.sh: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR
cd "$(dirname "$0")/../.."
WALK13_MINIMAL_DEPS=1 WALK13_WEB_DEPS=1 WALK13_WEB_TEST_DEPS=1 bash scripts/install-deps.sh
bash scripts/web.sh --build-only
source scripts/build-common.sh
jobs=$(build_jobs 6)
cmake --build build -j"$jobs" --target walk13
# the chip's tests in WebAssembly, beside the page's own objects
cmake --build build-web/cmake -j"$jobs" --target test_chip
(cd tests/web && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
# the browser, the page's server and the native launcher in a home of their own
cd tests/web
exec bash ../../scripts/with-own-home.sh node --test
