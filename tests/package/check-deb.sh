#!/usr/bin/env bash
# Checks the Debian package: its computed dependencies, installing it into a scratch root
# and running the command line from there (its version, a simulated update with the sample
# file it ships), a dry-run install on this system, its maintainer scripts where udev does
# not run, and lintian (errors fail; warnings and the rest are listed).
# Usage: tests/package/check-deb.sh PACKAGE.deb
set -euo pipefail

deb=$(realpath "$1")
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
echo "package: $(dpkg-deb -f "$deb" Package) $version $(dpkg-deb -f "$deb" Architecture)"
echo "depends: $depends"
# Computed by dpkg-shlibdeps: versioned, and the libraries the programs really link.
has_versioned() { [[ ", $depends" == *", $1 (>= "* ]]; }
for lib in libc6 libstdc++6 libudev1; do
  has_versioned "$lib" || fail "Depends has no versioned $lib"
done
with_window=0
contents=$(dpkg-deb -c "$deb")
grep -q '/usr/bin/verdanthos-update$' <<<"$contents" && with_window=1
if [ "$with_window" = 1 ]; then
  has_versioned libwxgtk3.2-1 || fail "the window is packaged but Depends has no wxWidgets"
fi

# Unpacked into a scratch root, the programs run from there.
dpkg -x "$deb" "$scratch/root"
cli=$scratch/root/usr/bin/verdanthos-update-cli
[ "$("$cli" --version)" = "verdanthos-update ${version%%-*}" ] || fail "--version says $("$cli" --version)"
sample=$scratch/root/usr/share/doc/verdanthos-update/examples/Verdanthos_sample.led
"$cli" --simulate "$sample" >"$scratch/log" </dev/null || fail "the simulated update failed ($?): $(tail -3 "$scratch/log")"
tail -1 "$scratch/log" | grep -q '^The Target updates successfully! ([0-2][0-9]:[0-5][0-9]:[0-9][0-9])$' ||
  fail "the simulated update did not end in success: $(tail -1 "$scratch/log")"
echo "simulated update from the package: $(wc -l <"$scratch/log") log lines, last: $(tail -1 "$scratch/log")"
[ -f "$scratch/root/usr/lib/udev/rules.d/70-verdanthos-update.rules" ] || fail "no udev rule in the package"

# Would dpkg install it here, its dependencies satisfied? (Needs root, as dpkg does.)
if [ "$(id -u)" = 0 ]; then
  dpkg --dry-run -i "$deb" >"$scratch/dry-run" 2>&1 || fail "dpkg --dry-run -i: $(cat "$scratch/dry-run")"
  echo "dpkg --dry-run -i: accepted"
else
  echo "dpkg --dry-run -i: skipped (not root)"
fi

# The maintainer scripts succeed where no udev daemon runs (a chroot, this container).
dpkg-deb -e "$deb" "$scratch/control"
for script in postinst postrm; do
  [ -x "$scratch/control/$script" ] || fail "$script is missing or not executable"
  sh -n "$scratch/control/$script"
done
if [ ! -S /run/udev/control ]; then
  "$scratch/control/postinst" configure || fail "postinst fails without udev"
  "$scratch/control/postrm" remove || fail "postrm fails without udev"
  echo "maintainer scripts: succeed without udev"
fi

if command -v lintian >/dev/null; then
  lintian --display-info --pedantic --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1 || true
  echo "lintian:"
  sed 's/^/  /' "$scratch/lintian"
  ! grep -q '^E: ' "$scratch/lintian" || fail "lintian reports errors"
  echo "lintian: $(grep -c '^W: ' "$scratch/lintian" || true) warnings, no errors"
else
  fail "lintian is not installed (scripts/install-deps.sh package)"
fi
echo "check-deb: passed"
