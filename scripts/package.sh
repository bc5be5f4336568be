#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB) in build/ and checks it as an
# install would see it: unpacked with dpkg -x into a temporary folder, the
# unpacked launcher run headless from another folder finds its data and
# draws the same frames as the build tree's; dpkg-deb -I lists the shared
# libraries the programs need; lintian finds no error or warning in it, and
# its AppStream description validates.
#   scripts/package.sh [BUILD_DIR]
set -euo pipefail
# a step that fails stops the script and says which, in one line
trap 'echo "package.sh: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build}")
source scripts/build-common.sh
jobs=$(build_jobs)
configure_build "$build"
cmake --build "$build" -j"$jobs" --target walk13 walk13-data walk13-opl walk13_data walk13_icons walk13_libretro retro-frontend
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
for f in usr/games/walk13 usr/libexec/walk13/walk13-window usr/games/walk13-data usr/games/walk13-opl usr/share/walk13/d.pal \
         usr/share/applications/walk13.desktop usr/share/icons/hicolor/128x128/apps/walk13.png \
         usr/share/metainfo/org.walk13.walk13.metainfo.xml usr/share/doc/walk13/copyright \
         usr/share/doc/walk13/changelog.gz usr/share/man/man6/walk13.6.gz usr/share/man/man1/walk13-data.1.gz \
         usr/share/man/man1/walk13-opl.1.gz \
         usr/lib/x86_64-linux-gnu/libretro/walk13_libretro.so usr/share/libretro/info/walk13_libretro.info; do
  [ -e "$tmp/root/$f" ] || { echo "package.sh: $f is not in the package" >&2; exit 1; }
done

# lintian: no error or warning (the info-level notes are printed, hardening
# ones included, and must not name hardening either)
status=0
lint=$(lintian --display-info --fail-on error,warning "$deb" 2>&1) || status=$?
lint=$(printf '%s\n' "$lint" | grep -v '^running with root privileges' || true)
[ -n "$lint" ] && printf 'lintian: %s\n' "$lint"
[ "$status" -eq 0 ] || { echo "package.sh: lintian finds errors or warnings in $deb" >&2; exit 1; }
if printf '%s\n' "$lint" | grep -q 'hardening'; then
  echo "package.sh: lintian finds programs built without hardening" >&2
  exit 1
fi
echo "lintian: no error or warning"
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/org.walk13.walk13.metainfo.xml" >/dev/null ||
  { echo "package.sh: the AppStream description does not validate" >&2; exit 1; }

# The unpacked launcher, run from a folder without data, with a home of its own.
mkdir -p "$tmp/elsewhere" "$tmp/home" "$tmp/unpacked" "$tmp/built"
launcher=$(realpath "$tmp/root/usr/games/walk13")
(cd "$tmp/elsewhere" && HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" \
  "$launcher" --headless --frames 10 --capture-at 1,10 --capture-dir "$tmp/unpacked" >/dev/null)
(cd "$tmp/elsewhere" && HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" \
  "$build/walk13" --headless --frames 10 --capture-at 1,10 --capture-dir "$tmp/built" >/dev/null)
for n in 000001 000010; do
  cmp "$tmp/unpacked/frame-$n.png" "$tmp/built/frame-$n.png" ||
    { echo "package.sh: frame $n of the unpacked launcher differs from the build tree's" >&2; exit 1; }
done
echo "package.sh: the unpacked launcher found its data and drew the build tree's frames"

# The unpacked libretro core, loaded by the tests' frontend, draws the launcher's frame.
"$build/retro-frontend" "$tmp/root/usr/lib/x86_64-linux-gnu/libretro/walk13_libretro.so" 10 "$tmp/unpacked" \
  --capture-at 10 >/dev/null 2>&1 || { echo "package.sh: the unpacked core did not run" >&2; exit 1; }
convert "$tmp/built/frame-000010.png" -depth 8 rgb:"$tmp/built.rgb"
tail -c 192000 "$tmp/unpacked/frame-000010.ppm" | cmp -s - "$tmp/built.rgb" ||
  { echo "package.sh: the unpacked core's frame 10 differs from the launcher's" >&2; exit 1; }
echo "package.sh: the unpacked core drew the launcher's frame"
