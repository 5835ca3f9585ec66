#!/bin/sh
# Runs in the wine test guest, chrooted into the host's root (see wine-guest-boot.sh):
# starts udev (wine's HID bus finds hidraw nodes through it) and one wine server, then runs
# the Windows command-line tool under wine64 against the uhid module emulator, printing one
# result line per scenario on the console ("VM-SCENARIO <name> PASS|FAIL <detail>").
# Usage: wine-guest-init.sh ENV_FILE (CLI_EXE, EMULATOR, LED, WINEPREFIX, VERBOSE)
. "$1"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINE=/usr/lib/wine/wine64
IMAGE=/tmp/image.bin
OTHER_VID=1209
OTHER_PID=0001

uptime_now() { read -r up _ </proc/uptime; echo "$up"; }

# wait_for TENTHS COMMAND...: true once COMMAND succeeds, false after TENTHS tenths of a second.
wait_for() {
    n=$1
    shift
    while ! "$@" 2>/dev/null; do
        [ "$n" -gt 0 ] || return 1
        n=$((n - 1))
        sleep 0.1
    done
}

no_hidraw() { [ -z "$(ls /sys/class/hidraw 2>/dev/null)" ]; }

# The update file as Windows names it (wine's Z: drive is the root).
LED_WIN="Z:$(printf '%s' "$LED" | tr / '\\')"
# The image the module's flash must equal, decoded independently of the tool.
perl -0777 -ne 's/[^0-9A-Fa-f]//g; print pack("H*", $_)' "$LED" >"$IMAGE" ||
    { echo "VM-SETUP FAIL cannot decode $LED"; exit 0; }

t0=$(uptime_now)
/lib/systemd/systemd-udevd --daemon >/dev/null 2>&1 ||
    { echo "VM-SETUP FAIL systemd-udevd would not start (host package udev)"; exit 0; }
udevadm trigger --action=add >/dev/null 2>&1
udevadm settle --timeout=30 >/dev/null 2>&1
wineserver -p >/dev/null 2>&1
if ! timeout 300 "$WINE" wineboot >/tmp/wineboot.log 2>&1; then
    echo "VM-SETUP FAIL wineboot did not finish within 300 s"
    sed 's/^/VM-LOG setup wineboot: /' /tmp/wineboot.log
    exit 0
fi
echo "VM-SETUP OK kernel $(uname -r), $(wine64 --version 2>/dev/null || "$WINE" --version), up $t0 s, wine ready at $(uptime_now) s"

# --- one scenario's plumbing (as in guest-init.sh) ------------------------------------------

begin() {
    NAME=$1
    FAILS=""
    START=$(uptime_now)
    wait_for 50 no_hidraw || FAILS="$FAILS; a hidraw node was left over before the start"
}

check() {
    d=$1
    shift
    "$@" >/dev/null 2>&1 || FAILS="$FAILS; $d"
}

start_emulator() {
    rm -f "/tmp/$NAME".*
    "$EMULATOR" --ready-file "/tmp/$NAME.ready" --state-file "/tmp/$NAME.state" \
        --flash-out "/tmp/$NAME.flash" "$@" 2>"/tmp/$NAME.emu" &
    EMU_PID=$!
    if ! wait_for 100 test -e "/tmp/$NAME.ready"; then
        FAILS="$FAILS; the emulator made no hidraw node within 10 s"
        return 1
    fi
    # udev must have seen the node before wine's HID bus can.
    udevadm settle --timeout=10 >/dev/null 2>&1
}

stop_emulator() {
    kill -TERM "$EMU_PID" 2>/dev/null
    wait_for 100 test -e "/tmp/$NAME.state" || FAILS="$FAILS; the emulator wrote no state within 10 s of SIGTERM"
    if ! wait_for 50 sh -c "! kill -0 $EMU_PID"; then
        kill -KILL "$EMU_PID" 2>/dev/null
        FAILS="$FAILS; the emulator did not exit"
    fi
    wait "$EMU_PID"
    EMU_STATUS=$?
    [ "$EMU_STATUS" = 0 ] || FAILS="$FAILS; emulator exit status $EMU_STATUS"
    FRAMING=$(state framing_errors)
    [ "$FRAMING" = 0 ] || FAILS="$FAILS; $FRAMING misframed output reports (see the emulator log)"
}

state() { sed -n "s/^$1=//p" "/tmp/$NAME.state" 2>/dev/null; }

# run_cli LABEL SECONDS ARGS...: the Windows tool under wine64, bounded; its log lines go to
# /tmp/$NAME.LABEL.out, the exit status to CODE.
run_cli() {
    label=$1
    secs=$2
    shift 2
    timeout "$secs" "$WINE" "$CLI_EXE" "$@" >"/tmp/$NAME.$label.out" 2>"/tmp/$NAME.$label.err"
    CODE=$?
    if [ "$CODE" -ge 124 ]; then
        FAILS="$FAILS; $label: no end within $secs s (status $CODE)"
    fi
}

