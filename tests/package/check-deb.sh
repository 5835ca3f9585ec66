#!/usr/bin/env bash
# Checks the Debian packages: verdanthos-update-cli (the command line alone) and, when the
# window is built, verdanthos-update (the window, which needs the first). Their computed
# dependencies (no toolkit for the command line), that no file is in both, a real install
# with dpkg into a scratch root (its database knows the packages installed on this system,
# so dependencies are judged as here): the window alone is refused, both are installed, run
# from there (versions, a simulated update of the sample the command line ships), the
# command line cannot be purged from under the window, both are purged and nothing is left;
# a dry-run install on this system, the maintainer scripts where udev does not run, and
# lintian (errors and warnings fail; the rest is listed).
# Usage: tests/package/check-deb.sh CLI.deb [WINDOW.deb]
set -euo pipefail

cli_deb=$(realpath "$1")
window_deb=${2:+$(realpath "$2")}
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

[ "$(dpkg-deb -f "$cli_deb" Package)" = verdanthos-update-cli ] || fail "$cli_deb is not verdanthos-update-cli"
version=$(dpkg-deb -f "$cli_deb" Version)
debs=("$cli_deb")
for deb in "$cli_deb" $window_deb; do
  echo "package: $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version) $(dpkg-deb -f "$deb" Architecture)"
  echo "  depends: $(dpkg-deb -f "$deb" Depends)"
done
# Computed by dpkg-shlibdeps: versioned, and the libraries the programs really link.
has_versioned() { [[ ", $2" == *", $1 (>= "* ]]; }
depends=$(dpkg-deb -f "$cli_deb" Depends)
for lib in libc6 libstdc++6 libudev1; do
  has_versioned "$lib" "$depends" || fail "verdanthos-update-cli: Depends has no versioned $lib"
done
! grep -qE 'libwx|libgtk' <<<"$depends" || fail "verdanthos-update-cli depends on a toolkit: $depends"
cli_files=$(dpkg-deb -c "$cli_deb" | awk '{ print $6 }' | grep -v '/$')
for file in ./usr/bin/verdanthos-update-cli ./usr/lib/udev/rules.d/70-verdanthos-update.rules \
  ./usr/share/man/man1/verdanthos-update-cli.1.gz ./usr/share/bash-completion/completions/verdanthos-update-cli \
  ./usr/share/doc/verdanthos-update-cli/copyright ./usr/share/doc/verdanthos-update-cli/examples/Verdanthos_sample.led; do
  grep -qx -- "$file" <<<"$cli_files" || fail "verdanthos-update-cli has no $file"
done
! grep -q '^./usr/bin/verdanthos-update$' <<<"$cli_files" || fail "verdanthos-update-cli holds the window"
# The claim directory, made at boot where it is missing, sticky and writable by all.
dpkg-deb --fsys-tarfile "$cli_deb" | tar -xO ./usr/lib/tmpfiles.d/verdanthos-update.conf 2>/dev/null |
  grep -Eq '^d /[^ ]+ :1777 :root :root -$' || fail "verdanthos-update-cli has no tmpfiles.d entry for the claim directory"

if [ -n "$window_deb" ]; then
  debs+=("$window_deb")
  [ "$(dpkg-deb -f "$window_deb" Package)" = verdanthos-update ] || fail "$window_deb is not verdanthos-update"
  [ "$(dpkg-deb -f "$window_deb" Version)" = "$version" ] || fail "the two packages have other versions"
  depends=$(dpkg-deb -f "$window_deb" Depends)
  [[ ", $depends," == *", verdanthos-update-cli (= $version),"* ]] ||
    fail "verdanthos-update does not depend on verdanthos-update-cli (= $version): $depends"
  has_versioned libwxgtk3.2-1 "$depends" || fail "the window is packaged but Depends has no wxWidgets"
  window_files=$(dpkg-deb -c "$window_deb" | awk '{ print $6 }' | grep -v '/$')
  for file in ./usr/bin/verdanthos-update ./usr/share/applications/verdanthos-update.desktop \
    ./usr/share/metainfo/org.verdanthos.update.metainfo.xml ./usr/share/doc/verdanthos-update/copyright; do
    grep -qx -- "$file" <<<"$window_files" || fail "verdanthos-update has no $file"
  done
  both=$(comm -12 <(LC_ALL=C sort <<<"$cli_files") <(LC_ALL=C sort <<<"$window_files"))
  [ -z "$both" ] || fail "files in both packages: $both"
fi

