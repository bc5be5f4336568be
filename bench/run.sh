#!/usr/bin/env bash
# Builds walk13 in Release, runs its benchmarks and the headless launcher,
# and prints the figures as ratios against the baselines measured in the
# same run, with the targets they are judged by.
#
#   bench/run.sh [--build DIR] [--repetitions N] [--pin CPU] [--quick]
#                [--before DIR]
#
# --build DIR       build folder (default: build-bench in the source tree)
# --repetitions N   runs of each benchmark; the table shows their median (5)
# --pin CPU         run everything on that one core (with taskset)
# --quick           short runs (for a look, not for figures to quote)
# --before DIR      a Release build of an earlier commit (its walk13 and
#                   walk13_bench), measured in turn with this one: e.g.
#                   git worktree add /tmp/before REV && cmake -S /tmp/before
#                   -B /tmp/before/b -DCMAKE_BUILD_TYPE=Release && cmake
#                   --build /tmp/before/b --target walk13 walk13_bench;
#                   or this tree configured with -DWALK13_HARDEN=OFF, to see
#                   what the release hardening costs the frame and the card
# --window-base DIR a Release build of the program before the window host's
#                   second pass (default: built here from commit abbda00)
#
# Every benchmark runs on one core: the program and its baselines are single
# threaded. The figures are ratios of times taken in the same process,
# interleaved iteration by iteration, so a busy machine moves them less than
# the absolute times it also prints. The JSON of the benchmark run is kept
# in the build folder as bench-results.json.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/build-common.sh"
build="$root/build-bench"
repetitions=5
min_time=0.5
launches=30
pin_cpu=
before=
window_base=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --repetitions) repetitions=$2; shift 2 ;;
    --pin) pin_cpu=$2; shift 2 ;;
    --before) before=$(cd "$2" && pwd); shift 2 ;;
    --quick) repetitions=2; min_time=0.1; launches=10; shift ;;
    --window-base) window_base=$2; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

for tool in cmake python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 2; }
done

echo "== building Release in $build" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWALK13_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(build_jobs)" --target walk13 walk13_bench walk13-opl >/dev/null
[ -x "$build/walk13_bench" ] || { echo "run.sh: no walk13_bench (is Google Benchmark installed?)" >&2; exit 2; }
data="$build/data"
[ -f "$data/d.pal" ] || { echo "run.sh: no generated data in $data" >&2; exit 2; }

pin=()
if [ -n "$pin_cpu" ]; then
  command -v taskset >/dev/null || { echo "run.sh: --pin needs taskset" >&2; exit 2; }
  pin=(taskset -c "$pin_cpu")
fi

echo "== benchmarks ($repetitions repetitions)" >&2
json="$build/bench-results.json"
WALK13_DATA="$data" ${pin[@]+"${pin[@]}"} "$build/walk13_bench" \
  --benchmark_filter='Frame|Terrain|HelpPage|Music|Card|Ym3812/nine|Startup|SharpScaler|Video/headless_(mkv_x1|mp4_x4)' \
  --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  --benchmark_min_time="$min_time" --benchmark_format=json --benchmark_out="$json" \
  --benchmark_out_format=json >/dev/null

