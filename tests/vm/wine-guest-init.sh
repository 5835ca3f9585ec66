#!/bin/sh
# Runs in the wine test guest, chrooted into the host's root (see wine-guest-boot.sh):
# starts udev (wine's HID bus finds hidraw nodes through it) and one wine server, then runs
# the Windows command-line tool under wine64 against the module emulator on both
# transports (uhid, and a USB gadget on dummy_hcd), printing guest-lib.sh's result lines.
#
# Scenario                     what it checks (each on uhid and on usb)
# wine_update_through_restart  a whole update, resumed by itself after the restart
# wine_unplug_mid_download     exit 5 within 2 s of the unplug, no success line
# wine_other_device_ignored    another HID device listed only on request, sent nothing
#
# Usage: wine-guest-init.sh ENV_FILE (VMTEST_DIR, CLI_EXE, EMULATOR, LED, WINEPREFIX, VERBOSE)
. "$1"
. "$VMTEST_DIR/guest-lib.sh"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINE=/usr/lib/wine/wine64
IMAGE=/tmp/image.bin
OTHER_VID=1209
OTHER_PID=0001
TRANSPORTS="uhid usb"
SCENARIOS="update_through_restart unplug_mid_download other_device_ignored"
plan $(for s in $SCENARIOS; do printf 'wine_%s ' "$s"; done)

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
usb=ok
usb_setup || usb="no configfs or no dummy_udc.0"
echo "VM-SETUP OK kernel $(uname -r), $(wine64 --version 2>/dev/null || "$WINE" --version), up $t0 s, wine ready at $(uptime_now) s, usb gadget: $usb"

# start_module ARGS...: the module, and udev done with its node before wine's HID bus looks.
start_module() {
    start_emulator "$@" || return 1
    udevadm settle --timeout=10 >/dev/null 2>&1
}

# wine_cli LABEL SECONDS ARGS...: the Windows tool under wine64, bounded.
wine_cli() {
    label=$1
    secs=$2
    shift 2
    run_cli "$label" "$secs" "$WINE" "$CLI_EXE" "$@"
}

# --- the scenarios -------------------------------------------------------------------------

# A whole update: the module restarts into its loader, leaves the bus and comes back as a new
# interface; the tool follows it by itself and the flash ends equal to the image.
scenario_update_through_restart() {
    begin wine_update_through_restart
    if start_module; then
        wine_cli update 90 --restart-timeout 10 "$LED_WIN"
        stop_emulator
        check "exit status $CODE, not 0" [ "$CODE" = 0 ]
        check "no restart line" has update "Wait for the Update Device to restart..."
        check "no success line" has update "The Target updates successfully!"
        check "flash differs from the image" flash_is "$IMAGE"
        check "$(state creates) creates, not 2" [ "$(state creates)" = 2 ]
    fi
    end "exit $CODE, records $(state records_written)"
}

# The module is unplugged half-way through the download: the removal notice (or the read
# that fails with it) must end the run at once, not the 20 silent retries.
scenario_unplug_mid_download() {
    begin wine_unplug_mid_download
    elapsed='?'
    if start_module --unplug-after-frames 10; then
        wine_cli update 90 --restart-timeout 10 "$LED_WIN"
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
    if start_module --other "$OTHER_VID:$OTHER_PID"; then
        wine_cli list 60 --list
        check "--list exit status $CODE, not 0" [ "$CODE" = 0 ]
        lines=$(grep -c . "/tmp/$NAME.list.out")
        check "--list shows $lines lines, not 1" [ "$lines" = 1 ]
        check "--list does not show the module" grep -qi "vid_f0e1&pid_5a01" "/tmp/$NAME.list.out"
        wine_cli other 60 --list --vid "$OTHER_VID" --pid "$OTHER_PID"
        check "--list --vid $OTHER_VID --pid $OTHER_PID does not show the other device" \
            grep -qi "vid_${OTHER_VID}&pid_${OTHER_PID}" "/tmp/$NAME.other.out"
        wine_cli update 90 --restart-timeout 10 "$LED_WIN"
        stop_emulator
        check "exit status $CODE, not 0" [ "$CODE" = 0 ]
        check "no success line" has update "The Target updates successfully!"
        check "flash differs from the image" flash_is "$IMAGE"
        # The one report it has had is the version query of the --list that named it.
        check "$(state other_output_reports) output reports went to the other device" \
            [ "$(state other_output_reports)" = 1 ]
    fi
    end "exit $CODE, other device's reports $(state other_output_reports)"
}

run_scenarios
wineserver -k >/dev/null 2>&1
