#!/usr/bin/env bash
# The libretro core's cost against the headless host, in one run on one
# machine: CPU time for the same flips of the same program, the headless
# launcher making the sound (into a WAV file on /dev/null: the baseline)
# and without it, against the tests' frontend driving the core (which makes
# the sound too, turns every page into XRGB8888 and hands both over; the
# frontend copies the frame and writes the sound to /dev/null); and the time a saved state of a ten-minute run
# takes to load.
#
#   bench/libretro.sh [--build DIR] [--flips N] [--runs N]
#
# DIR is a Release build (default: build-bench, made here) with walk13,
# walk13_libretro.so and retro-frontend. The runs alternate, so a busy
# machine slows both alike; the table shows medians.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
flips=20000
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --flips) flips=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "libretro.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ ! -x "$build/retro-frontend" ]; then
  echo "== building Release in $build" >&2
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWALK13_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target walk13 walk13_libretro retro-frontend >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$build" "$flips" "$runs" "$tmp" <<'PY'
import os, re, resource, statistics, subprocess, sys
build, flips, runs, tmp = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
def cpu(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime, out
silent = [build + "/walk13", "--headless", "--frames", str(flips), "--data", build + "/data"]
headless = silent + ["--wav", "/dev/null"]
core = [build + "/retro-frontend", build + "/walk13_libretro.so", str(flips), tmp, "--sound", "/dev/null"]
s, h, c = [], [], []
for _ in range(runs):
    s.append(cpu(silent)[0])
    h.append(cpu(headless)[0])
    c.append(cpu(core)[0])
sm, hm, cm = statistics.median(s), statistics.median(h), statistics.median(c)
print(f"{'':34}{'median':>10}{'per flip':>12}")
print(f"{'headless, silent':34}{sm:9.3f}s{sm / flips * 1e6:10.1f}us")
print(f"{'headless with sound (baseline)':34}{hm:9.3f}s{hm / flips * 1e6:10.1f}us")
print(f"{'libretro core':34}{cm:9.3f}s{cm / flips * 1e6:10.1f}us")
print(f"{'core / headless with sound':34}{cm / hm:10.2f}   (target: below 1.5)")
loads = []
for _ in range(max(1, runs // 2)):
    out = cpu([build + "/retro-frontend", build + "/walk13_libretro.so", "42001", tmp, "--reload-at", "42000", "--sound", "/dev/null"])[1]
    loads.append(float(re.search(r"\(([0-9.]+) ms of CPU time\)", out).group(1)))
print(f"{'state of a 10-minute run, load':34}{statistics.median(loads):9.0f}ms CPU   (target: well under 1000 ms)")
PY
