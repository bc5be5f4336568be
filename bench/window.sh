#!/usr/bin/env bash
# The window host's cost against a baseline build, in one run on one
# machine: CPU time per 700 flips at each scale under Xvfb with the dummy
# sound driver, flips a second at --speed max, flips a second while the
# window records an .mp4 at the largest scale on two cores (taskset -c 0,1,
# with an X server of its own on them),
# the SDL calls that present
# (counted and timed by bench/sdl_call_timer.c, loaded with LD_PRELOAD),
# and a headless launch's time and peak memory.
#
#   bench/window.sh NEW_BUILD BASE_BUILD [--scales "1 3 8"] [--launches N]
#
# Each build folder holds walk13 and its generated data/. The runs of the
# two builds alternate, so a busy machine slows both alike.
set -euo pipefail
new=$1 base=$2
shift 2
scales="1 3 8"
launches=30
while [ $# -gt 0 ]; do
  case "$1" in
    --scales) scales=$2; shift 2 ;;
    --launches) launches=$2; shift 2 ;;
    *) echo "window.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
for tool in Xvfb python3 cc; do
  command -v "$tool" >/dev/null || { echo "window.sh: $tool is needed" >&2; exit 2; }
done
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
cc -O2 -shared -fPIC -o "$tmp/sdl_call_timer.so" "$here/sdl_call_timer.c" -ldl

# A screen large enough for a scale-8 window (2560 x 1920) and its frame.
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 2600x2000x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
display=":$(head -1 "$tmp/display")"

python3 - "$new" "$base" "$display" "$tmp" "$scales" "$launches" <<'PY'
import os, resource, statistics, subprocess, sys, time
new, base, display, tmp, scales, launches = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], \
    [int(s) for s in sys.argv[5].split()], int(sys.argv[6])
builds = {"base": base, "new": new}

def env(extra=None):
    e = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", HOME=tmp, XDG_CONFIG_HOME=tmp + "/config",
             WALK13_SCREENSHOT_DIR=tmp + "/shots")
    e.update(extra or {})
    return e

