#!/usr/bin/env bash
# Formats the C++ sources with clang-format and the tree's .clang-format.
#
#   scripts/format.sh            rewrites every tracked .cpp and .h in place
#   scripts/format.sh --check    changes nothing; lists the files that would
#                                change and fails if there are any
#   scripts/format.sh FILE...    only these files (with or without --check)
set -euo pipefail
# a step that fails stops the script and says which, in one line
trap 'echo "format.sh: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format.sh: clang-format is needed (apt install clang-format)" >&2; exit 2; }

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi

if [ "$check" = 0 ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
unformatted=0
for f in "${files[@]}"; do
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    unformatted=1
  fi
done
exit "$unformatted"