has() { grep -qF -- "$2" "/tmp/$NAME.$1.out"; }
has_not() { ! grep -qF -- "$2" "/tmp/$NAME.$1.out"; }
flash_is_image() { cmp "/tmp/$NAME.flash" "$IMAGE"; }

end() {
    detail="$1 ($(awk -v a="$START" -v b="$(uptime_now)" 'BEGIN { printf "%.1f", b - a }') s)"
    if [ -z "$FAILS" ]; then
        echo "VM-SCENARIO $NAME PASS $detail"
        [ -n "$VERBOSE" ] || return 0
    else
        echo "VM-SCENARIO $NAME FAIL ${FAILS#; } -- $detail"
    fi
    for f in /tmp/"$NAME".*; do
        case "$f" in *.flash | *.tmp | *.state) continue ;; esac
        [ -e "$f" ] && sed "s|^|VM-LOG $NAME ${f##*/}: |" "$f" | tr -d '\r'
    done
}

# --- the scenarios -------------------------------------------------------------------------

# A whole update: the module restarts into its loader, leaves the bus and comes back as a new
# interface; the tool follows it by itself and the flash ends equal to the image.
scenario_update_through_restart() {
    begin wine_update_through_restart
    if start_emulator; then
        run_cli update 90 --restart-timeout 10 "$LED_WIN"
        stop_emulator
        check "exit status $CODE, not 0" [ "$CODE" = 0 ]
        check "no restart line" has update "Wait for the Update Device to restart..."
        check "no success line" has update "The Target updates successfully!"
        check "flash differs from the image" flash_is_image
        check "$(state creates) creates, not 2" [ "$(state creates)" = 2 ]
    fi
    end "exit $CODE, records $(state records_written)"
}

# The module is unplugged half-way through the download: the removal notice (or the read
# that fails with it) must end the run at once, not the 20 silent retries.
scenario_unplug_mid_download() {
    begin wine_unplug_mid_download
    elapsed='?'
    if start_emulator --unplug-after-frames 10; then
        run_cli update 90 --restart-timeout 10 "$LED_WIN"
        ended=$(uptime_now)
        stop_emulator
        unplugged=$(state unplugged_at)
        check "exit status $CODE, not 5" [ "$CODE" = 5 ]
        check "no 'doesn't respond' line" has update "Error: The update device doesn't respond!"
        check "a success line after the unplug" has_not update "updates successfully"
        if [ -n "$unplugged" ]; then
            elapsed=$(awk -v a="$unplugged" -v b="$ended" 'BEGIN { printf "%.2f", b - a }')
            check "took ${elapsed} s after the unplug to end, not under 2 s" \
                awk -v e="$elapsed" 'BEGIN { exit !(e < 2.0) }'
        else
            FAILS="$FAILS; the download never reached the unplug"
        fi
    fi
    end "ended ${elapsed} s after the unplug, exit $CODE"
}

# Another HID device beside the module: listed only when asked for by its identifiers, and
# sent nothing during an update.
scenario_other_device_ignored() {
    begin wine_other_device_ignored
    if start_emulator --other "$OTHER_VID:$OTHER_PID"; then
        run_cli list 60 --list
        check "--list exit status $CODE, not 0" [ "$CODE" = 0 ]
        lines=$(grep -c . "/tmp/$NAME.list.out")
        check "--list shows $lines lines, not 1" [ "$lines" = 1 ]
        check "--list does not show the module" grep -qi "vid_f0e1&pid_5a01" "/tmp/$NAME.list.out"
        run_cli other 60 --list --vid "$OTHER_VID" --pid "$OTHER_PID"
        check "--list --vid $OTHER_VID --pid $OTHER_PID does not show the other device" \
            grep -qi "vid_${OTHER_VID}&pid_${OTHER_PID}" "/tmp/$NAME.other.out"
        run_cli update 90 --restart-timeout 10 "$LED_WIN"
        stop_emulator
        check "exit status $CODE, not 0" [ "$CODE" = 0 ]
        check "no success line" has update "The Target updates successfully!"
        check "flash differs from the image" flash_is_image
        # The one report it has had is the version query of the --list that named it.
        check "$(state other_output_reports) output reports went to the other device" \
            [ "$(state other_output_reports)" = 1 ]
    fi
    end "exit $CODE, other device's reports $(state other_output_reports)"
}

scenario_update_through_restart
scenario_unplug_mid_download
scenario_other_device_ignored
wineserver -k >/dev/null 2>&1
