#!/usr/bin/env bash
# Runs the Windows command-line tool and the native dialog under wine64 against a real kernel
# HID device: boots
# Debian 12's kernel under QEMU with the host's root shared read-only (9p) and a small
# busybox initramfs that chroots into it; wine-guest-init.sh runs every scenario, on both
# transports, in one boot and one wine server, printing one result line each on the console.
#
# Usage: run-wine-vm-tests.sh --cli-exe PATH --dialog-exe PATH --driver-exe PATH
#                             --emulator PATH --wine-prefix DIR --work DIR [--kernel-cache DIR]
# Exit: 0 every scenario passed, 1 one failed or the guest gave no result, 77 skipped
# (no QEMU, no busybox, or no Debian kernel package to be had).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$here/host-lib.sh"
boot_timeout=${VM_BOOT_TIMEOUT:-780}  # seconds for boot, wine's start and every scenario

cli_exe='' dialog_exe='' driver_exe='' emulator='' prefix='' work='' cache=''
usage="usage: $0 --cli-exe PATH --dialog-exe PATH --driver-exe PATH --emulator PATH --wine-prefix DIR --work DIR [--kernel-cache DIR]"
while [ $# -gt 0 ]; do
    case "$1" in
        --cli-exe) cli_exe=$2; shift 2 ;;
        --dialog-exe) dialog_exe=$2; shift 2 ;;
        --driver-exe) driver_exe=$2; shift 2 ;;
        --emulator) emulator=$2; shift 2 ;;
        --wine-prefix) prefix=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --kernel-cache) cache=$2; shift 2 ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
[ -f "$cli_exe" ] || { echo "no such program: '$cli_exe' (cmake --build --preset windows-release --target verdanthos-update-cli)" >&2; exit 2; }
[ -f "$dialog_exe" ] || { echo "no such program: '$dialog_exe' (cmake --build --preset windows-release --target verdanthos-update)" >&2; exit 2; }
[ -f "$driver_exe" ] || { echo "no such program: '$driver_exe' (cmake --build --preset windows-release --target vm_dialog_driver)" >&2; exit 2; }
[ -x "$emulator" ] || { echo "not an executable: '$emulator' (build vm_module)" >&2; exit 2; }
[ -n "$work" ] && [ -n "$prefix" ] || { echo "--work DIR and --wine-prefix DIR are needed" >&2; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
cache=${cache:-$work/kernel}
cli_exe=$(cd "$(dirname "$cli_exe")" && pwd)/$(basename "$cli_exe")
dialog_exe=$(cd "$(dirname "$dialog_exe")" && pwd)/$(basename "$dialog_exe")
driver_exe=$(cd "$(dirname "$driver_exe")" && pwd)/$(basename "$driver_exe")
emulator=$(cd "$(dirname "$emulator")" && pwd)/$(basename "$emulator")
t_start=$(now)

require_host_tools
# These are the test's own needs, not the machine's: missing, the test fails.
[ -x /usr/lib/wine/wine64 ] || { echo "no /usr/lib/wine/wine64 (scripts/install-deps.sh windows)" >&2; exit 1; }
[ -x /lib/systemd/systemd-udevd ] || { echo "no systemd-udevd (scripts/install-deps.sh vm)" >&2; exit 1; }
fetch_kernel "$cache"

# --- the wine prefix the suite uses, made here if it is not there yet -------------------------
"$repo/scripts/prepare-wine.sh" --prefix "$prefix" --no-server
prefix=$(cd "$prefix" && pwd)

# --- the initramfs: busybox, the modules, the boot script and what the guest is to run --------
root=$work/initramfs
busybox_root "$root"
cp "$here/wine-guest-boot.sh" "$root/init"
chmod 755 "$root/init"
{
    printf 'VMTEST_GUEST_INIT=%q\n' "$here/wine-guest-init.sh"
    printf 'VMTEST_DIR=%q\n' "$here"
    printf 'CLI_EXE=%q\n' "$cli_exe"
    printf 'DIALOG_EXE=%q\n' "$dialog_exe"
    printf 'DRIVER_EXE=%q\n' "$driver_exe"
    printf 'EMULATOR=%q\n' "$emulator"
    printf 'LED=%q\n' "$repo/examples/Verdanthos_sample.led"
    printf 'WINEPREFIX=%q\n' "$prefix"
    printf 'VERBOSE=%q\n' "${VM_VERBOSE:-}"
} >"$root/vmtest.env"
pack_root "$root" "$work/initramfs.cpio"

# --- boot, run, read --------------------------------------------------------------------------
# SMAP off: with it wine's return to user mode faults under TCG.
boot "$boot_timeout" "$work/console.log" -cpu max,smap=off -m 2048M \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -kernel "$kernel" -initrd "$work/initramfs.cpio" -append "console=ttyS0 panic=-1 quiet loglevel=3 rdinit=/init"
status=0
read_results "$work/console.log" "wine vm scenarios" || status=$?
echo "wine vm: $(since "$t_start") s in all"
exit "$status"
