#!/usr/bin/env bash
# Runs the tool against a real kernel HID device: boots Debian 12's kernel under QEMU (pure
# software emulation) with an initramfs made here from busybox, the HID modules, the tool,
# the uhid module emulator and their shared libraries; the guest's /init (guest-init.sh)
# runs the scenarios and prints one result line each on the serial console.
#
# Usage: run-vm-tests.sh --cli PATH --emulator PATH --run-as PATH --work DIR
# Exit: 0 every scenario passed, 1 one failed or the guest gave no result, 77 skipped
# (no QEMU, no busybox, or no Debian kernel package to be had).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
scenarios=(update_reused_node update_new_node unplug_mid_download permission_denied
           other_device_ignored all_three_ports)
boot_timeout=${VM_BOOT_TIMEOUT:-240}  # seconds for boot plus every scenario, each bounded inside

cli='' emulator='' run_as='' work=''
while [ $# -gt 0 ]; do
    case "$1" in
        --cli) cli=$2; shift 2 ;;
        --emulator) emulator=$2; shift 2 ;;
        --run-as) run_as=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        *) echo "usage: $0 --cli PATH --emulator PATH --run-as PATH --work DIR" >&2; exit 2 ;;
    esac
done
for f in "$cli" "$emulator" "$run_as"; do
    [ -x "$f" ] || { echo "not an executable: '$f' (build verdanthos-update-cli, uhid_module, vm_run_as)" >&2; exit 2; }
done
[ -n "$work" ] || { echo "--work DIR is needed" >&2; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# --- what the host must have ----------------------------------------------------------------
qemu=$(command -v qemu-system-x86_64 || true)
[ -n "$qemu" ] || skip "qemu-system-x86_64 is not installed (scripts/install-deps.sh vm)"
busybox=$(command -v busybox || true)
[ -n "$busybox" ] || skip "busybox is not installed (scripts/install-deps.sh vm)"
for tool in cpio dpkg-deb apt-get apt-cache perl; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh vm)"
done

# --- the kernel: Debian 12's, out of its package, cached under the build directory -----------
t_kernel=$(now)
cache=$work/kernel
mkdir -p "$cache"
newest_cached() { { ls -1d "$cache"/*/ 2>/dev/null || true; } | sort -V | tail -n 1 | sed 's|/$||'; }
kernel_package() {
    { apt-cache depends linux-image-amd64 2>/dev/null || true; } |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9].*-amd64$/ { print $2; exit }'
}
package=$(kernel_package)
if [ -z "$package" ] && [ "$(id -u)" = 0 ]; then
    # A fresh machine may have no package lists yet.
    timeout 120 apt-get update -qq >/dev/null 2>&1 || true
    package=$(kernel_package)
fi
kdir=
if [ -n "$package" ]; then
    version=$({ apt-cache show --no-all-versions "$package" 2>/dev/null || true; } |
        awk '/^Version:/ { print $2; exit }')
    kdir=$cache/${package}_$version
    if [ ! -e "$kdir/done" ]; then
        echo "fetching $package $version"
        tmp=$(mktemp -d "$cache/.fetch.XXXXXX")
        trap 'rm -rf "$tmp"' EXIT
        if (cd "$tmp" && timeout 120 apt-get download -q "$package=$version" >/dev/null 2>"$tmp/apt.err"); then
            mkdir "$tmp/root"
            dpkg-deb --fsys-tarfile "$tmp"/*.deb |
                tar -x -C "$tmp/root" --wildcards './boot/vmlinuz-*' '*/kernel/drivers/hid/hid.ko*' \
                    '*/kernel/drivers/hid/uhid.ko*' '*/kernel/drivers/hid/hid-generic.ko*'
            mkdir "$tmp/k"
            cp "$tmp"/root/boot/vmlinuz-* "$tmp/k/vmlinuz"
            for m in hid uhid hid-generic; do
                ko=$(find "$tmp/root" -name "$m.ko*" | head -n 1)
                [ -n "$ko" ] || { echo "$package has no $m.ko" >&2; exit 1; }
                case "$ko" in
                    *.xz) xz -dc "$ko" >"$tmp/k/$m.ko" ;;
                    *.zst) zstd -qdc "$ko" >"$tmp/k/$m.ko" ;;
                    *) cp "$ko" "$tmp/k/$m.ko" ;;
                esac
            done
            # The bzImage decompresses itself slowly under emulation; the ELF inside it boots
            # directly (PVH entry). Where it cannot be had the bzImage still works.
            offset=$(LC_ALL=C grep -obUaP '\xFD7zXZ\x00' "$tmp/k/vmlinuz" | head -n 1 | cut -d: -f1 || true)
            # (Through a file, not a pipe: xz stops reading at the stream's end.)
            if [ -n "$offset" ] && command -v xz >/dev/null &&
                tail -c +$((offset + 1)) "$tmp/k/vmlinuz" >"$tmp/vmlinux.xz" &&
                xz -dc --single-stream <"$tmp/vmlinux.xz" >"$tmp/k/vmlinux" 2>/dev/null &&
                [ "$(head -c 4 "$tmp/k/vmlinux" | od -An -c | tr -d ' ')" = '177ELF' ]; then
                :
            else
                rm -f "$tmp/k/vmlinux"
            fi
            touch "$tmp/k/done"
            rm -rf "$kdir"
            mv "$tmp/k" "$kdir"
        else
            echo "apt-get download $package=$version failed: $(tail -n 3 "$tmp/apt.err")"
            kdir=
        fi
        rm -rf "$tmp"
        trap - EXIT
    fi
