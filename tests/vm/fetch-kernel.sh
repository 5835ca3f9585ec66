#!/usr/bin/env bash
# Gets Debian 12's kernel and the named modules out of its package (apt-get download, no
# install), once: later calls find them in CACHE. Prints the directory that holds
# `vmlinux` (or `vmlinuz` where the ELF could not be had) and MODULE.ko for each module.
#
# Usage: fetch-kernel.sh CACHE MODULE...
# Exit: 0 found or fetched, 77 no kernel package to be had and none cached.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 CACHE MODULE..." >&2; exit 2; }
cache=$1
shift
modules=("$@")
mkdir -p "$cache"

has_all() {
    [ -e "$1/done" ] || return 1
    for m in "${modules[@]}"; do [ -e "$1/$m.ko" ] || return 1; done
}
newest_cached() {
    local d
    for d in $({ ls -1d "$cache"/*/ 2>/dev/null || true; } | sort -Vr); do
        d=${d%/}
        if has_all "$d"; then echo "$d"; return; fi
    done
}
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
    if ! has_all "$kdir"; then
        echo "fetching $package $version" >&2
        tmp=$(mktemp -d "$cache/.fetch.XXXXXX")
        trap 'rm -rf "$tmp"' EXIT
        if (cd "$tmp" && timeout 120 apt-get download -q "$package=$version" >/dev/null 2>"$tmp/apt.err"); then
            mkdir "$tmp/root" "$tmp/k"
            patterns=('./boot/vmlinuz-*')
            for m in "${modules[@]}"; do patterns+=("*/kernel/*/$m.ko*"); done
            dpkg-deb --fsys-tarfile "$tmp"/*.deb | tar -x -C "$tmp/root" --wildcards "${patterns[@]}"
            cp "$tmp"/root/boot/vmlinuz-* "$tmp/k/vmlinuz"
            for m in "${modules[@]}"; do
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
            echo "apt-get download $package=$version failed: $(tail -n 3 "$tmp/apt.err")" >&2
            kdir=
        fi
        rm -rf "$tmp"
        trap - EXIT
    fi
fi
if [ -z "$kdir" ] || ! has_all "$kdir"; then
    kdir=$(newest_cached)
    [ -n "$kdir" ] || exit 77
    echo "using the cached kernel ${kdir##*/}" >&2
fi
echo "$kdir"
