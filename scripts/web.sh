#!/usr/bin/env bash
# Builds walk13 as a web page in build-web/site/ (the folder to copy to a web
# server; the build's own tree is build-web/cmake/) and serves it on 127.0.0.1.
#   bash scripts/web.sh                 build, then serve on port 8013 until stopped
#   bash scripts/web.sh --port N        ... on port N
#   bash scripts/web.sh --build-only    build and exit
#   bash scripts/web.sh --serve-only    serve the site built before, building nothing
# The data files come from the native build in build/ (walk13-data).
set -euo pipefail
# a step that fails stops the script and says which, in one line
trap 'echo "web.sh: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR
cd "$(dirname "$0")/.."
root=$(pwd)
port=8013
serve=1
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) serve=0; shift ;;
    --serve-only) build=0; shift ;;
    --port)
      [[ "${2:-}" =~ ^[0-9]+$ ]] && [ "$2" -ge 1 ] && [ "$2" -le 65535 ] || { echo "web.sh: --port needs a port number" >&2; exit 2; }
      port=$2; shift 2 ;;
    -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done

if [ "$build" = 0 ]; then
  [ -f build-web/site/walk13.wasm ] || { echo "web.sh: no site in build-web/site/ to serve (run bash scripts/web.sh --build-only)" >&2; exit 2; }
  echo "web.sh: serving build-web/site/ at http://127.0.0.1:$port/ (Ctrl+C stops)"
  exec python3 -m http.server --bind 127.0.0.1 --directory build-web/site "$port"
fi

WALK13_MINIMAL_DEPS=1 WALK13_WEB_DEPS=1 bash scripts/install-deps.sh
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
source scripts/build-common.sh
jobs=$(build_jobs 6)

# the data files, made by the native walk13-data
configure_build build
cmake --build build -j"$jobs" --target walk13_data walk13_icons

# the program for the browser, and the page beside it
emcmake cmake -S host/web -B build-web/cmake -DCMAKE_BUILD_TYPE=Release \
  -DWALK13_DATA_DIR="$root/build/data" -DWALK13_ICON_DIR="$root/build/icons" \
  -DWALK13_OUTPUT_DIR="$root/build-web/site" >/dev/null
cmake --build build-web/cmake -j"$jobs"
# the site's files as builds before build-web/site/ left them
rm -f build-web/index.html build-web/walk13-page.js build-web/walk13.js build-web/walk13.wasm build-web/walk13.data
rm -rf build-web/asyncify-limited
rmdir build-web/site/asyncify-limited 2>/dev/null || true

size() { stat -c %s "$@" | awk '{ s += $1 } END { print s }'; }
files=(build-web/site/index.html build-web/site/walk13-page.js build-web/site/walk13.js build-web/site/walk13.wasm
  build-web/site/walk13.data)
printf 'web.sh: the page, its .js, .wasm and data: %s bytes (%s gzip-compressed)\n' \
  "$(size "${files[@]}")" "$(cat "${files[@]}" | gzip -9 | wc -c)"
[ "$serve" = 1 ] || exit 0

echo "web.sh: serving build-web/site/ at http://127.0.0.1:$port/ (Ctrl+C stops)"
exec python3 -m http.server --bind 127.0.0.1 --directory build-web/site "$port"
