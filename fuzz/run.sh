#!/usr/bin/env bash
# Runs fuzz targets for as long as asked and prints, per target, the executions and findings.
#   fuzz/run.sh TARGET SECONDS     one target (pcbsys, users, pcbdat, ...)
#   fuzz/run.sh all SECONDS        every target, one after another
# BUILD (default: build-fuzz beside this script's repository) must be configured with
#   cmake -S . -B build-fuzz -G Ninja -DZV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
# It is built first. New inputs go to BUILD/fuzz/work/TARGET/corpus, findings (crashes,
# time-outs, leaks) to BUILD/fuzz/work/TARGET/findings; the seeds in fuzz/corpus are only read.
# JOBS (default 1) runs that many fuzzing processes per target; NO_BUILD=1 skips the build.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build-fuzz}
jobs=${JOBS:-1}
if [ $# -ne 2 ]; then
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
what=$1 secs=$2
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DZV_FUZZ=ON -DZV_TESTS=OFF -DZV_BENCH=OFF \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null || exit 1
fi
[ -n "${NO_BUILD:-}" ] || cmake --build "$build" --target fuzzers >/dev/null || { echo "build failed" >&2; exit 1; }

if [ "$what" = all ]; then
  targets=$(cd "$here" && ls ./*_fuzz.cpp | sed 's|^\./||; s|_fuzz\.cpp$||')
else
  targets=$what
fi

status=0
printf '%-12s %12s %8s %8s %9s\n' target executions exec/s corpus findings
for t in $targets; do
  bin=$build/fuzz/fuzz_$t
  [ -x "$bin" ] || { echo "no target $t" >&2; status=1; continue; }
  work=$build/fuzz/work/$t
  mkdir -p "$work/corpus" "$work/findings"
  log=$work/last-run.log
  before=$(ls "$work/findings" | wc -l)
  extra=()
  [ -d "$here/regress/$t" ] && extra=("$here/regress/$t")
  if [ "$jobs" -gt 1 ]; then
    # -fork keeps going after a finding and counts them; the children share the corpus.
    "$bin" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/findings/" "$work/corpus" "$here/corpus/$t" "${extra[@]}" >"$log" 2>&1
  else
    "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/findings/" "$work/corpus" "$here/corpus/$t" "${extra[@]}" >"$log" 2>&1
  fi
  rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{s+=$2} END {print s+0}')
  if [ "$execs" = 0 ]; then
    execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  fi
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | awk '{print $2}' | tail -1)
  corpus=$(ls "$work/corpus" | wc -l)
  found=$(( $(ls "$work/findings" | wc -l) - before ))
  printf '%-12s %12s %8s %8s %9s\n' "$t" "${execs:-?}" "${rate:-?}" "$corpus" "$found"
  if [ "$found" -gt 0 ] || [ "$rc" -ne 0 ]; then
    status=1
    grep -m3 -E 'ERROR: |runtime error:|fuzz check failed' "$log" | sed 's/^/    /'
    echo "    log: $log" 
  fi
done
exit $status
