#!/usr/bin/env bash
# Runs every fuzz target of a NYVEL_FUZZ build for a bounded time, starting from its seed corpus.
#   tests/fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET [WORK_DIR]
# Stops at the first finding and fails; the failing input is left in WORK_DIR/<target>/ and
# belongs, once fixed, in tests/fuzz/corpus/<target>/ as a regression case. New inputs the
# fuzzer finds go to WORK_DIR only: the seed corpus in the tree is never changed by a run.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR SECONDS_PER_TARGET [WORK_DIR]}
seconds=${2:?usage: $0 BUILD_DIR SECONDS_PER_TARGET [WORK_DIR]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=${3:-$build/fuzz-work}
# The plug-in's state target reads and may write per-user settings: give the run a home of its own.
export HOME="$work/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME"

for seeds in "$here"/corpus/*/; do
  target=$(basename "$seeds")
  program="$build/tests/fuzz/nyvel_fuzz_$target"
  mkdir -p "$work/$target/corpus"
  start=$(date +%s)
  # A session renders seconds of audio: allow each input a minute before calling it a hang.
  if ! "$program" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$work/$target/" "$work/$target/corpus" "$seeds" > "$work/$target/log" 2>&1; then
    tail -n 60 "$work/$target/log"
    echo "fuzz target $target: FINDING (input in $work/$target/)" >&2
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$target/log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -o 'cov: [0-9]*' "$work/$target/log" | tail -n 1 | grep -o '[0-9]*$' || echo 0)
  echo "fuzz target $target: $runs executions, coverage $cov, no findings ($(( $(date +%s) - start )) s)"
done
