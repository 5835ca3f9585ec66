#!/usr/bin/env bash
# Fetches the kernel and every module both VM guests load into CACHE, once, so that the two
# guests can then boot side by side without downloading it twice.
# Usage: prepare-kernel.sh CACHE      Exit: 0 ready, 77 no kernel package to be had.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/host-lib.sh"
[ $# = 1 ] || { echo "usage: $0 CACHE" >&2; exit 2; }
require_host_tools
fetch_kernel "$1"