echo "== the launcher: $launches headless runs to the first flip" >&2
launch_times="$build/launch-times.txt"
python3 - "$build/walk13" "$data" "$launches" ${pin[@]+"${pin[@]}"} >"$launch_times" <<'EOF'
import subprocess, sys, time
exe, data, n, pin = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
def wall(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t
run = pin + [exe, "--headless", "--frames", "1", "--data", data]
true = pin + ["/bin/true"]
wall(run)
for _ in range(n):
    print(wall(run), wall(true))
EOF
peak() {  # peak resident set of a command, in kB
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1
}
if [ -x /usr/bin/time ]; then
  peak_one=$(peak "$build/walk13" --headless --frames 1 --data "$data")
  peak_long=$(peak "$build/walk13" --headless --frames 20000 --data "$data")
  peak_true=$(peak /bin/true)
  # walk13-opl on a DRO of 4,000,000 pairs (8 MB; a delay after every 1,000
  # writes): its memory beyond the tool's own, against the file's size.
  dro="$build/bench-big.dro"
  python3 - "$dro" <<'EOF'
import struct, sys
pairs, codemap = 4_000_000, bytes([0xA0, 0xB0])
block = b"".join(bytes([0, i & 0xFF]) for i in range(999)) + bytes([0x7E, 0])
with open(sys.argv[1], "wb") as f:
    f.write(b"DBRAWOPL" + struct.pack("<HHII", 2, 0, pairs, 0) + bytes([0, 0, 0, 0x7E, 0x7F, len(codemap)]) + codemap)
    for _ in range(pairs // 1000):
        f.write(block)
EOF
  peak_dro=$(peak "$build/walk13-opl" "$dro" "$build/bench-big.wav")
  peak_opl=$(peak "$build/walk13-opl" --version)
  dro_bytes=$(stat -c %s "$dro")
  rm -f "$dro" "$build/bench-big.wav"
else
  peak_one=0; peak_long=0; peak_true=0; peak_dro=0; peak_opl=0; dro_bytes=1
fi

python3 - "$json" "$launch_times" "$peak_one" "$peak_long" "$peak_true" "$peak_dro" "$peak_opl" "$dro_bytes" <<'EOF'
import json, statistics, sys
results = json.load(open(sys.argv[1]))
launch = [tuple(map(float, l.split())) for l in open(sys.argv[2]) if l.strip()]
peak_one, peak_long, peak_true, peak_dro, peak_opl, dro_bytes = (int(x) for x in sys.argv[3:9])

def bench(name):
    for b in results["benchmarks"]:
        if b.get("aggregate_name") == "median" and b["run_name"].split("/manual_time")[0] == name:
            return b
    return None

rows = []
def row(figure, value, unit, detail, target=None, ok=None):
    verdict = "" if ok is None else ("met" if ok else "NOT MET")
    rows.append((figure, f"{value:.2f} {unit}", detail, target or "", verdict))

def frame(name, label):
    b = bench(name)
    if b:
        row(label, b["x_moves"], "x page moves",
            f'{b["frame_us"]:.1f} us vs {b["moves_us"]:.1f} us (memset + 2 memcpy of 64,000 B)'
            + ("" if b["same_as_program"] == 1 else "; PICTURE DIFFERS FROM THE PROGRAM'S"),
            "<= 4", b["x_moves"] <= 4)
frame("Frame/start_view", "whole frame, start view, fire")
frame("Frame/turning", "whole frame, turning")
for m, label in ((0, "generated map"), (1, "checkerboard of blocks"), (2, "blocks everywhere")):
    b = bench(f"Terrain/map:{m}")
    if b:
        row(f"terrain, {label}", b["x_row_memsets"], "x row memsets",
            f'{b["terrain_us"]:.1f} us, {b["quads"]:.0f} quads, {b["rows"]:.0f} rows, '
            f'{b["pages_written"]:.2f} pages; {b["x_page_fill"]:.1f} x one page memset')
b = bench("HelpPage")
if b:
    row("help page", b["x_bare"], "x bare", f'{b["page_us"]:.0f} us vs {b["bare_us"]:.1f} us (fread help.doc + 1 memcpy)')
b = bench("Music/song_second")
if b:
    row("one second of d.mid (player + card)", b["x_realtime"], "x real time",
        f'{1000 / b["x_realtime"]:.2f} ms per second of sound, {b["writes_per_s"]:.0f} register writes/s')
b = bench("Card/nine_voices")
if b:
    row("AdLib card, nine voices", b["x_realtime"], "x real time", f'{1000 / b["x_realtime"]:.2f} ms per second',
        ">= 300", b["x_realtime"] >= 300)
b = bench("Ym3812/nine_fm_channels")
if b:
    row("YM3812 alone, nine voices", b["x_realtime"], "x real time", "the chip without the card")
for w, h, label in ((960, 720, "scale 3"), (1440, 1080, "full HD"), (2560, 1920, "scale 8")):
    fast = next((b for b in (bench(f"SharpScaler/{k}/w:{w}/h:{h}") for k in ("avx2", "sse2")) if b), None)
    portable = bench(f"SharpScaler/portable/w:{w}/h:{h}")
    if fast and portable:
        row(f"window picture {w} x {h} ({label})", fast["x_memcpy"], "x memcpy",
            f'{fast["scale_us"]:.0f} us vs {fast["memcpy_us"]:.0f} us (memcpy of the picture); '
            f'portable loop {portable["x_memcpy"]:.2f} x')
for name, label, target in (("Video/headless_mkv_x1/iterations:2", ".mkv, 700 flips walking, headless", 10),
                            ("Video/headless_mp4_x4/iterations:2", ".mp4, 700 flips walking, headless", 15)):
    b = bench(name)
    if b:
        row(label, b["x_realtime"], "x real time",
            f'{10000 / b["x_realtime"]:.0f} ms of wall time for 10 s of video; without it {b["x_plain"]:.0f} x',
            f">= {target}", b["x_realtime"] >= target)
b = bench("Startup/to_first_flip")
if b:
    row("start-up to first flip, in-process", b["startup_ms"], "ms",
        f'{b["x_bare"]:.0f} x fread of the data files + 2 pages ({b["bare_ms"] * 1000:.0f} us); '
        f'whole run {b["whole_run_ms"]:.2f} ms', "< 50 ms", b["startup_ms"] < 50)
if launch:
    run = statistics.median(t for t, _ in launch) * 1000
    true = statistics.median(t for _, t in launch) * 1000
    row("walk13 --headless --frames 1, process", run, "ms",
        f"median of {len(launch)}; /bin/true {true:.2f} ms ({run / true:.1f} x)", "< 50 ms", run < 50)
if peak_one:
    row("peak memory, --frames 1", peak_one / 1024, "MB",
        f"/bin/true {peak_true / 1024:.1f} MB; 20,000 frames {peak_long / 1024:.1f} MB", "< 32 MB",
        peak_one < 32 * 1024 and peak_long < 32 * 1024)
if peak_dro:
    # 3,996,000 register writes of 8 bytes each: 4 x the file is the list itself.
    x_file = (peak_dro - peak_opl) * 1024 / dro_bytes
    row("walk13-opl memory, 8 MB DRO", x_file, "x the file",
        f"{(peak_dro - peak_opl) / 1024:.1f} MB beyond --version's {peak_opl / 1024:.1f} MB; the register list is 4.0 x",
        "<= 4.5", x_file <= 4.5)

ctx = results["context"]
print(f'walk13 benchmarks, {ctx["host_name"]}, {ctx["num_cpus"]} CPUs at {ctx["mhz_per_cpu"]} MHz, '
      f'load {ctx["load_avg"][0]:.1f}; medians of {bench("Frame/start_view")["repetitions"] if bench("Frame/start_view") else "?"} runs')
widths = [max(len(r[i]) for r in rows + [("figure", "value", "measured against", "target", "")]) for i in range(5)]
head = ("figure", "value", "measured against", "target", "")
for r in [head] + rows:
    print("  ".join(c.ljust(w) if i != 1 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))).rstrip())
