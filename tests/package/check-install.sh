#!/usr/bin/env bash
# Checks what `cmake --install` lays out, and that the desktop files, man pages and the
# completion it installs are valid. Exits 77 (skipped) when a checker is not installed.
# Usage: check-install.sh layout BUILD_DIR STAGE WITH_WINDOW(0|1) VERSION
#        check-install.sh validate|man|completion STAGE WITH_WINDOW(0|1)
set -euo pipefail

need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps.sh package)"; exit 77; }
  done
}
fail() { echo "FAIL: $*" >&2; exit 1; }

# The files of the install, relative to the prefix, sorted.
expected_files() {
  local with_window=$1
  {
    echo bin/verdanthos-update-cli
    echo lib/tmpfiles.d/verdanthos-update.conf
    echo lib/udev/rules.d/70-verdanthos-update.rules
    echo share/bash-completion/completions/verdanthos-update-cli
    echo share/fish/vendor_completions.d/verdanthos-update-cli.fish
    echo share/doc/verdanthos-update-cli/changelog.gz
    echo share/doc/verdanthos-update-cli/copyright
    echo share/doc/verdanthos-update-cli/examples/70-verdanthos-update-group.rules
    echo share/doc/verdanthos-update-cli/examples/Verdanthos_sample.led
    echo share/man/man1/verdanthos-update-cli.1.gz
    echo share/zsh/vendor-completions/_verdanthos-update-cli
    if [ "$with_window" = 1 ]; then
      echo bin/verdanthos-update
      echo share/doc/verdanthos-update/changelog.gz
      echo share/doc/verdanthos-update/copyright
      echo share/mime/packages/verdanthos-update.xml
      echo share/bash-completion/completions/verdanthos-update
      echo share/fish/vendor_completions.d/verdanthos-update.fish
      echo share/applications/verdanthos-update.desktop
      echo share/metainfo/org.verdanthos.update.metainfo.xml
      echo share/man/man1/verdanthos-update.1.gz
      echo share/icons/hicolor/scalable/apps/verdanthos-update.svg
      for size in 16 32 48 64 128 256; do
        echo "share/icons/hicolor/${size}x${size}/apps/verdanthos-update.png"
      done
    fi
  } | LC_ALL=C sort
}

# Width and height of a PNG, from its IHDR chunk.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

