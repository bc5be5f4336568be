#!/usr/bin/env bash
# Runs a command in a home of its own, so that the programs it starts never
# read or write the user's settings, pictures or videos: HOME, the XDG
# folders, WALK13_SCREENSHOT_DIR and WALK13_VIDEO_DIR all point into a
# temporary folder, removed when the command ends. The command's exit
# status is this script's.
#   bash scripts/with-own-home.sh COMMAND [ARGUMENT...]
# The tests, the browser test and the soak run their programs this way;
# build caches that follow HOME (ccache's) would start empty in it, so
# builds are made before, outside it.
set -uo pipefail
[ $# -gt 0 ] || { echo "with-own-home.sh: no command given" >&2; exit 2; }
home=$(mktemp -d "${TMPDIR:-/tmp}/walk13-home.XXXXXX") || { echo "with-own-home.sh: cannot make a temporary home" >&2; exit 2; }
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
  XDG_STATE_HOME=$home/.local/state WALK13_SCREENSHOT_DIR=$home/Pictures/walk13 WALK13_VIDEO_DIR=$home/Videos/walk13
"$@"
