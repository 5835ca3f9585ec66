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
# wine_station_plugged_twice   --station --report while the module is plugged in, updated,
#                              pulled out and plugged in again: two runs, two report lines
# wine_dialog_update           the native dialog, Update pressed from outside: its log pane
#                              byte for byte, resumed by itself on the loader's arrival
# wine_dialog_crc_error        the same with a CRC error answered once: resent, then done
# wine_dialog_unplug           unplugged mid-download: "doesn't respond", no success line
#
# The dialog runs on wine's null graphics driver (the prefix's), which needs no X server:
# its windows, messages and device notices are all there, only nothing is drawn.
#
# Usage: wine-guest-init.sh ENV_FILE (VMTEST_DIR, CLI_EXE, DIALOG_EXE, DRIVER_EXE, EMULATOR,
#        LED, WINEPREFIX, VERBOSE)
. "$1"
. "$VMTEST_DIR/guest-lib.sh"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINE=/usr/lib/wine/wine64
IMAGE=/tmp/image.bin
OTHER_VID=1209
OTHER_PID=0001
TRANSPORTS="uhid usb"
SCENARIOS="update_through_restart unplug_mid_download other_device_ignored station_plugged_twice
dialog_update dialog_crc_error dialog_unplug"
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

CR=$(printf '\r')

# wine_dialog LABEL SECONDS END_LINE...: the native dialog with the update file from its
# command line, driven from outside: Update pressed once, its log pane read until one of
# the END_LINEs is in it (into /tmp/$NAME.LABEL.out, byte for byte), then Exit; CODE is the
# driver's status (0: an END_LINE came).
wine_dialog() {
    # run_cli sets label and secs of its own: these are the dialog's.
    dialog_label=$1
    dialog_secs=$2
    shift 2
    # Wine's HID bus hears of a new device on a thread of its own, some time after udev: the
    # dialog's start-up scan is to find the module, so wine must list it first (bounded).
    run_cli "$dialog_label-seen" 40 "$WINE" "$CLI_EXE" --list --wait 30
    [ "$CODE" = 0 ] || FAILS="$FAILS; wine did not list the module within 30 s (status $CODE)"
    timeout $((dialog_secs + 30)) "$WINE" "$DIALOG_EXE" "$LED_WIN" \
        >"/tmp/$NAME.$dialog_label.dialog" 2>&1 &
    dialog_pid=$!
    run_cli "$dialog_label" "$dialog_secs" "$WINE" "$DRIVER_EXE" "$dialog_secs" "$@"
    if ! wait_for 150 sh -c "! kill -0 $dialog_pid"; then
        kill -KILL "$dialog_pid" 2>/dev/null
        FAILS="$FAILS; the dialog did not end within 15 s of Exit"
    fi
    wait "$dialog_pid"
}

# pane_lines LABEL: the log pane's lines without their times; fails unless every line is
# "TEXT (HH:MM:SS)" and ends in CR LF.
pane_lines() {
    f="/tmp/$NAME.$1.out"
    [ -s "$f" ] && [ "$(tail -c 2 "$f" | od -An -c | tr -d ' ')" = '\r\n' ] || return 1
    ! grep -qvE "^.* \([0-2][0-9]:[0-5][0-9]:[0-5][0-9]\)$CR\$" "$f" || return 1
    sed -E "s/ \([0-9:]{8}\)$CR\$//" "$f"
}

