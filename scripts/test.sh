#!/usr/bin/env bash
# Builds and runs every test: the whole suite under AddressSanitizer+UBSan and under
# ThreadSanitizer, a short run of every fuzz target (its clang build also checks the lock
# annotations, as the thread-safety preset alone does), the Windows build's suite under wine64,
# then the Linux backend and the Windows command line (under wine) against a kernel HID
# device in a VM, then the install layout and the Debian package.
# Installs missing Debian packages first. "fuzz" runs every fuzz target for
# FUZZ_SECONDS (default 60) each.
# The windows entry cross-builds with MinGW-w64, runs the suite under wine64 and builds the
# 32-bit programs (which cannot run here) and the Windows packages, whose silent install and
# uninstall run under wine. The vm entry runs the Linux scenarios and, in a guest of its
# own, the Windows command line's under wine (it builds that program if need be).
# Usage: scripts/test.sh [preset ...]   (default: asan tsan fuzz windows vm package)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(asan tsan fuzz windows vm package)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

started=$SECONDS
report_time() { echo "=== $((SECONDS - started)) s in all ==="; }
trap report_time EXIT
for preset in "${presets[@]}"; do
  echo "=== $preset (at $((SECONDS - started)) s) ==="
  if [ "$preset" = thread-safety ]; then
    # Clang checks every annotated lock discipline at compile time; nothing to run.
    cmake --preset thread-safety >/dev/null
    cmake --build --preset thread-safety
    continue
  fi
  if [ "$preset" = fuzz ]; then
    scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
    continue
  fi
  if [ "$preset" = windows ]; then
    scripts/install-deps.sh windows
    scripts/prepare-wine.sh
    trap 'scripts/prepare-wine.sh --stop; report_time' EXIT
    cmake --preset windows-release >/dev/null
    cmake --build --preset windows-release
    # 32-bit code cannot run here: its programs are built, its tests would only cost time.
    # WINDOWS_32BIT=0 leaves them out (CI does, to stay inside its time).
    if [ "${WINDOWS_32BIT:-1}" != 0 ]; then
      cmake --preset windows-i686-release >/dev/null
      cmake --build --preset windows-i686-release --target verdanthos-update-cli verdanthos-update
    fi
    ctest --preset windows-release -j2
    scripts/package-windows.sh --test
    # The VM copies the prefix: no server of the host's may still be writing to it.
    scripts/prepare-wine.sh --stop
    trap report_time EXIT
    continue
  fi
  if [ "$preset" = vm ]; then
    # The guest runs release binaries: sanitizer runtimes would only slow it down.
    scripts/install-deps.sh windows
    cmake --preset windows-release >/dev/null
    cmake --build --preset windows-release --target verdanthos-update-cli verdanthos-update \
      vm_dialog_driver
    cmake --preset release \
      -DVERDANTHOS_WINDOWS_CLI="$PWD/build/windows-release/src/cli/verdanthos-update-cli.exe" >/dev/null
    cmake --build --preset release --target verdanthos-update-cli vm_module vm_round_trip vm_run_as
    ctest --preset release -L vm
    continue
  fi
  if [ "$preset" = package ]; then
    # On the release build the vm step made: what `cmake --install` lays out and its
    # validators, then the two .debs, installed, run and purged in a scratch root, and
    # lintian.
    cmake --preset release >/dev/null
    cmake --build --preset release --target installables
    ctest --preset release -L package
    scripts/package-deb.sh --check >/dev/null
    continue
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2
done
