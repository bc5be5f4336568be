#!/usr/bin/env bash
# Builds the libretro core for Windows with Debian's MinGW-w64 cross
# compiler: build-windows/walk13_libretro.dll (one file, RetroArch for
# Windows loads it as it is), and the tests' frontend, retro-frontend.exe,
# which runs it under Wine. The data files come from the native build.
set -euo pipefail
cd "$(dirname "$0")/.."
WALK13_WINDOWS_DEPS=1 bash scripts/install-deps.sh
source scripts/build-common.sh
jobs=$(build_jobs)
# the data files, made by the native walk13-data
if [ ! -f build/data/.stamp ]; then
  configure_build build
  cmake --build build -j"$jobs" --target walk13_data
fi
cmake -S host/libretro/windows -B build-windows -DCMAKE_TOOLCHAIN_FILE="$PWD/host/libretro/windows/toolchain.cmake" \
  -DWALK13_DATA_DIR="$PWD/build/data" >/dev/null
cmake --build build-windows -j"$jobs"
echo "built build-windows/walk13_libretro.dll"
