#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, run and test walk13.
# Only missing packages are installed; sudo is used when not run as root.
set -euo pipefail
# a step that fails stops the script and says which, in one line
trap 'echo "install-deps.sh: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libsdl2-dev
  xvfb xdotool imagemagick
  clang libclang-rt-14-dev valgrind
  # the formatting check (scripts/format.sh --check)
  clang-format
  # a window manager for the window tests
  openbox
  # the Debian package: cpack's library dependencies (dpkg-shlibdeps) and ELF detection (file)
  dpkg-dev file
  # video files (--video): FFmpeg's libraries, and ffmpeg/ffprobe for the tests
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
  # AdPlug, an outside reader of the VGM captures in the tests
  libadplug-dev
  # sox, which reads the WAV the program writes to a pipe in the tests
  sox
  # the synthesizer behind the MIDI port (--music mpu) and its General MIDI
  # SoundFonts (the tests use the small one), the ALSA sequencer output
  # (and FluidSynth's own player, which replays a MIDI capture in the tests)
  libfluidsynth-dev fluid-soundfont-gm timgm6mb-soundfont libasound2-dev fluidsynth
  # the Debian package's checks: lintian, and AppStream's validator
  lintian appstream
  # the libretro core: the API header, and RetroArch (in a D-Bus session) for its end-to-end test
  retroarch-dev retroarch dbus
)
[ "${WALK13_MINIMAL_DEPS:-}" = 1 ] && packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libsdl2-dev retroarch-dev)
# the core for Windows (scripts/windows.sh): Debian's MinGW-w64 cross compiler, and Wine for its test
[ "${WALK13_WINDOWS_DEPS:-}" = 1 ] && packages+=(g++-mingw-w64-x86-64-posix wine wine64)
# the web page (scripts/web.sh): Debian's emscripten
[ "${WALK13_WEB_DEPS:-}" = 1 ] && packages+=(emscripten)
# the web page's browser test: Debian's chromium, driven by puppeteer-core from npm
# (Debian's Node.js and npm only where the machine has no npm of its own)
[ "${WALK13_WEB_TEST_DEPS:-}" = 1 ] && { packages+=(chromium); command -v npm >/dev/null || packages+=(nodejs npm); }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