fi
if [ -z "$kdir" ] || [ ! -e "$kdir/done" ]; then
    kdir=$(newest_cached)
    if [ -z "$kdir" ] || [ ! -e "$kdir/done" ]; then
        skip "no Debian kernel package could be had (apt-cache/apt-get download of linux-image-amd64's kernel failed) and none is cached in $cache"
    fi
    echo "using the cached kernel ${kdir##*/}"
fi
kernel=$kdir/vmlinux
[ -e "$kernel" ] || kernel=$kdir/vmlinuz
echo "kernel: ${kdir##*/} ($(basename "$kernel")), ready in $(since "$t_kernel") s"

# --- the initramfs --------------------------------------------------------------------------
t_initramfs=$(now)
root=$work/initramfs
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,data,lib/modules}
cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
    [ "$applet" = busybox ] || ln -s busybox "$root/bin/$applet"
done
cp "$cli" "$root/bin/verdanthos-update-cli"
cp "$emulator" "$root/bin/uhid_module"
cp "$run_as" "$root/bin/run_as"
# Shared libraries where the binaries look for them (libudev has no static build on Debian).
for binary in "$root/bin/busybox" "$root/bin/verdanthos-update-cli" "$root/bin/uhid_module" "$root/bin/run_as"; do
    for lib in $(ldd "$binary" 2>/dev/null | awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^\//) print $i }'); do
        [ -e "$root$lib" ] && continue
        mkdir -p "$root$(dirname "$lib")"
        cp -L "$lib" "$root$lib"
    done
done
cp "$kdir"/{hid,uhid,hid-generic}.ko "$root/lib/modules/"
cp "$repo/examples/Verdanthos_sample.led" "$here/crc_error_once.json" "$root/data/"
# The image the module's flash must equal, decoded independently of the tool: the sample is
# plain pairs of hex digits.
perl -0777 -ne 's/[^0-9A-Fa-f]//g; print pack("H*", $_)' "$repo/examples/Verdanthos_sample.led" \
    >"$root/data/Verdanthos_sample.bin"
# A large image for two updaters to overlap on: 64 KiB in records of 1,024 bytes, written
# here by the record rule (big-endian length, data, little-endian checksum that sums the
# data to 0), not by the tool.
perl -e 'my ($state, $image) = (1, "");
    while (length($image) < 65536) {
        my @data = map { $state = ($state * 1664525 + 1013904223) % 4294967296; $state >> 24 } 1 .. 1020;
        my $sum = 0; $sum += $_ for @data;
        $image .= pack("n", 1022) . pack("C*", @data) . pack("v", (65536 - $sum % 65536) % 65536);
    }
    print $image' >"$root/data/Verdanthos_large.bin"
perl -0777 -ne 'print join("", map { uc(unpack("H*", $_)) . "\r\n" } unpack("(a32)*", $_))' \
    "$root/data/Verdanthos_large.bin" >"$root/data/Verdanthos_large.led"
cp "$here/guest-init.sh" "$root/init"
chmod 755 "$root/init"
chmod -R a+rX "$root/data"
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$work/initramfs.cpio"
echo "initramfs: $(du -k "$work/initramfs.cpio" | cut -f1) KiB, made in $(since "$t_initramfs") s"

# --- boot and run ---------------------------------------------------------------------------
t_boot=$(now)
console=$work/console.log
rm -f "$console"
# Software emulation only: /dev/kvm on nested hosts can hang instead of failing. One vCPU:
# a second one makes every round trip several times slower.
status=0
timeout --kill-after=10 "$boot_timeout" "$qemu" -accel tcg -smp 1 -m 384M \
    -nodefaults -no-user-config -no-reboot -display none -serial "file:$console" \
    -kernel "$kernel" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 panic=-1 quiet loglevel=3 rdinit=/init${VM_VERBOSE:+ vmtest.verbose}" || status=$?
echo "guest: ran for $(since "$t_boot") s"
# QEMU's own status says nothing about the scenarios; only a timeout is worth a word.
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
echo "vm scenarios: $passed passed, $failed failed"
[ "$failed" = 0 ]
