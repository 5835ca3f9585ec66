#!/usr/bin/env bash
# Runs the Windows command-line tool under wine64 against a real kernel HID device: boots
# Debian 12's kernel under QEMU with the host's root shared read-only (9p) and a small
# busybox initramfs that chroots into it; wine-guest-init.sh runs every scenario in one
# boot and one wine server, printing one result line each on the serial console.
#
# Usage: run-wine-vm-tests.sh --cli-exe PATH --emulator PATH --wine-prefix DIR --work DIR
# Exit: 0 every scenario passed, 1 one failed or the guest gave no result, 77 skipped
# (no QEMU, no busybox, or no Debian kernel package to be had).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
scenarios=(wine_update_through_restart wine_unplug_mid_download wine_other_device_ignored)
boot_timeout=${VM_BOOT_TIMEOUT:-660}  # seconds for boot, wine's start and every scenario

cli_exe='' emulator='' prefix='' work=''
while [ $# -gt 0 ]; do
    case "$1" in
        --cli-exe) cli_exe=$2; shift 2 ;;
        --emulator) emulator=$2; shift 2 ;;
        --wine-prefix) prefix=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        *) echo "usage: $0 --cli-exe PATH --emulator PATH --wine-prefix DIR --work DIR" >&2; exit 2 ;;
    esac
done
[ -f "$cli_exe" ] || { echo "no such program: '$cli_exe' (cmake --build --preset windows-release --target verdanthos-update-cli)" >&2; exit 2; }
[ -x "$emulator" ] || { echo "not an executable: '$emulator' (build uhid_module)" >&2; exit 2; }
[ -n "$work" ] && [ -n "$prefix" ] || { echo "--work DIR and --wine-prefix DIR are needed" >&2; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
cli_exe=$(cd "$(dirname "$cli_exe")" && pwd)/$(basename "$cli_exe")
emulator=$(cd "$(dirname "$emulator")" && pwd)/$(basename "$emulator")

skip() { echo "SKIPPED: $*"; exit 77; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
t_start=$(now)

# --- what the host must have ----------------------------------------------------------------
qemu=$(command -v qemu-system-x86_64 || true)
[ -n "$qemu" ] || skip "qemu-system-x86_64 is not installed (scripts/install-deps.sh vm)"
busybox=$(command -v busybox || true)
[ -n "$busybox" ] || skip "busybox is not installed (scripts/install-deps.sh vm)"
for tool in cpio dpkg-deb apt-get apt-cache perl; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh vm)"
done
# These are the test's own needs, not the machine's: missing, the test fails.
[ -x /usr/lib/wine/wine64 ] || { echo "no /usr/lib/wine/wine64 (scripts/install-deps.sh windows)" >&2; exit 1; }
[ -x /lib/systemd/systemd-udevd ] || { echo "no systemd-udevd (scripts/install-deps.sh vm)" >&2; exit 1; }

# --- the kernel and the modules for 9p, overlay and HID ---------------------------------------
modules=(virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci 9pnet
         9pnet_virtio netfs fscache 9p overlay hid uhid hid-generic)
t_kernel=$(now)
status=0
kdir=$("$here/fetch-kernel.sh" "$work/kernel" "${modules[@]}") || status=$?
[ "$status" = 77 ] && skip "no Debian kernel package could be had and none is cached in $work/kernel"
[ "$status" = 0 ] || exit 1
kernel=$kdir/vmlinux
[ -e "$kernel" ] || kernel=$kdir/vmlinuz
echo "kernel: ${kdir##*/} ($(basename "$kernel")), ready in $(since "$t_kernel") s"

# --- the wine prefix the suite uses, made here if it is not there yet -------------------------
"$repo/scripts/prepare-wine.sh" --prefix "$prefix" --no-server
prefix=$(cd "$prefix" && pwd)

# --- the initramfs: busybox, the modules, the boot script and what the guest is to run --------
root=$work/initramfs
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,lib/modules}
cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
    [ "$applet" = busybox ] || ln -s busybox "$root/bin/$applet"
done
for m in "${modules[@]}"; do cp "$kdir/$m.ko" "$root/lib/modules/"; done
cp "$here/wine-guest-boot.sh" "$root/init"
chmod 755 "$root/init"
{
    printf 'VMTEST_GUEST_INIT=%q\n' "$here/wine-guest-init.sh"
    printf 'CLI_EXE=%q\n' "$cli_exe"
    printf 'EMULATOR=%q\n' "$emulator"
    printf 'LED=%q\n' "$repo/examples/Verdanthos_sample.led"
    printf 'WINEPREFIX=%q\n' "$prefix"
    printf 'VERBOSE=%q\n' "${VM_VERBOSE:-}"
} >"$root/vmtest.env"
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$work/initramfs.cpio"

# --- boot and run ---------------------------------------------------------------------------
t_boot=$(now)
console=$work/console.log
rm -f "$console"
# Software emulation, one vCPU (see run-vm-tests.sh). SMAP off: with it wine's return to
# user mode faults under TCG.
status=0
timeout --kill-after=10 "$boot_timeout" "$qemu" -accel tcg -cpu max,smap=off -smp 1 -m 2048M \
    -nodefaults -no-user-config -no-reboot -display none -serial "file:$console" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -kernel "$kernel" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 panic=-1 quiet loglevel=3 rdinit=/init" || status=$?
echo "guest: ran for $(since "$t_boot") s"
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "guest: killed after $boot_timeout s"
fi

# --- results from the console ----------------------------------------------------------------
lines=$(tr -d '\r' <"$console" | grep -a '^VM-' || true)
grep '^VM-LOG ' <<<"$lines" || true
grep -E '^VM-(SETUP|SCENARIO)' <<<"$lines" || true
passed=0 failed=0
for name in "${scenarios[@]}"; do
    result=$(grep -E "^VM-SCENARIO $name (PASS|FAIL)( |$)" <<<"$lines" | head -n 1 | awk '{ print $3 }')
    if [ "$result" = PASS ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        [ -n "$result" ] || echo "VM-SCENARIO $name FAIL no result on the console (the guest died or timed out; see $console)"
    fi
done
if ! grep -q '^VM-DONE' <<<"$lines"; then
    echo "the guest never finished its scenarios; last console lines:"
    tail -n 20 "$console" | tr -d '\r' | sed 's/^/  | /'
fi
echo "wine vm scenarios: $passed passed, $failed failed, $(since "$t_start") s in all"
[ "$failed" = 0 ]
