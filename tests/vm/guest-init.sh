#!/bin/sh
# /init of the Linux test guest (busybox sh): loads the HID and USB modules, runs every
# scenario of the tool against the module emulator on both transports (uhid, and a USB
# gadget on dummy_hcd that the kernel's USB stack enumerates), prints the result lines of
# guest-lib.sh on the console and powers off.
#
# Scenario              what it checks (each on uhid and on usb)
# update_reused_node    a whole update through the restart; the loader under the same node
# update_new_node       the same with the old node held (a new node), one CRC error resent
# unplug_mid_download   exit 5 within 2 s of the unplug, no success line
# two_updaters          a second tool on a module being updated is refused (exit 10)
# permission_denied     an ordinary user told which node and what to do (exit 8)
# other_device_ignored  another HID device listed only on request, sent nothing
# all_three_ports       --all over three ports, one module unplugged mid-download while the
#                       other two finish; each serial in --list, --device serial: picks one
# station_plugs         --station with --report: three modules plugged in one after another on
#                       three ports, module 2 pulled out mid-download and plugged back in its
#                       loader; each flash equals the image, one report line per run
# largest_image_speed   the 128 KiB image against the bare round trip of the same node
export PATH=/bin
export LD_LIBRARY_PATH=/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu:/lib64

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
# The claims' directory, as the package's tmpfiles.d entry makes it on a booted system.
mkdir -p /run/lock && chmod 1777 /run/lock
# Kernel chatter on the console could split a result line.
echo 1 >/proc/sys/kernel/printk

. /vmtest/guest-lib.sh
EMULATOR=/bin/vm_module
CLI=/bin/verdanthos-update-cli
LED=/data/Verdanthos_sample.led
IMAGE=/data/Verdanthos_sample.bin
OTHER_VID=1209
OTHER_PID=0001
USER_ID=1000
# Logs of passing scenarios too, when the host asks (VM_VERBOSE=1).
VERBOSE=$(grep -o 'vmtest.verbose' /proc/cmdline)
TRANSPORTS="uhid usb"

finish() {
    echo "VM-DONE"
    sync
    poweroff -f
}

SCENARIOS="update_reused_node update_new_node unplug_mid_download two_updaters permission_denied
    other_device_ignored all_three_ports station_plugs largest_image_speed"
# shellcheck disable=SC2086 # one word per scenario
plan $SCENARIOS

for m in hid uhid hid-generic; do
    insmod "/lib/modules/$m.ko" || { echo "VM-SETUP FAIL insmod $m.ko failed"; finish; }
done
wait_for 50 test -c /dev/uhid || { echo "VM-SETUP FAIL no /dev/uhid after loading uhid.ko"; finish; }
usb=ok
# The modules' own order of dependence; three host ports for three modules.
for m in configfs usb-common usbcore udc-core libcomposite usb_f_hid usbhid; do
    insmod "/lib/modules/$m.ko" || usb="insmod $m.ko failed"
done
[ "$usb" = ok ] && { insmod /lib/modules/dummy_hcd.ko num=3 || usb="insmod dummy_hcd.ko num=3 failed"; }
[ "$usb" = ok ] && { usb_setup || usb="no configfs or no dummy_udc.0"; }
echo "VM-SETUP OK kernel $(uname -r), up $(uptime_now) s, usb gadget: $usb"

# --- the scenarios -------------------------------------------------------------------------

# A whole update through the restart into the loader; nothing holds the old node, so the
# loader comes back under the same hidraw number (which also shows the tool closed it).
scenario_update_reused_node() {
    begin update_reused_node
    if start_emulator; then
        run_cli update 30 "$CLI" --restart-timeout 10 "$LED"
        stop_emulator
        check "exit status $CODE, not 0" [ "$CODE" = 0 ]
        check "no restart line" has update "Wait for the Update Device to restart..."
        check "no success line" has update "The Target updates successfully!"
        check "flash differs from the image" flash_is "$IMAGE"
        check "$(state creates) creates, not 2" [ "$(state creates)" = 2 ]
        nodes=$(module_nodes)
        # shellcheck disable=SC2086 # one word per node
        set -- $nodes
        check "the loader came back as $2, not as $1" [ "$#" = 2 -a "$1" = "$2" ]
        figure loader_first_command_ms "$(state loader_first_command_ms)"
    fi
    end "nodes: $(module_nodes)records $(state records_written), loader's first command after $(state loader_first_command_ms) ms"
}

