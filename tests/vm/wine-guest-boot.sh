#!/bin/sh
# /init of the wine test guest (busybox sh). Rather than pack wine into the initramfs, it
# mounts the host's root read-only over 9p, lays a tmpfs over it (wine writes its prefix,
# udev its database) and runs wine-guest-init.sh from there in a chroot: every host
# program and the build tree are then at their host paths. Powers off when that ends.
export PATH=/bin

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# Kernel chatter on the console could split a result line.
echo 1 >/proc/sys/kernel/printk

finish() {
    echo "VM-DONE"
    sync
    poweroff -f
}

setup_fail() {
    echo "VM-SETUP FAIL $*"
    finish
}

# Order matters: each needs the ones before it.
for m in virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci 9pnet \
    9pnet_virtio netfs fscache 9p overlay hid uhid hid-generic; do
    insmod "/lib/modules/$m.ko" || setup_fail "insmod $m.ko failed"
done
# The USB gadget side: without it the usb scenarios fail, the uhid ones still run.
for m in configfs usb-common usbcore udc-core libcomposite usb_f_hid usbhid; do
    insmod "/lib/modules/$m.ko" || echo "VM-SETUP FAIL insmod $m.ko failed"
done
insmod /lib/modules/dummy_hcd.ko num=2 || echo "VM-SETUP FAIL insmod dummy_hcd.ko failed"

mkdir -p /host /rw /root
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 hostroot /host ||
    setup_fail "cannot mount the host's root over 9p"
mount -t tmpfs -o size=1536m tmpfs /rw || setup_fail "no tmpfs"
mkdir -p /rw/upper /rw/work
mount -t overlay overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work /root ||
    setup_fail "cannot lay the overlay over the host's root"
mount -t proc proc /root/proc
mount -t sysfs sysfs /root/sys
mount -t devtmpfs devtmpfs /root/dev
mkdir -p /root/dev/pts /root/dev/shm
mount -t devpts devpts /root/dev/pts
mount -t tmpfs tmpfs /root/dev/shm
mount -t tmpfs tmpfs /root/run
# No tmpfs over /tmp: a checkout under the host's /tmp must stay visible; the overlay keeps
# the guest's writes there its own.
cp /vmtest.env /root/run/vmtest.env

. /vmtest.env
chroot /root /bin/sh "$VMTEST_GUEST_INIT" /run/vmtest.env
finish