# A scratch root with a database of its own that lists this system's packages (dependencies
# are judged against them; their files are not there, and none is needed).
root=$scratch/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/available"
cp /var/lib/dpkg/status "$admin/status"
(cd "$admin/info" && dpkg-query -W -f '${binary:Package}\n' | xargs -r -I{} touch {}.list)
# The maintainer scripts run on this system, told where the root is (DPKG_ROOT).
in_root() { dpkg --root="$root" --force-not-root --force-script-chrootless --log=/dev/null "$@"; }

if [ -n "$window_deb" ]; then
  ! in_root -i "$window_deb" >"$scratch/alone" 2>&1 || fail "the window installs without the command line"
  grep -q 'depends on verdanthos-update-cli' "$scratch/alone" || fail "the window alone is refused for another reason: $(cat "$scratch/alone")"
  in_root --purge verdanthos-update >/dev/null 2>&1 || true
fi
in_root -i "${debs[@]}" >"$scratch/install" 2>&1 || fail "dpkg -i into the scratch root: $(cat "$scratch/install")"
echo "installed into a scratch root: $(in_root -l 'verdanthos-update*' | grep -c '^ii') packages"

cli=$root/usr/bin/verdanthos-update-cli
[ "$("$cli" --version)" = "verdanthos-update ${version%%-*}" ] || fail "--version says $("$cli" --version)"
sample=$root/usr/share/doc/verdanthos-update-cli/examples/Verdanthos_sample.led
"$cli" --simulate "$sample" >"$scratch/log" </dev/null || fail "the simulated update failed ($?): $(tail -3 "$scratch/log")"
tail -1 "$scratch/log" | grep -q '^The Target updates successfully! ([0-2][0-9]:[0-5][0-9]:[0-9][0-9])$' ||
  fail "the simulated update did not end in success: $(tail -1 "$scratch/log")"
echo "simulated update from the package: $(wc -l <"$scratch/log") log lines, last: $(tail -1 "$scratch/log")"
# Asked for a file with none given, the installed program names the sample it ships.
! "$cli" --simulate >/dev/null 2>"$scratch/bare" </dev/null || fail "--simulate without a file succeeded"
grep -qF -- "--simulate $sample" "$scratch/bare" || fail "a bare --simulate does not name the installed sample: $(cat "$scratch/bare")"
if [ -n "$window_deb" ]; then
  window=$root/usr/bin/verdanthos-update
  [ "$("$window" --version)" = "verdanthos-update ${version%%-*}" ] || fail "the window's --version says $("$window" --version)"
  echo "the window starts from the package: $("$window" --version)"
  ! in_root --purge verdanthos-update-cli >"$scratch/under" 2>&1 || fail "the command line was purged from under the window"
  in_root --purge verdanthos-update >/dev/null || fail "dpkg --purge verdanthos-update"
fi
in_root --purge verdanthos-update-cli >/dev/null || fail "dpkg --purge verdanthos-update-cli"
left=$(cd "$root" && find . -not -type d -not -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "purged, the packages leave files behind: $left"
! in_root -l 'verdanthos-update*' 2>/dev/null | grep -q '^[a-z]i' || fail "purged, dpkg still lists a package"
echo "purged from the scratch root: nothing left"

# Would dpkg install them here, their dependencies satisfied? (Needs root, as dpkg does.)
if [ "$(id -u)" = 0 ]; then
  dpkg --dry-run -i "${debs[@]}" >"$scratch/dry-run" 2>&1 || fail "dpkg --dry-run -i: $(cat "$scratch/dry-run")"
  echo "dpkg --dry-run -i: accepted"
else
  echo "dpkg --dry-run -i: skipped (not root)"
fi

# The maintainer scripts succeed where no udev daemon runs (a chroot, this container).
dpkg-deb -e "$cli_deb" "$scratch/control"
for script in postinst postrm; do
  [ -x "$scratch/control/$script" ] || fail "$script is missing or not executable"
  sh -n "$scratch/control/$script"
done
if [ ! -S /run/udev/control ]; then
  "$scratch/control/postinst" configure || fail "postinst fails without udev"
  "$scratch/control/postrm" remove || fail "postrm fails without udev"
  echo "maintainer scripts: succeed without udev"
fi

command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh package)"
for deb in "${debs[@]}"; do
  lintian --display-info --pedantic --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1 || true
  echo "lintian $(basename "$deb"):"
  sed 's/^/  /' "$scratch/lintian"
  ! grep -qE '^(E|W): ' "$scratch/lintian" || fail "lintian reports errors or warnings for $(basename "$deb")"
  echo "lintian: no errors, no warnings"
done
echo "check-deb: passed"
