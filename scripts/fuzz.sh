#!/usr/bin/env bash
# Builds the fuzz harnesses (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every one of them at once.
#
#   scripts/fuzz.sh                  CI: each harness for $FUZZ_SECONDS (default 45) seconds
#   scripts/fuzz.sh --long [SECONDS] deeper local runs, each harness SECONDS (default 600)
#   scripts/fuzz.sh [--long N] NAME  only the harnesses named (sprite, actor, palette, terrain,
#                                    font, help, midi, dro, vgm, key_script, settings)
#
# The harnesses are in tests/fuzz/. Each starts from its seeds in
# tests/fuzz/corpus/NAME/ and the data files the generator writes; what it
# finds new is kept in build-fuzz/corpus/NAME/ for the next run. A crash,
# a sanitizer report, a leak or a timeout fails the script; the input that
# caused it is left in build-fuzz/findings/ and the harness's log is shown.
# WALK13_BUILD_DIR names the normal build that generates the data files
# (default build/), WALK13_FUZZ_DIR the harnesses' own (default build-fuzz/).
set -euo pipefail
# a step that fails stops the script and says which, in one line
trap 'echo "fuzz.sh: line $LINENO: \"$BASH_COMMAND\" failed with status $?" >&2' ERR
cd "$(dirname "$0")/.."
root=$PWD

seconds=${FUZZ_SECONDS:-45}
if [ "${1:-}" = "--long" ]; then
  shift
  seconds=600
  if [[ "${1:-}" =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
fi
all=(sprite actor palette terrain font help midi midi_capture dro vgm key_script settings)
names=("$@")
[ ${#names[@]} -eq 0 ] && names=("${all[@]}")

bash scripts/install-deps.sh
source scripts/build-common.sh
jobs=$(build_jobs)

# The generated data files: the normal build's generator writes them.
data_build=${WALK13_BUILD_DIR:-build}
configure_build "$data_build"
cmake --build "$data_build" --target walk13 -j"$jobs" >/dev/null   # and its data
data=$root/$data_build/data

out=$root/${WALK13_FUZZ_DIR:-build-fuzz}
werror=OFF   # CI fails on a warning
[ "${CI:-}" = "true" ] && werror=ON
cmake -S tests/fuzz -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWALK13_FUZZ_DATA_DIR="$data" -DWALK13_WERROR=$werror >/dev/null
cmake --build "$out" -j"$jobs" >"$out/build.log" 2>&1 || { cat "$out/build.log" >&2; exit 1; }

# Seeds: the hand-made cases and the generated files; a font input is a
# selector, the font's length and the font, then a text (fuzz_font.cpp).
seeds=$out/seeds
rm -rf "$seeds" "$out/findings"
mkdir -p "$seeds" "$out/findings" "$out/logs"
for n in "${all[@]}"; do
  mkdir -p "$seeds/$n" "$out/corpus/$n"
  cp tests/fuzz/corpus/"$n"/* "$seeds/$n"/ 2>/dev/null || true
done
cp "$data"/back2.spr "$data"/dgirl.spr "$seeds/sprite/"
cp "$data"/fire0001.act "$seeds/actor/"
cp "$data"/d.pal "$seeds/palette/"
cp "$data"/d.dmp "$seeds/terrain/"
cp "$data"/help.doc "$seeds/help/"
cp "$data"/d.mid "$seeds/midi/"
selector=0
for font in oeng.fnt ohan.fnt opil.fnt; do
  length=$(stat -c %s "$data/$font")
  {
    printf "\\x$(printf %02x $selector)\\x$(printf %02x $((length & 255)))\\x$(printf %02x $((length >> 8)))"
    cat "$data/$font" "$data/help.doc"
  } >"$seeds/font/$font"
  selector=$((selector + 1))
done
# A capture of the program's own music, and a key script of the tests'.
"$data_build"/walk13 --headless --data "$data" --frames 120 --dro "$seeds/dro/walk13.dro" \
  --vgm "$seeds/vgm/walk13.vgm" >/dev/null
printf '30 21 A1\n60 3B BB\n61 39 B9\n120 19 99\n' >"$seeds/key_script/walk.keys"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export WALK13_FUZZ_DATA=$data

echo "fuzzing ${names[*]} for ${seconds} s each"
start=$(date +%s)
pids=()
for n in "${names[@]}"; do
  [ -x "$out/fuzz_$n" ] || { echo "no harness fuzz_$n" >&2; exit 2; }
  (
    cd "$out"
    timeout $((seconds + 120)) ./fuzz_"$n" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$out/findings/$n-" "corpus/$n" "seeds/$n" \
      >"logs/$n.log" 2>&1
  ) &
  pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
  n=${names[$i]}
  if wait "${pids[$i]}"; then status=0; else status=$?; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$n.log")
  printf '%-11s %10s executions  %s\n' "$n" "${runs:-?}" "$([ $status -eq 0 ] && echo ok || echo "FAILED ($status)")"
  if [ $status -ne 0 ]; then
    failed=1
    grep -E 'ERROR|runtime error|walk13 fuzz|SUMMARY|Test unit written' "$out/logs/$n.log" | head -20 >&2 || true
    sed -n '/^==[0-9]*==ERROR/,/^SUMMARY/p' "$out/logs/$n.log" | head -60 >&2 || true
  fi
done
echo "fuzzing took $(( $(date +%s) - start )) s; logs in $out/logs/"
if [ $failed -ne 0 ]; then
  echo "findings in $out/findings/:" >&2
  ls "$out/findings" >&2
  exit 1
fi