EOF

# ---- the FM chip's two loops, start-up, and a long headless run: each
# against the figure before (--before), the two builds measured in turn.
if [ -n "$before" ]; then
  for exe in walk13 walk13_bench; do
    [ -x "$before/$exe" ] || { echo "run.sh: no $exe in $before" >&2; exit 2; }
  done
fi
echo "== the YM3812's loops, start-up, 20,000 flips headless${before:+; before: $before}" >&2
python3 - "$build" "$data" "$repetitions" "$min_time" "$before" ${pin[@]+"${pin[@]}"} <<'EOF'
import json, os, statistics, subprocess, sys
build, data, reps, min_time, before, pin = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6:]
env = dict(os.environ, WALK13_DATA=data)

def bench(exe, pattern):
    # One repetition of the matching benchmarks: name -> counters.
    out = subprocess.run(pin + [exe, f"--benchmark_filter={pattern}", f"--benchmark_min_time={min_time}",
                                "--benchmark_format=json"], env=env, capture_output=True, text=True, check=True).stdout
    return {b["run_name"].split("/manual_time")[0]: b for b in json.loads(out)["benchmarks"]}

def cpu_seconds(cmd):
    # The child's own processor time (user + system), less moved by a busy
    # machine than the wall clock.
    p = subprocess.Popen(pin + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        sys.exit(f"run.sh: {' '.join(cmd)} failed")
    return usage.ru_utime + usage.ru_stime

now_runs, before_runs, flips_now, flips_before = [], [], [], []
long_run = ["--headless", "--frames", "20000", "--data", data]
for _ in range(reps):
    now_runs.append(bench(f"{build}/walk13_bench", "^Ym3812/(nine_fm_channels|song)/|^Startup"))
    flips_now.append(cpu_seconds([f"{build}/walk13"] + long_run))
    if before:
        # An earlier build may have no song benchmark and one loop only.
        before_runs.append(bench(f"{before}/walk13_bench", "^Ym3812/nine_fm_channels|^Startup"))
        flips_before.append(cpu_seconds([f"{before}/walk13"] + long_run))

def median(runs, name, counter):
    values = [r[name][counter] for r in runs if name in r]
    return statistics.median(values) if values else None

rows = []
def row(figure, value, detail, target="", ok=None):
    rows.append((figure, value, detail, target, "" if ok is None else ("met" if ok else "NOT MET")))

for label, name in (("nine voices", "Ym3812/nine_fm_channels"), ("the song", "Ym3812/song")):
    vector = median(now_runs, f"{name}/vector", "x_realtime")
    portable = median(now_runs, f"{name}/portable", "x_realtime")
    if vector is None or portable is None:
        continue
    note = now_runs[0][f"{name}/vector"].get("label", "")
    row(f"YM3812, {label}, vector loop", f"{vector:.0f} x real time",
        f"portable loop {portable:.0f} x: {vector / portable:.2f} x" + (f" ({note})" if note else ""),
        ">= 2 x the portable", vector / portable >= 2)
    avx2 = median(now_runs, f"{name}/avx2", "x_realtime")
    if avx2 is not None and "AVX2" in now_runs[0][f"{name}/avx2"].get("label", ""):
        row(f"YM3812, {label}, AVX2 loop", f"{avx2:.0f} x real time",
            f"portable loop {portable:.0f} x: {avx2 / portable:.2f} x (the loop of processors without AVX-512)")
    old = None
    if before_runs:
        old = median(before_runs, name, "x_realtime") or median(before_runs, f"{name}/portable", "x_realtime")
    if old:
        row(f"YM3812, {label}, against before", f"{vector / old:.2f} x", f"before {old:.0f} x real time",
            ">= 2 x", vector / old >= 2)
startup = median(now_runs, "Startup/to_first_flip", "startup_ms")
if startup is not None:
    old = median(before_runs, "Startup/to_first_flip", "startup_ms") if before_runs else None
    if old:
        row("start-up to first flip, in-process", f"{startup:.2f} ms", f"before {old:.2f} ms: {startup / old:.2f} x",
            "<= 0.6 x before", startup / old <= 0.6)
    else:
        row("start-up to first flip, in-process", f"{startup:.2f} ms", "no --before build to compare")
flips = statistics.median(flips_now)
if flips_before:
    old = statistics.median(flips_before)
    pairs = statistics.median(a / b for a, b in zip(flips_now, flips_before))
    row("20,000 flips headless, no --wav, processor time", f"{flips:.3f} s",
        f"before {old:.3f} s: {flips / old:.2f} x (pair by pair {pairs:.2f} x)", "<= 0.3 x before", flips / old <= 0.3)
else:
    row("20,000 flips headless, no --wav, processor time", f"{flips:.3f} s", "no --before build to compare")

print(f"YM3812, start-up and long runs; medians of {reps} rounds, the builds in turn")
head = ("figure", "value", "measured against", "target", "")
widths = [max(len(r[i]) for r in rows + [head]) for i in range(5)]
for r in [head] + rows:
    print("  ".join(c.ljust(w) if i != 1 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))).rstrip())
EOF

# ---- the window host and the headless launch, against the build before
# their second pass (commit abbda00), under a private Xvfb
if command -v Xvfb >/dev/null; then
  if [ -z "$window_base" ]; then
    window_base="$build/window-base"
    if [ ! -x "$window_base/walk13" ]; then
      echo "== building the baseline abbda00 in $window_base" >&2
      rm -rf "$build/window-base-src"
      mkdir -p "$build/window-base-src"
      git -C "$root" archive abbda00 | tar -x -C "$build/window-base-src"
      cmake -S "$build/window-base-src" -B "$window_base" -DCMAKE_BUILD_TYPE=Release -DWALK13_TESTS=OFF \
        -DWALK13_BENCH=OFF >/dev/null
      cmake --build "$window_base" -j"$(build_jobs)" --target walk13 >"$build/window-base.log" 2>&1 ||
        { cat "$build/window-base.log" >&2; exit 1; }
    fi
  fi
  echo "== the window host: 700 flips per run at scales 1, 3 and 8, both builds in turn" >&2
  bash "$root/bench/window.sh" "$build" "$window_base" --launches "$launches"
else
  echo "run.sh: no Xvfb: the window host's figures are left out" >&2
fi
