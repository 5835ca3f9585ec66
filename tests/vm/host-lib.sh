# Sourced by both VM runners (run-vm-tests.sh, run-wine-vm-tests.sh): what the host must
# have, the kernel, the busybox initramfs, the boot and the one reading of the console.

skip() { echo "SKIPPED: $*"; exit 77; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# Every module either guest loads, in an order that loads: one kernel download serves both.
VM_MODULES=(virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci 9pnet
            9pnet_virtio netfs fscache 9p overlay hid uhid hid-generic configfs usb-common
            usbcore udc-core libcomposite usb_f_hid dummy_hcd usbhid)

require_host_tools() {
    qemu=$(command -v qemu-system-x86_64 || true)
    [ -n "$qemu" ] || skip "qemu-system-x86_64 is not installed (scripts/install-deps.sh vm)"
    busybox=$(command -v busybox || true)
    [ -n "$busybox" ] || skip "busybox is not installed (scripts/install-deps.sh vm)"
    local tool
    for tool in cpio dpkg-deb apt-get apt-cache perl; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh vm)"
    done
}

# fetch_kernel CACHE: sets kdir (the modules) and kernel (the image to boot).
fetch_kernel() {
    local t status=0
    t=$(now)
    kdir=$("$here/fetch-kernel.sh" "$1" "${VM_MODULES[@]}") || status=$?
    [ "$status" = 77 ] && skip "no Debian kernel package could be had and none is cached in $1"
    [ "$status" = 0 ] || exit 1
    kernel=$kdir/vmlinux
    [ -e "$kernel" ] || kernel=$kdir/vmlinuz
    echo "kernel: ${kdir##*/} ($(basename "$kernel")), ready in $(since "$t") s"
}

# busybox_root DIR: a fresh initramfs tree with busybox and every module.
busybox_root() {
    local applet
    rm -rf "$1"
    mkdir -p "$1"/{bin,dev,proc,sys,tmp,lib/modules}
    cp "$busybox" "$1/bin/busybox"
    for applet in $("$busybox" --list); do
        [ "$applet" = busybox ] || ln -s busybox "$1/bin/$applet"
    done
    for applet in "${VM_MODULES[@]}"; do cp "$kdir/$applet.ko" "$1/lib/modules/"; done
}

# pack_root DIR OUT: the tree as a newc cpio archive.
pack_root() {
    (cd "$1" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$2"
}

# boot SECONDS CONSOLE QEMU-ARGS...: software emulation only (/dev/kvm on nested hosts can
# hang instead of failing), one vCPU (a second makes every round trip several times slower).
boot() {
    local limit=$1 console=$2 t status=0
    shift 2
    t=$(now)
    rm -f "$console"
    timeout --kill-after=10 "$limit" "$qemu" -accel tcg -smp 1 -nodefaults -no-user-config \
        -no-reboot -display none -serial "file:$console" "$@" || status=$?
    echo "guest: ran for $(since "$t") s"
    # QEMU's own status says nothing about the scenarios; only a timeout is worth a word.
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
        echo "guest: killed after $limit s"
    fi
}

# read_results CONSOLE LABEL: prints the guest's lines and a count; true when the guest
# planned scenarios, finished, and every planned one passed.
read_results() {
    local console=$1 label=$2 lines name result passed=0 failed=0
    lines=$(tr -d '\r' <"$console" 2>/dev/null | grep -a '^VM-' || true)
    grep '^VM-LOG ' <<<"$lines" || true
    grep -E '^VM-(SETUP|SCENARIO|FIGURE)' <<<"$lines" || true
    local planned
    planned=$(grep -m 1 '^VM-PLAN' <<<"$lines" | cut -d' ' -f2- || true)
    [ -n "$planned" ] || { echo "the guest planned no scenario (see $console)"; failed=1; }
    for name in $planned; do
        result=$(grep -E "^VM-SCENARIO $name (PASS|FAIL)( |$)" <<<"$lines" | head -n 1 | awk '{ print $3 }')
        if [ "$result" = PASS ]; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
            [ -n "$result" ] || echo "VM-SCENARIO $name FAIL no result on the console (see $console)"
        fi
    done
    if ! grep -q '^VM-DONE' <<<"$lines"; then
        failed=$((failed + 1))
        echo "the guest never finished its scenarios; last console lines:"
        tail -n 20 "$console" | tr -d '\r' | sed 's/^/  | /'
    fi
    echo "$label: $passed passed, $failed failed"
    [ "$failed" = 0 ]
}