# pane_is LABEL LINE...: the log pane holds exactly these lines, in this order.
pane_is() {
    label=$1
    shift
    printf '%s\n' "$@" >"/tmp/$NAME.$label.expected"
    pane_lines "$label" >"/tmp/$NAME.$label.lines" &&
        cmp -s "/tmp/$NAME.$label.lines" "/tmp/$NAME.$label.expected"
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

# The native dialog through the restart: pressed once, it follows the module into its
# loader on the arrival notice by itself; the pane as the user sees it.
scenario_dialog_update() {
    begin wine_dialog_update
    if start_module; then
        wine_dialog pane 120 "The Target updates successfully!" "Error"
        stop_emulator
        check "the driver's status $CODE, not 0 (no end line in the pane)" [ "$CODE" = 0 ]
        check "the pane is not the update's transcript" pane_is pane \
            "Device Connected." "Found the Verdanthos-USB Device." \
            "Open Update File: $LED_WIN" "Found the Verdanthos-USB Device." \
            "Wait for the Update Device to restart..." "Found the Verdanthos-USB Device." \
            "The Update Device is Open successfully!" "Downloading..." \
            "The Target updates successfully!"
        check "flash differs from the image" flash_is "$IMAGE"
        check "$(state creates) creates, not 2" [ "$(state creates)" = 2 ]
    fi
    end "driver $CODE, records $(state records_written)"
}

# A CRC error answered once: the dialog logs it, sends the record again and finishes.
scenario_dialog_crc_error() {
    begin wine_dialog_crc_error
    if start_module --scenario "$VMTEST_DIR/crc_error_once.json"; then
        wine_dialog pane 120 "The Target updates successfully!" "Error: The update"
        stop_emulator
        check "the driver's status $CODE, not 0 (no end line in the pane)" [ "$CODE" = 0 ]
        check "the pane is not the transcript with one CRC error" pane_is pane \
            "Device Connected." "Found the Verdanthos-USB Device." \
            "Open Update File: $LED_WIN" "Found the Verdanthos-USB Device." \
            "Wait for the Update Device to restart..." "Found the Verdanthos-USB Device." \
            "The Update Device is Open successfully!" "Downloading..." \
            "Error: The CRC of the download file is error!" "The Target updates successfully!"
        check "flash differs from the image" flash_is "$IMAGE"
    fi
    end "driver $CODE, records $(state records_written)"
}

# Unplugged half-way through the download: the dialog ends the attempt, no success line.
scenario_dialog_unplug() {
    begin wine_dialog_unplug
    if start_module --unplug-after-frames 10; then
        wine_dialog pane 120 "Error: The update device doesn't respond!" "updates successfully"
        stop_emulator
        check "the driver's status $CODE, not 0 (no end line in the pane)" [ "$CODE" = 0 ]
        check "no 'doesn't respond' line" has pane "Error: The update device doesn't respond!"
        check "a success line after the unplug" has_not pane "updates successfully"
        check "a pane line not of the log's form" pane_lines pane
    fi
    end "driver $CODE"
}

# A station under wine: the same module (port and serial) plugged in twice, each time updated
# through its restart and pulled out again; then Ctrl-C.
scenario_station_plugged_twice() {
    begin wine_station_plugged_twice
    report=/tmp/$NAME.report
    "$WINE" "$CLI_EXE" --station --restart-timeout 10 \
        --report "Z:$(printf '%s' "$report" | tr / '\\')" "$LED_WIN" \
        >"/tmp/$NAME.station.out" 2>"/tmp/$NAME.station.err" &
    station=$!
    for round in 1 2; do
        rm -f "/tmp/$NAME".m.*  # the round before's module files
        start_module || break
        # A run may fail when wine drops the fresh interface at once and lists it again (the
        # read under way then fails with access denied): the station updates it when it is
        # back, so each plug ends with a completed run.
        wait_for 600 sh -c "[ \$(grep -c '\"reason\":\"completed\"' $report 2>/dev/null) -ge $round ]" ||
            FAILS="$FAILS; plug $round: no completed run within 60 s"
        stop_emulator
        check "plug $round: flash differs from the image" flash_is "$IMAGE"
    done
    kill -INT "$station"
    if ! wait_for 150 sh -c "! kill -0 $station"; then
        kill -KILL "$station" 2>/dev/null
        FAILS="$FAILS; the station did not end within 15 s of Ctrl-C"
    fi
    wait "$station"
    CODE=$?
    completed=$(grep -c '"reason":"completed"' "$report")
    lines=$(grep -c . "$report")
    check "$completed runs completed, not 2" [ "$completed" = 2 ]
    # The exit rule: 0 only when every run of the station's life ended updated.
    expected=0
    [ "$lines" = "$completed" ] || expected=5
    check "exit status $CODE, not $expected ($lines runs, $completed completed)" [ "$CODE" = "$expected" ]
    # The loader comes back under the same interface path, and so does the module plugged in
    # again: each completed run names its loader's version, not the firmware's of a plug before.
    check "a completed run without its loader's version" [ "$(grep '"reason":"completed"' "$report" |
        grep -c '"loader_version":"Verdanthos_BL')" = 2 ]
    end "exit $CODE, report lines $(grep -c . "$report")"
}

run_scenarios
wineserver -k >/dev/null 2>&1
