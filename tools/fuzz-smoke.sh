#!/usr/bin/env bash
# A short run of every fuzz target: configures its own clang build (build-fuzz, -DVORN_FUZZ=ON),
# builds the targets and runs them side by side for VORN_FUZZ_SECONDS each (default 30), starting
# from the seeds (fuzz/corpus/<name>) and the inputs of past findings (fuzz/regressions/<name>).
# Fails when any target finds a crash, a leak, a timeout or undefined behaviour; the input that
# did it is left in build-fuzz/findings/<name>/. Set VORN_FUZZ_TARGETS to run only some of them, and
# VORN_FUZZ_JOBS to build with fewer jobs than the machine has cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORN_FUZZ_BUILD:-$root/build-fuzz}
seconds=${VORN_FUZZ_SECONDS:-30}
targets=${VORN_FUZZ_TARGETS:-"rom state machine m68k z80 script options board movie config command_line snapshot"}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORN_FUZZ=ON >/dev/null
fuzz_list=""
for t in $targets; do fuzz_list="$fuzz_list fuzz_$t"; done
# shellcheck disable=SC2086
cmake --build "$build" -j"${VORN_FUZZ_JOBS:-$(nproc)}" --target $fuzz_list

# The longest input worth trying for each target.
max_len() {
  case $1 in
    rom) echo 70000 ;;
    state) echo 200000 ;;
    machine) echo 40000 ;;
    m68k|z80) echo 66000 ;;
    script) echo 20000 ;;
    options) echo 4096 ;;
    board) echo 4096 ;;
    movie) echo 8192 ;;
    config) echo 20000 ;;
    command_line) echo 4096 ;;
    snapshot) echo 4096 ;;
  esac
}

declare -A pids
for t in $targets; do
  work="$build/fuzz-work/$t"
  findings="$build/findings/$t"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  dirs=("$work")
  for d in "$root/fuzz/corpus/$t" "$root/fuzz/regressions/$t"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/" "${dirs[@]}" \
    >"$build/fuzz-work/$t.log" 2>&1 &
  pids[$t]=$!
done

failed=0
for t in $targets; do
  if wait "${pids[$t]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/fuzz-work/$t.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz_$t: ${seconds} s, $runs executions, no finding"
  else
    failed=1
    echo "fuzz_$t: FINDING (log: $build/fuzz-work/$t.log, inputs: $build/findings/$t/)"
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$build/fuzz-work/$t.log" | head -10 || true
  fi
done
exit $failed
