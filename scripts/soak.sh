#!/usr/bin/env bash
# Long chaos soak: random fault plans through the real session thread, transport and
# simulated bus, in real time, under AddressSanitizer+UBSan and ThreadSanitizer.
# Then 1,000 rounds (STATE_SOAK_COUNT) of an update interrupted at a random data frame, each
# outcome judged against the flash the simulated module's state file keeps, and finished by
# the same command run again.
# Usage: scripts/soak.sh [COUNT [FIRST_SEED]]   (default: 200 runs from seed 1)
set -euo pipefail
cd "$(dirname "$0")/.."

count=${1:-200}
first=${2:-1}
scripts/install-deps.sh base >&2
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
for preset in asan tsan; do
  echo "=== $preset: $count runs from seed $first ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target chaos_soak_session
  "build/$preset/tests/soak/chaos_soak_session" "$first" "$count"
  "build/$preset/tests/soak/chaos_soak_session" --two-sessions "$first" "$count"
  # Interrupted updates judged against the flash the simulated module's state file keeps.
  cmake --build --preset "$preset" --target state_file_soak
  "build/$preset/tests/soak/state_file_soak" "$first" "${STATE_SOAK_COUNT:-1000}"
done
