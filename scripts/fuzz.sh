#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for SECONDS each (default 60),
# starting from its seed corpus in fuzz/corpus/<target>/. Prints the executions per
# target. Exits non-zero when a target found something; the input that did it is kept
# in build/fuzz/findings/<target>/. Inputs found along the way go to a scratch corpus
# in build/fuzz/corpus/<target>/, never into the tree.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac

scripts/install-deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=(update_text record_check scenario uevent bus_trace)
failed=0
summary=()
for target in "${targets[@]}"; do
  work=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  log=build/fuzz/$target.log
  mkdir -p "$work" "$findings"
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/")
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  echo "=== $target: $seconds s ==="
  status=0
  "build/fuzz/fuzz/fuzz_$target" "${options[@]}" "$work" "fuzz/corpus/$target" >"$log" 2>&1 ||
    status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    result="no findings"
  else
    result="FINDING (exit $status), see $log and $findings/"
    failed=1
    tail -n 30 "$log" >&2
  fi
  summary+=("$(printf '%-14s %12s executions  %s' "$target" "${executions:-?}" "$result")")
done

echo "=== fuzzing, $seconds s per target ==="
printf '%s\n' "${summary[@]}"
exit "$failed"