def run(build, args, extra=None, taskset=None, stderr=None):
    """CPU seconds (user + system) and wall seconds of one run of the program."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = time.perf_counter()
    pin = ["taskset", "-c", taskset] if taskset else []
    err = open(stderr, "w") if stderr else subprocess.DEVNULL
    subprocess.run(pin + [builds[build] + "/walk13", "--data", builds[build] + "/data"] + args, env=env(extra),
                   stdout=subprocess.DEVNULL, stderr=err, check=True, timeout=900)
    if stderr:
        err.close()
    wall = time.perf_counter() - t
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime, wall

def calls(build, scale):
    """The presenting SDL calls of 700 flips: name -> (count, seconds)."""
    out = tmp + "/calls.txt"
    run(build, ["--scale", str(scale), "--frames", "700"], {"LD_PRELOAD": tmp + "/sdl_call_timer.so",
                                                             "WALK13_SDL_TIMES": out})
    table = {}
    for line in open(out):
        name, count, secs = line.split()
        if int(count):
            table[name] = (int(count), float(secs))
    return table

rows = []
def row(figure, base_v, new_v, unit, target=None, ok=None, ratio=True):
    r = f"{new_v / base_v:.2f} x" if ratio and base_v else ""
    verdict = "" if ok is None else ("met" if ok else "NOT MET")
    rows.append((figure, f"{base_v:.2f} {unit}", f"{new_v:.2f} {unit}", r, target or "", verdict))

# CPU per 700 flips (at 70 flips a second: 10 s of wall time), the two
# builds alternating, the median of two runs each.
cpu = {}
for scale in scales:
    samples = {"base": [], "new": []}
    for _ in range(2):
        for b in ("base", "new"):
            samples[b].append(run(b, ["--scale", str(scale), "--frames", "700"])[0])
    cpu[scale] = {b: statistics.median(v) for b, v in samples.items()}
    ok = cpu[scale]["new"] <= 0.5 * cpu[scale]["base"] if scale == 3 else None
    row(f"window CPU per 700 flips, scale {scale}", cpu[scale]["base"], cpu[scale]["new"], "s",
        "<= 0.5 x" if scale == 3 else None, ok)

# --speed max: flips a second, at the smallest and the largest scale.
for scale in (scales[0], scales[-1]):
    fps = {}
    for b in ("base", "new"):
        n = 300
        while True:
            _, wall = run(b, ["--scale", str(scale), "--speed", "max", "--frames", str(n)])
            if wall >= 3 or n >= 200000:
                break
            n = int(n * max(2, 4 / max(wall, 0.05)))
        fps[b] = n / wall
    ok = fps["new"] >= 1000 if scale == scales[-1] else None
    row(f"--speed max, scale {scale}", fps["base"], fps["new"], "flips/s",
        ">= 1,000 flips/s" if ok is not None else None, ok)

# Recording the window (the .mp4 Ctrl+F11 makes, at its own 1280 x 800) at
# the largest scale on two cores, as a two-core machine has them: the
# program, its encoder and an X server of their own all on cores 0 and 1.
# The machine must keep its 70 flips a second, so the encoder must never
# make it wait (it would say so). The steady rate leaves out start-up and
# finishing the file: 700 flips over the difference in wall time between
# runs of 1,050 and 350 flips. Beside it, the same without the recording.
def pinned_display():
    fd = os.open(tmp + "/display2", os.O_RDWR | os.O_CREAT)
    x = subprocess.Popen(["taskset", "-c", "0,1", "Xvfb", "-displayfd", str(fd), "-screen", "0", "2600x2000x24",
                          "-nolisten", "tcp"], pass_fds=(fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(fd)
    deadline = time.time() + 10
    while time.time() < deadline and not open(tmp + "/display2").read().strip():
        time.sleep(0.05)
    return x, ":" + open(tmp + "/display2").read().split()[0]

def server_cpu(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

xserver, display2 = pinned_display()
big = scales[-1]
try:
    for b in ("base", "new"):
        rates, plain, waited = [], [], 0
        cpu_rec, cpu_plain, x_rec = [], [], []
        for _ in range(2):
            for recording in (True, False):
                walls, cpus, xs = {}, {}, {}
                for flips in (350, 1050):
                    args = ["--scale", str(big), "--frames", str(flips)]
                    log = tmp + "/rec.log"
                    if recording:
                        args += ["--video", tmp + "/rec.mp4"]
                    x0 = server_cpu(xserver.pid)
                    cpus[flips], walls[flips] = run(b, args, {"DISPLAY": display2}, taskset="0,1", stderr=log)
                    xs[flips] = server_cpu(xserver.pid) - x0
                    if recording:
                        waited += "cannot keep up" in open(log).read()
                        os.remove(tmp + "/rec.mp4")
                (rates if recording else plain).append(700 / (walls[1050] - walls[350]))
                (cpu_rec if recording else cpu_plain).append(cpus[1050] - cpus[350])
                if recording:
                    x_rec.append(xs[1050] - xs[350])
        # Two cores have 20 core-seconds in the 10 s of 700 flips.
        busy = (statistics.median(cpu_rec) + statistics.median(x_rec)) / 20
        print(f"{b}: recording .mp4 at scale {big} on 2 cores (X server on them too), steady rate: "
              f"{statistics.median(rates):.1f} flips/s with it, {statistics.median(plain):.1f} without; "
              f"CPU per 700 flips {statistics.median(cpu_rec):.2f} s with it, {statistics.median(cpu_plain):.2f} s "
              f"without, X server {statistics.median(x_rec):.2f} s: {busy:.0%} of the two cores; "
              f"the encoder made the machine wait in {waited} of 4 runs")
finally:
    xserver.terminate()
    xserver.wait()

# The presenting calls at scale 3, per flip.
for b in ("base", "new"):
    table = calls(b, 3)
    total = sum(s for _, s in table.values())
    detail = ", ".join(f"{n} {c} x {s / c * 1e6:.0f} us" for n, (c, s) in sorted(table.items()))
    print(f"{b}: SDL calls presenting 700 flips at scale 3: {total:.3f} s ({detail})")

# A headless launch to the first flip, and its peak memory.
def launch(b):
    t = time.perf_counter()
    subprocess.run([builds[b] + "/walk13", "--headless", "--frames", "1", "--data", builds[b] + "/data"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, env=env())
    return time.perf_counter() - t
times = {"base": [], "new": []}
for b in ("base", "new"):
    launch(b)
for _ in range(launches):
    for b in ("base", "new"):
        times[b].append(launch(b))
med = {b: statistics.median(v) * 1000 for b, v in times.items()}
row("headless launch, --frames 1", med["base"], med["new"], "ms", "<= 0.55 x", med["new"] <= 0.55 * med["base"])
def peak(b):
    r = subprocess.run(["/usr/bin/time", "-f", "%M", builds[b] + "/walk13", "--headless", "--frames", "1", "--data",
                        builds[b] + "/data"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env())
    return int(r.stderr.strip().splitlines()[-1]) / 1024
if os.path.exists("/usr/bin/time"):
    rss = {b: peak(b) for b in ("base", "new")}
    row("headless peak memory, --frames 1", rss["base"], rss["new"], "MB", "<= 5 MB", rss["new"] <= 5)
libs = {b: len([l for l in subprocess.run(["ldd", builds[b] + "/walk13"], capture_output=True, text=True).stdout.splitlines()
                if "=>" in l or l.strip().startswith("/")]) for b in ("base", "new")}
row("shared libraries of walk13", libs["base"], libs["new"], "", ratio=False)

head = ("figure", "baseline", "now", "ratio", "target", "")
widths = [max(len(r[i]) for r in rows + [head]) for i in range(6)]
print("window host and launch, against the baseline build:")
for r in [head] + rows:
    print("  ".join(c.rjust(w) if i in (1, 2, 3) else c.ljust(w) for i, (c, w) in enumerate(zip(r, widths))).rstrip())
PY