# The same with the old node held open, so that the loader comes back under another hidraw
# number; and one record answered once with a CRC error, so a status byte crosses the kernel
# and the tool resends.
scenario_update_new_node() {
    begin update_new_node
    if start_emulator --hold-node --scenario /data/crc_error_once.json; then
        run_cli update 30 "$CLI" --restart-timeout 10 "$LED"
        stop_emulator
        check "exit status $CODE, not 0" [ "$CODE" = 0 ]
        check "no restart line" has update "Wait for the Update Device to restart..."
        check "no CRC error line" has update "Error: The CRC of the download file is error!"
        check "no success line" has update "The Target updates successfully!"
        check "flash differs from the image" flash_is "$IMAGE"
        nodes=$(module_nodes)
        # shellcheck disable=SC2086 # one word per node
        set -- $nodes
        check "the loader did not come back under a new node" [ "$#" = 2 -a "$1" != "$2" ]
        figure loader_first_command_ms "$(state loader_first_command_ms)"
    fi
    end "nodes: $(module_nodes)records $(state records_written), loader's first command after $(state loader_first_command_ms) ms"
}

# The module is unplugged half-way through the download: the tool must notice the device
# left and end at once, rather than run through its 20 silent retries (5 s and more).
scenario_unplug_mid_download() {
    begin unplug_mid_download
    elapsed='?'
    if start_emulator --unplug-after-frames 10; then
        run_cli update 30 "$CLI" --restart-timeout 10 "$LED"
        ended=$(uptime_now)
        stop_emulator
        unplugged=$(state unplugged_at)
        check "exit status $CODE, not 5" [ "$CODE" = 5 ]
        check "no 'doesn't respond' line" has update "Error: The update device doesn't respond!"
        check "a send failure was logged: the unplug was taken for a failed write" \
            has_not update '发送失败'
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

# Two updaters on one module: the second, started while the first downloads a large image,
# is refused before it sends anything; the first goes on alone to a flash equal to the image.
scenario_two_updaters() {
    begin two_updaters
    FIRST='?'
    # A module that takes 2 ms over each answer, as one writing its flash would: the first
    # download then lasts long enough for the second to start inside it.
    if start_emulator --scenario /data/slow_module.json; then
        timeout 120 "$CLI" --restart-timeout 10 /data/Verdanthos_large.led \
            >"/tmp/$NAME.first.out" 2>"/tmp/$NAME.first.err" &
        first=$!
        check "the first did not reach its download within 60 s" \
            wait_for 600 has first "Downloading..."
        run_cli second 30 "$CLI" --restart-timeout 10 /data/Verdanthos_large.led
        wait "$first"
        FIRST=$?
        stop_emulator
        check "second: exit status $CODE, not 10" [ "$CODE" = 10 ]
        check "second: no line that another update holds the module" \
            has second "is held by another update!"
        check "first: exit status $FIRST, not 0" [ "$FIRST" = 0 ]
        check "first: no success line" has first "The Target updates successfully!"
        check "flash differs from the image" flash_is /data/Verdanthos_large.bin
    fi
    end "first exit $FIRST, second exit $CODE"
}

# The module is there but its node is root's alone (no udev rule in the guest): the tool,
# run as an ordinary user, must say which node it cannot open and what to do about it.
scenario_permission_denied() {
    begin permission_denied
    if start_emulator; then
        check "precondition: $NODE is readable by uid $USER_ID" \
            sh -c "! run_as $USER_ID $USER_ID /bin/test -r $NODE"
        run_cli list 15 run_as "$USER_ID" "$USER_ID" "$CLI" --list
        check "--list as a user did not show $NODE (exit $CODE)" has list "$NODE"
        run_cli update 30 run_as "$USER_ID" "$USER_ID" "$CLI" "$LED"
        stop_emulator
        check "exit status $CODE, not 8 (cannot open)" [ "$CODE" = 8 ]
        check "no line naming $NODE, 'Permission denied' and the udev rule" \
            sh -c "grep -F -- '$NODE' /tmp/$NAME.update.out | grep -F 'Permission denied' | grep -qF '.rules'"
        check "$(state output_reports) output reports reached the module" [ "$(state output_reports)" = 0 ]
    fi
    line=$(grep -F 'Permission denied' "/tmp/$NAME.update.out" 2>/dev/null | head -n 1 | tr -d '\r')
    end "exit $CODE: ${line:-no permission line}"
}

# Another HID device, with other identifiers and the lower hidraw number, beside the module.
scenario_other_device_ignored() {
    begin other_device_ignored
    if start_emulator --other "$OTHER_VID:$OTHER_PID"; then
        run_cli list 15 "$CLI" --list
        check "--list exit status $CODE, not 0" [ "$CODE" = 0 ]
        lines=$(grep -c . "/tmp/$NAME.list.out")
        check "--list shows $lines lines, not 1" [ "$lines" = 1 ]
        check "--list does not show the module's $NODE" has list "$NODE"
        check "--list shows the other device's $OTHER_NODE" has_not list "$OTHER_NODE"
        run_cli other 15 "$CLI" --list --vid "$OTHER_VID" --pid "$OTHER_PID"
        check "--list --vid $OTHER_VID --pid $OTHER_PID does not show $OTHER_NODE" has other "$OTHER_NODE"
        run_cli update 30 "$CLI" --restart-timeout 10 "$LED"
        stop_emulator
        check "exit status $CODE, not 0" [ "$CODE" = 0 ]
        check "no success line" has update "The Target updates successfully!"
        check "flash differs from the image" flash_is "$IMAGE"
        # The one report it may have had is the version query of the --list that named it.
        check "$(state other_output_reports) output reports went to the other device" \
            [ "$(state other_output_reports)" = 1 ]
    fi
    end "module $NODE, other $OTHER_NODE"
}

# Three modules on three ports (three root hubs for the gadget), updated at once by --all:
# each follows its own restart by its port and ends with a flash equal to the image, but
# module 2, unplugged mid-download, ends failed and takes the exit code.
scenario_all_three_ports() {
    begin all_three_ports
    pids=""
    for m in 1 2 3; do
        unplug=""
        [ "$m" = 2 ] && unplug="--unplug-after-frames 30"
        # shellcheck disable=SC2086 # no option or one
        emulate "m$m" --port "$(port_of $m)" --serial "VD00000$m" $unplug
        pids="$pids $!"
        # One at a time: the hidraw numbers then follow the ports.
        wait_for 150 grep -q '^module ' "/tmp/$NAME.m$m.ready" || FAILS="$FAILS; module $m made no hidraw node within 15 s"
    done
    if [ -z "$FAILS" ]; then
        run_cli list 15 "$CLI" --list
        check "--list shows $(grep -c . "/tmp/$NAME.list.out") lines, not 3" [ "$(grep -c . "/tmp/$NAME.list.out")" = 3 ]
        for m in 1 2 3; do
            check "--list has no line with $(phys_of $m) and serial VD00000$m" \
                sh -c "grep -F -- '$(phys_of $m)  ' /tmp/$NAME.list.out | grep -qF 'serial VD00000$m '"
        done
        run_cli serial 15 "$CLI" --list --device serial:VD000002
        check "--device serial:VD000002 does not list module 2 alone" \
            sh -c "[ \$(grep -c . /tmp/$NAME.serial.out) = 1 ] && grep -qF -- '$(phys_of 2)  ' /tmp/$NAME.serial.out"
        run_cli all 60 "$CLI" --all --restart-timeout 10 "$LED"
        check "exit status $CODE, not 5 (module 2 unplugged)" [ "$CODE" = 5 ]
    fi
    m=0
    for pid in $pids; do
        m=$((m + 1))
        stop_emulator "m$m" "$pid"
    done
    for m in 1 3; do
        port=$(phys_of $m)
        check "module $m: flash differs from the image" flash_is "$IMAGE" "m$m"
        check "module $m: no summary 'updated'" has_err all "[$port] summary: updated"
        check "module $m: no restart line" has all "[$port] Wait for the Update Device to restart..."
    done
    check "module 2: no failed summary with exit code 5" has_err all "[$(phys_of 2)] summary: failed, exit code 5"
    check "module 2: a success line" has_not all "[$(phys_of 2)] The Target updates successfully!"
    end "exit $CODE, records $(for m in 1 2 3; do state records_written "m$m"; done | tr '\n' ' ')"
}

# A station left running while modules are plugged in one after another (bind) and pulled
# out again after their update (unbind); module 2 is pulled out in the middle of its download
# and plugged back in its loader 1.5 s later, and is updated from there. Then Ctrl-C.
scenario_station_plugs() {
    begin station_plugs
    report=/tmp/$NAME.report
    "$CLI" --station --restart-timeout 10 --report "$report" "$LED" \
        >"/tmp/$NAME.station.out" 2>"/tmp/$NAME.station.err" &
    station=$!
    lines=0
    for m in 1 2 3; do
        replug=""
        expect=$((lines + 1))
        if [ "$m" = 2 ]; then
            replug="--unplug-after-frames 30 --replug-after-ms 1500"
            expect=$((lines + 2))
        fi
        # shellcheck disable=SC2086 # no options or two
        emulate "m$m" --port "$(port_of $m)" --serial "VD00000$m" $replug
        pid=$!
        wait_for 300 sh -c "[ \$(grep -c . $report 2>/dev/null) -ge $expect ]" ||
            FAILS="$FAILS; module $m: the report did not reach $expect lines within 30 s"
        lines=$expect
        stop_emulator "m$m" "$pid"
        check "module $m: flash differs from the image" flash_is "$IMAGE" "m$m"
    done
    kill -INT "$station"
    if ! wait_for 150 sh -c "! kill -0 $station"; then
        kill -KILL "$station" 2>/dev/null
        FAILS="$FAILS; the station did not end within 15 s of Ctrl-C"
    fi
    wait "$station"
    CODE=$?
    check "exit status $CODE, not 5 (module 2's first run)" [ "$CODE" = 5 ]
    check "the report has $(grep -c . "$report") lines, not 4" [ "$(grep -c . "$report")" = 4 ]
    sha=$(sha256sum "$LED" | cut -c1-64)
    check "not every line names the file's SHA-256" [ "$(grep -c "\"sha256\":\"$sha\"" "$report")" = 4 ]
    for m in 1 3; do
        check "module $m: no line updated" grep -q "\"identity\":\"$(phys_of $m)\".*\"reason\":\"completed\".*\"serial\":\"VD00000$m\"" "$report"
    done
    check "module 2: its runs are not module_left, then completed" \
        sh -c "grep '\"serial\":\"VD000002\"' $report | sed -n 's/.*\"reason\":\"\([a-z_]*\)\".*/\1/p' | tr '\n' ' ' | grep -qx 'module_left completed '"
    check "the last line does not state the rule" grep -qF "exit 5: the first run not updated" "/tmp/$NAME.station.err"
    end "exit $CODE, report lines $(grep -c . "$report")"
}

# The speed of a whole update of the largest image (128 KiB) through this transport, against
# the bare round trip of the same kind of node measured just before: printed, never judged.
scenario_largest_image_speed() {
    begin largest_image_speed
    ratio='?'
    if start_emulator --echo; then
        check "the bare round trip failed" sh -c "vm_round_trip $NODE 500 >/tmp/$NAME.rtt.out"
        stop_emulator
        rtt=$(sed -n 's/^round_trip_ms=//p' "/tmp/$NAME.rtt.out")
        figure first_open_ms "$(sed -n 's/^open_ms=//p' "/tmp/$NAME.rtt.out")"
        rm -f "/tmp/$NAME".m.*
        if start_emulator; then
            run_cli update 120 "$CLI" --restart-timeout 10 /data/Verdanthos_largest.led
            stop_emulator
            check "exit status $CODE, not 0" [ "$CODE" = 0 ]
            check "flash differs from the image" flash_is /data/Verdanthos_largest.bin
            frames=$(state data_frames)
            seconds=$(state download_seconds)
            ratio=$(awk -v s="$seconds" -v f="$frames" -v r="$rtt" \
                'BEGIN { if (f > 0 && r > 0) printf "%.3f", s * 1000 / (f * r); else print "?" }')
            figure round_trip_ms "$rtt"
            figure largest_image_frames "$frames"
            figure largest_image_download_s "$seconds"
            figure largest_image_ratio "$ratio"
            figure host_turnaround_ms "$(state host_turnaround_ms)"
            figure module_turnaround_ms "$(state module_turnaround_ms)"
            figure loader_first_command_ms "$(state loader_first_command_ms)"
        fi
    fi
    end "round trip ${rtt:-?} ms, $(state data_frames) frames in $(state download_seconds) s: ratio $ratio"
}

run_scenarios
finish
