#!/usr/bin/env bash
# Builds the program and its data (not the tests or benchmarks: scripts/test.sh
# builds those) and runs the walk-through in a window. Without a display
# (the launcher would say so and stop) it runs headless, writing a few
# captures. It installs everything the whole program uses (video included);
# WALK13_MINIMAL_DEPS=1 installs only what a build without video needs.
set -euo pipefail
# a step that fails stops the script and says which, in one line
trap 'echo "run.sh: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/build-common.sh
jobs=$(build_jobs)
configure_build build
cmake --build build -j"$jobs" --target walk13 walk13_data
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  mkdir -p out/captures
  echo "No display: running headless for 700 frames; captures go to out/captures/"
  exec ./build/walk13 --headless --frames 700 --capture-at 1,350,700 --capture-dir out/captures "$@"
fi
exec ./build/walk13 "$@"
