#!/usr/bin/env bash
# Runs the tool against a real kernel HID device: boots Debian 12's kernel under QEMU (pure
# software emulation) with an initramfs made here from busybox, the HID and USB modules, the
# tool, the module emulator and their shared libraries; the guest's /init (guest-init.sh)
# runs the scenarios on both transports and prints one result line each on the console.
#
# Usage: run-vm-tests.sh --cli PATH --emulator PATH --round-trip PATH --run-as PATH
#                        --work DIR [--kernel-cache DIR]
# Exit: 0 every scenario passed, 1 one failed or the guest gave no result, 77 skipped
# (no QEMU, no busybox, or no Debian kernel package to be had).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$here/host-lib.sh"
boot_timeout=${VM_BOOT_TIMEOUT:-360}  # seconds for boot plus every scenario, each bounded inside

cli='' emulator='' round_trip='' run_as='' work='' cache=''
usage="usage: $0 --cli PATH --emulator PATH --round-trip PATH --run-as PATH --work DIR [--kernel-cache DIR]"
while [ $# -gt 0 ]; do
    case "$1" in
        --cli) cli=$2; shift 2 ;;
        --emulator) emulator=$2; shift 2 ;;
        --round-trip) round_trip=$2; shift 2 ;;
        --run-as) run_as=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --kernel-cache) cache=$2; shift 2 ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
for f in "$cli" "$emulator" "$round_trip" "$run_as"; do
    [ -x "$f" ] || { echo "not an executable: '$f' (build verdanthos-update-cli, vm_module, vm_round_trip, vm_run_as)" >&2; exit 2; }
done
[ -n "$work" ] || { echo "--work DIR is needed" >&2; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
cache=${cache:-$work/kernel}

require_host_tools
fetch_kernel "$cache"

# --- the initramfs --------------------------------------------------------------------------
t_initramfs=$(now)
root=$work/initramfs
busybox_root "$root"
mkdir -p "$root"/{data,vmtest}
cp "$cli" "$root/bin/verdanthos-update-cli"
cp "$emulator" "$root/bin/vm_module"
cp "$round_trip" "$root/bin/vm_round_trip"
cp "$run_as" "$root/bin/run_as"
# Shared libraries where the binaries look for them (libudev has no static build on Debian).
for binary in "$root"/bin/{busybox,verdanthos-update-cli,vm_module,vm_round_trip,run_as}; do
    for lib in $(ldd "$binary" 2>/dev/null | awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^\//) print $i }'); do
        [ -e "$root$lib" ] && continue
        mkdir -p "$root$(dirname "$lib")"
        cp -L "$lib" "$root$lib"
    done
done
cp "$repo/examples/Verdanthos_sample.led" "$here"/{crc_error_once,slow_module}.json "$root/data/"
# The image the module's flash must equal, decoded independently of the tool: the sample is
# plain pairs of hex digits.
perl -0777 -ne 's/[^0-9A-Fa-f]//g; print pack("H*", $_)' "$repo/examples/Verdanthos_sample.led" \
    >"$root/data/Verdanthos_sample.bin"
# Large images written here by the record rule (big-endian length, data, little-endian
# checksum that sums the data to 0), not by the tool: 64 KiB for two updaters to overlap on,
# and the largest the module takes (128 KiB) for the speed figure.
for size in large:65536 largest:131072; do
    perl -e 'my ($state, $image, $size) = (1, "", $ARGV[0]);
        while (length($image) < $size) {
            my @data = map { $state = ($state * 1664525 + 1013904223) % 4294967296; $state >> 24 } 1 .. 1020;
            my $sum = 0; $sum += $_ for @data;
            $image .= pack("n", 1022) . pack("C*", @data) . pack("v", (65536 - $sum % 65536) % 65536);
        }
        print $image' "${size#*:}" >"$root/data/Verdanthos_${size%%:*}.bin"
    perl -0777 -ne 'print join("", map { uc(unpack("H*", $_)) . "\r\n" } unpack("(a32)*", $_))' \
        "$root/data/Verdanthos_${size%%:*}.bin" >"$root/data/Verdanthos_${size%%:*}.led"
done
cp "$here/guest-lib.sh" "$root/vmtest/"
cp "$here/guest-init.sh" "$root/init"
chmod 755 "$root/init"
chmod -R a+rX "$root/data"
pack_root "$root" "$work/initramfs.cpio"
echo "initramfs: $(du -k "$work/initramfs.cpio" | cut -f1) KiB, made in $(since "$t_initramfs") s"

# --- boot, run, read --------------------------------------------------------------------------
boot "$boot_timeout" "$work/console.log" -m 512M -kernel "$kernel" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 panic=-1 quiet loglevel=3 rdinit=/init${VM_VERBOSE:+ vmtest.verbose}"
read_results "$work/console.log" "vm scenarios"
