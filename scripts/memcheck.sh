#!/usr/bin/env bash
# Runs the program headless under valgrind memcheck, with the music on the
# AdLib card (written to a WAV file, so that the card makes its sound), for
# 300 frames: F drops the fire, F1 opens the help page and a key closes it,
# P pauses the music and P lets it go on, Esc after the last frame. Fails on any memory error, on any definite or indirect leak, and
# when the run itself does not end as it should.
#
#   scripts/memcheck.sh
set -euo pipefail
# a step that fails stops the script and says which, in one line
trap 'echo "memcheck.sh: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=${WALK13_BUILD_DIR:-build}
source scripts/build-common.sh
jobs=$(build_jobs)
configure_build "$build"
cmake --build "$build" --target walk13 -j"$jobs" >/dev/null   # and its data

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# After flip 80 F1 opens the page; it waits for a key, and a script line
# due later comes at once while the program waits, so line 90 closes it.
cat >"$tmp/keys" <<'EOF'
40 21 A1
80 3B BB
90 39 B9
150 19 99
220 19 99
EOF

start=$(date +%s)
status=0
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
  --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  --log-file="$tmp/valgrind.log" \
  "$build/walk13" --headless --data "$build/data" --frames 300 --keys "$tmp/keys" --wav "$tmp/run.wav" \
  >"$tmp/out" 2>"$tmp/err" || status=$?
echo "memcheck took $(( $(date +%s) - start )) s"

sed -n '/ERROR SUMMARY/p;/definitely lost/p;/indirectly lost/p' "$tmp/valgrind.log"
if [ $status -ne 0 ]; then
  echo "memcheck: the run ended with status $status" >&2
  cat "$tmp/valgrind.log" "$tmp/err" >&2
  exit 1
fi
if ! grep -q "Adlib Driver Installed!" "$tmp/out"; then
  echo "memcheck: the run had no music (the AdLib card did not answer)" >&2
  cat "$tmp/out" "$tmp/err" >&2
  exit 1
fi
echo "memcheck: no errors, no leaks"
