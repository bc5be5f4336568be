#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB) in build/ and checks it as an
# install would see it: unpacked with dpkg -x into a temporary folder, the
# unpacked launcher run headless from another folder finds its data and
# draws the same frames as the build tree's; dpkg-deb -I lists the shared
# libraries the programs need.
#   scripts/package.sh [BUILD_DIR]
set -euo pipefail
# a step that fails stops the script and says which, in one line
trap 'echo "package.sh: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build}")
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target walk13 walk13-data walk13-opl walk13_data walk13_icons
rm -f "$build"/walk13_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/walk13_*.deb)
echo "package: $deb"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg -x "$deb" "$tmp/root"
info=$(dpkg-deb -I "$deb")
depends=$(printf '%s\n' "$info" | sed -n 's/^ Depends: //p')
echo "depends: $depends"
for lib in libc6 libstdc++6 libpng16-16 libsdl2-2.0-0; do
  case ", $depends," in *", $lib "*|*", $lib,"*) ;; *) echo "package.sh: the package does not depend on $lib" >&2; exit 1 ;; esac
done
for f in usr/bin/walk13 usr/libexec/walk13/walk13-window usr/bin/walk13-data usr/bin/walk13-opl usr/share/walk13/d.pal \
         usr/share/applications/walk13.desktop usr/share/icons/hicolor/128x128/apps/walk13.png \
         usr/share/man/man6/walk13.6 usr/share/man/man1/walk13-data.1 usr/share/man/man1/walk13-opl.1; do
  [ -e "$tmp/root/$f" ] || { echo "package.sh: $f is not in the package" >&2; exit 1; }
done

# The unpacked launcher, run from a folder without data, with a home of its own.
mkdir -p "$tmp/elsewhere" "$tmp/home" "$tmp/unpacked" "$tmp/built"
launcher=$(realpath "$tmp/root/usr/bin/walk13")
(cd "$tmp/elsewhere" && HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" \
  "$launcher" --headless --frames 10 --capture-at 1,10 --capture-dir "$tmp/unpacked" >/dev/null)
(cd "$tmp/elsewhere" && HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" \
  "$build/walk13" --headless --frames 10 --capture-at 1,10 --capture-dir "$tmp/built" >/dev/null)
for n in 000001 000010; do
  cmp "$tmp/unpacked/frame-$n.png" "$tmp/built/frame-$n.png" ||
    { echo "package.sh: frame $n of the unpacked launcher differs from the build tree's" >&2; exit 1; }
done
echo "package.sh: the unpacked launcher found its data and drew the build tree's frames"