layout() {
  local build=$1 stage=$2 with_window=$3 version=$4
  rm -rf "$stage"
  cmake --install "$build" --prefix "$stage" >/dev/null
  diff -u <(expected_files "$with_window") <(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) ||
    fail "the installed files differ from the expected layout (- expected, + installed)"
  for program in "$stage"/bin/*; do
    [ -x "$program" ] || fail "$program is not executable"
  done
  "$stage/bin/verdanthos-update-cli" --version | grep -qx "verdanthos-update $version" ||
    fail "the installed command line does not say version $version"
  local changelog
  for changelog in "$stage"/share/doc/*/changelog.gz; do
    gzip -t "$changelog"
    zcat "$changelog" | head -1 | grep -q "^verdanthos-update ($version)" ||
      fail "the newest entry of $changelog is not $version"
  done
  gzip -t "$stage"/share/man/man1/*.gz
  if [ "$with_window" = 1 ]; then
    local size
    for size in 16 32 48 64 128 256; do
      [ "$(png_size "$stage/share/icons/hicolor/${size}x${size}/apps/verdanthos-update.png")" = "${size}x${size}" ] ||
        fail "the ${size}x${size} icon has another size"
    done
    grep -q "<release version=\"$version\"" "$stage/share/metainfo/org.verdanthos.update.metainfo.xml" ||
      fail "the metainfo has no release $version"
  fi
  echo "layout: $(expected_files "$with_window" | wc -l) files as expected"
}

validate() {
  local stage=$1 with_window=$2 out
  # The file type, the desktop entry and the metainfo are the window's.
  if [ "$with_window" = 1 ]; then
    need update-mime-database desktop-file-validate appstreamcli
    # A package file that does not parse leaves no type behind.
    local data=$stage.data
    rm -rf "$data"
    mkdir -p "$data"
    cp -r "$stage/share/mime" "$data/mime"
    trap 'rm -rf "$data"' RETURN
    XDG_DATA_DIRS=$data update-mime-database "$data/mime"
    grep -qx 'application/x-verdanthos-update:\*\.led' "$data/mime/globs" && [ -f "$data/mime/application/x-verdanthos-update.xml" ] ||
      fail "the MIME database has no application/x-verdanthos-update for *.led"
    # desktop-file-validate exits 0 on errors it calls "will be fatal in the future".
    out=$(desktop-file-validate "$stage/share/applications/verdanthos-update.desktop" 2>&1) ||
      fail "desktop-file-validate: $out"
    echo "$out"
    ! grep -qE ': (error|warning):' <<<"$out" || fail "the desktop entry has errors or warnings"
    grep -qx 'MimeType=application/x-verdanthos-update;' "$stage/share/applications/verdanthos-update.desktop" ||
      fail "the desktop entry does not open the MIME type the package defines"
    appstreamcli validate --no-net --pedantic "$stage/share/metainfo/org.verdanthos.update.metainfo.xml"
  fi
  echo "validate: passed"
}

man_pages() {
  local stage=$1 with_window=$2 page out
  need man groff
  local pages=("$stage/share/man/man1/verdanthos-update-cli.1.gz")
  [ "$with_window" = 1 ] && pages+=("$stage/share/man/man1/verdanthos-update.1.gz")
  for page in "${pages[@]}"; do
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || fail "man cannot render $page"
    [ -z "$out" ] || fail "$page renders with warnings: $out"
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS; do
      grep -q "^$section" <<<"$out" || fail "$page has no $section section"
    done
  done
  # Made from --help: every option the command line has today is in its page.
  out=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "${pages[0]}" 2>/dev/null)
  for option in --simulate --scenario --modules --vid --pid --wait --restart-timeout --list \
    --device --all --check --json --verbose --quiet --record --record-overwrite --replay --version \
    --station --report --once-per-serial; do
    grep -q -- "$option" <<<"$out" || fail "the command line's page does not list $option"
  done
  # The exit codes come from --help too, once: every one it lists is explained under
  # "Exit status" in the page, and nowhere else.
  local codes status code
  # --help lists them one a line under "Exit status:", up to the first empty line.
  codes=$("$stage/bin/verdanthos-update-cli" --help |
    awk '/^Exit status:/ { on = 1; next } /^$/ { on = 0 } on && /^ +[0-9]+ / { print $1 }')
  [ -n "$codes" ] || fail "--help lists no exit codes"
  [ "$(grep -c 'Exit status\|EXIT STATUS' <<<"$out")" = 1 ] || fail "the page explains the exit codes more than once"
  status=$(awk '/^ *(Exit status:|EXIT STATUS)/ { on = 1; next } /^ *[A-Z][A-Za-z ]*:?$/ { on = 0 } on' <<<"$out")
  for code in $codes; do
    grep -qE "^ +$code +[a-z(-]" <<<"$status" || fail "the command line's page does not explain exit code $code"
  done
  # The exit codes are a section of their own, as man pages have them.
  grep -qx 'EXIT STATUS' <<<"$out" || fail "the command line's page has no EXIT STATUS section"
  # Every key a scenario file takes is described, under a section of its own.
  grep -qx 'SCENARIO FILES' <<<"$out" || fail "the command line's page has no SCENARIO FILES section"
  local scenario key
  scenario=$(awk '/^SCENARIO FILES$/ { on = 1; next } /^[A-Z][A-Z ]*$/ { on = 0 } on' <<<"$out")
  for key in present open_error serial loader_serial start_in_loader state_file silent_version_query \
    wrong_echo restart_delay_ms reply_delay_us frame_latency_us silent_data_frames \
    unplug_at_data_frame data_frame_delays_us duplicate_replies_us unasked_reports_us record_answers; do
    grep -qE "^ +([a-z_]+, )?$key( |,|$)" <<<"$scenario" || fail "the command line's page does not describe the scenario key $key"
  done
  # The examples stay one a paragraph, never run together.
  [ "$(grep -c '^ *verdanthos-update-cli .*Verdanthos_v2.led' <<<"$out")" -ge 3 ] ||
    fail "the examples of the command line's page run together"
  echo "man: ${#pages[@]} pages render without warnings"
}

completion() {
  local stage=$1 dir
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' RETURN
  mkdir "$dir/sub"
  touch "$dir/Verdanthos_v2.led" "$dir/OTHER.LED" "$dir/notes.txt" "$dir/faults.json" "$dir/run.jsonl"
  # shellcheck disable=SC2016
  local result
  result=$(cd "$dir" && bash --norc --noprofile -c '
    source "$1"
    complete -p verdanthos-update-cli >/dev/null
    ask() { COMP_WORDS=(verdanthos-update-cli "$@"); COMP_CWORD=$#; COMPREPLY=()
            _verdanthos_update_cli
            echo "$*|$(printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " ")"; }
    window() { COMP_WORDS=(verdanthos-update "$@"); COMP_CWORD=$#; COMPREPLY=()
            _verdanthos_update
            echo "window $*|$(printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " ")"; }
    ask --si
    ask --re
    ask ""
    ask --scenario ""
    ask --check ""
    ask --replay ""
    ask --record ""
    ask --station --report ""
    ask --vid ""
    ask --simulate --j
    ask --simulate --verb
    ask --q
    ask --check = ""
    ask --simulate --check = V
    ask --check=V
    ask --scenario = ""
    ask --simulate --modules ""
    ask --simulate --modules = 1
    ask --modules=
    window ""
    window --s
  ' _ "$stage/share/bash-completion/completions/verdanthos-update-cli")
  local expected='--si|--simulate
--re|--record --record-overwrite --replay --report --restart-timeout
|OTHER.LED Verdanthos_v2.led sub
--scenario |faults.json sub
--check |OTHER.LED Verdanthos_v2.led sub
--replay |run.jsonl sub
--record |run.jsonl sub
--station --report |run.jsonl sub
--vid |
--simulate --j|--json
--simulate --verb|--verbose
--q|--quiet
--check = |OTHER.LED Verdanthos_v2.led sub
--simulate --check = V|Verdanthos_v2.led
--check=V|--check=Verdanthos_v2.led
--scenario = |faults.json sub
--simulate --modules |1 2 3 4 5 6 7 8
--simulate --modules = 1|1
--modules=|--modules=1 --modules=2 --modules=3 --modules=4 --modules=5 --modules=6 --modules=7 --modules=8
window |OTHER.LED Verdanthos_v2.led sub
window --s|--scenario --simulate'
  diff -u <(echo "$expected") <(echo "$result") || fail "the completion offers other words (- expected, + offered)"
  # zsh and fish read their files when they are installed (not needed to build or test).
  if command -v zsh >/dev/null; then
    zsh -n "$stage/share/zsh/vendor-completions/_verdanthos-update-cli" || fail "the zsh completion does not parse"
  fi
  if command -v fish >/dev/null; then
    local f
    for f in "$stage"/share/fish/vendor_completions.d/*.fish; do
      fish --no-execute "$f" || fail "$f does not parse"
    done
  fi
  echo "completion: as expected"
}

case "${1:-}" in
  layout) shift; layout "$@" ;;
  validate) shift; validate "$@" ;;
  man) shift; man_pages "$@" ;;
  completion) shift; completion "$@" ;;
  *) echo "usage: $0 layout|validate|man|completion ..." >&2; exit 2 ;;
esac
