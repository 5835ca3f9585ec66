#!/bin/sh
# /init of the test guest (busybox sh): loads the HID modules, runs every scenario of the
# tool against the uhid module emulator, prints one result line per scenario on the
# console ("VM-SCENARIO <name> PASS|FAIL <detail>") and powers off. The host reads only
# those lines; anything else on the console is for people.
export PATH=/bin
export LD_LIBRARY_PATH=/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu:/lib64

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
# Kernel chatter on the console could split a result line.
echo 1 >/proc/sys/kernel/printk

CLI=/bin/verdanthos-update-cli
LED=/data/Verdanthos_sample.led
IMAGE=/data/Verdanthos_sample.bin
OTHER_VID=1209
OTHER_PID=0001
USER_ID=1000
# Logs of passing scenarios too, when the host asks (VM_VERBOSE=1).
VERBOSE=$(grep -o 'vmtest.verbose' /proc/cmdline)

finish() {
    echo "VM-DONE"
    sync
    poweroff -f
}

setup_fail() {
    echo "VM-SETUP FAIL $*"
    finish
}

# wait_for TENTHS COMMAND...: true once COMMAND succeeds, false after TENTHS tenths of a second.
wait_for() {
    n=$1
    shift
    while ! "$@" 2>/dev/null; do
        [ "$n" -gt 0 ] || return 1
        n=$((n - 1))
        usleep 100000
    done
}

no_hidraw() { [ -z "$(ls /sys/class/hidraw 2>/dev/null)" ]; }
uptime_now() { read -r up _ </proc/uptime; echo "$up"; }

for m in hid uhid hid-generic; do
    insmod "/lib/modules/$m.ko" || setup_fail "insmod $m.ko failed"
done
wait_for 50 test -c /dev/uhid || setup_fail "no /dev/uhid after loading uhid.ko"
echo "VM-SETUP OK kernel $(uname -r), up $(uptime_now) s"

# --- one scenario's plumbing --------------------------------------------------------------

# begin NAME: fresh bookkeeping; no HID device left over from the scenario before.
begin() {
    NAME=$1
    FAILS=""
    START=$(uptime_now)
    wait_for 50 no_hidraw || FAILS="$FAILS; a hidraw node was left over before the start"
}

# check DESCRIPTION COMMAND...: records DESCRIPTION as a failure unless COMMAND succeeds.
check() {
    d=$1
    shift
    "$@" >/dev/null 2>&1 || FAILS="$FAILS; $d"
}

# start_emulator ARGS...: starts the module and waits for its hidraw node(s).
start_emulator() {
    rm -f "/tmp/$NAME".*
    uhid_module --ready-file "/tmp/$NAME.ready" --state-file "/tmp/$NAME.state" \
        --flash-out "/tmp/$NAME.flash" "$@" 2>"/tmp/$NAME.emu" &
    EMU_PID=$!
    if ! wait_for 100 test -e "/tmp/$NAME.ready"; then
        FAILS="$FAILS; the emulator made no hidraw node within 10 s"
        return 1
    fi
    NODE=$(awk '$1 == "module" { print $2; exit }' "/tmp/$NAME.ready")
    OTHER_NODE=$(awk '$1 == "other" { print $2; exit }' "/tmp/$NAME.ready")
}

# stop_emulator: ends the module, which writes its flash and counters, and reaps it.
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

# run_cli LABEL SECONDS COMMAND...: runs the tool (or run_as + the tool) bounded; its log
# lines go to /tmp/$NAME.LABEL.out, the exit status to CODE.
run_cli() {
    label=$1
    secs=$2
    shift 2
    timeout "$secs" "$@" >"/tmp/$NAME.$label.out" 2>"/tmp/$NAME.$label.err"
    CODE=$?
    if [ "$CODE" -ge 124 ]; then
        FAILS="$FAILS; $label: no end within $secs s (status $CODE)"
    fi
}

# has LABEL TEXT: the tool's log holds a line with TEXT (fixed string).
has() { grep -qF -- "$2" "/tmp/$NAME.$1.out"; }

# flash_is_image: the emulated flash equals the update image byte for byte.
flash_is_image() { cmp "/tmp/$NAME.flash" "$IMAGE"; }

# module_nodes: the hidraw nodes the module had, in order of creation.
module_nodes() { awk '$1 == "module" { print $2 }' "/tmp/$NAME.ready" | tr '\n' ' '; }

end() {
    detail="$1 ($(awk -v a="$START" -v b="$(uptime_now)" 'BEGIN { printf "%.1f", b - a }') s)"
    if [ -z "$FAILS" ]; then
        echo "VM-SCENARIO $NAME PASS $detail"
        [ -n "$VERBOSE" ] || return 0
    else
        echo "VM-SCENARIO $NAME FAIL ${FAILS#; } -- $detail"
    fi
    for f in /tmp/"$NAME".*; do
        case "$f" in *.flash | *.tmp | *.state) continue ;; esac  # the .emu log ends with the state
        [ -e "$f" ] && sed "s|^|VM-LOG $NAME ${f##*/}: |" "$f" | tr -d '\r'
    done
}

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
        check "flash differs from the image" flash_is_image
        check "$(state creates) creates, not 2" [ "$(state creates)" = 2 ]
        nodes=$(module_nodes)
        # shellcheck disable=SC2086 # one word per node
        set -- $nodes
        check "the loader came back as $2, not as $1" [ "$#" = 2 -a "$1" = "$2" ]
    fi
    end "nodes: $(module_nodes)records $(state records_written)"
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
        check "flash differs from the image" flash_is_image
        nodes=$(module_nodes)
        # shellcheck disable=SC2086 # one word per node
        set -- $nodes
        check "the loader did not come back under a new node" [ "$#" = 2 -a "$1" != "$2" ]
    fi
    end "nodes: $(module_nodes)records $(state records_written)"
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
            sh -c "! grep -qF '发送失败' /tmp/$NAME.update.out"
        check "a success line after the unplug" \
            sh -c "! grep -qF 'updates successfully' /tmp/$NAME.update.out"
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
    if start_emulator; then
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
        check "flash differs from the image" cmp "/tmp/$NAME.flash" /data/Verdanthos_large.bin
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
        check "--list shows the other device's $OTHER_NODE" sh -c "! grep -qF -- '$OTHER_NODE' /tmp/$NAME.list.out"
        run_cli other 15 "$CLI" --list --vid "$OTHER_VID" --pid "$OTHER_PID"
        check "--list --vid $OTHER_VID --pid $OTHER_PID does not show $OTHER_NODE" has other "$OTHER_NODE"
        run_cli update 30 "$CLI" --restart-timeout 10 "$LED"
        stop_emulator
        check "exit status $CODE, not 0" [ "$CODE" = 0 ]
        check "no success line" has update "The Target updates successfully!"
        check "flash differs from the image" flash_is_image
        # The one report it may have had is the version query of the --list that named it.
        check "$(state other_output_reports) output reports went to the other device" \
            [ "$(state other_output_reports)" = 1 ]
    fi
    end "module $NODE, other $OTHER_NODE"
}

# Three modules on three ports, updated at once by --all: each follows its own restart by
# its port, and each flash ends equal to the image.
scenario_all_three_ports() {
    begin all_three_ports
    rm -f "/tmp/$NAME".*
    pids=""
    for m in 1 2 3; do
        uhid_module --phys "usb-0000:00:1d.0-$m/input0" --ready-file "/tmp/$NAME.m$m.ready" \
            --state-file "/tmp/$NAME.m$m.state" --flash-out "/tmp/$NAME.m$m.flash" \
            2>"/tmp/$NAME.m$m.emu" &
        pids="$pids $!"
    done
    for m in 1 2 3; do
        wait_for 100 test -e "/tmp/$NAME.m$m.ready" || FAILS="$FAILS; module $m made no hidraw node within 10 s"
    done
    if [ -z "$FAILS" ]; then
        run_cli list 15 "$CLI" --list
        check "--list shows $(grep -c . "/tmp/$NAME.list.out") lines, not 3" [ "$(grep -c . "/tmp/$NAME.list.out")" = 3 ]
        run_cli all 60 "$CLI" --all --restart-timeout 10 "$LED"
        check "exit status $CODE, not 0" [ "$CODE" = 0 ]
    fi
    # shellcheck disable=SC2086 # one word per process
    kill -TERM $pids 2>/dev/null
    for m in 1 2 3; do
        wait_for 100 test -e "/tmp/$NAME.m$m.state" || FAILS="$FAILS; module $m wrote no state within 10 s of SIGTERM"
    done
    for pid in $pids; do
        wait "$pid" || FAILS="$FAILS; an emulator exited with status $?"
    done
    for m in 1 2 3; do
        port="usb-0000:00:1d.0-$m/input0"
        check "module $m: flash differs from the image" cmp "/tmp/$NAME.m$m.flash" "$IMAGE"
        check "module $m: no summary 'updated'" has all "[$port] summary: updated"
        check "module $m: no restart line" has all "[$port] Wait for the Update Device to restart..."
        framing=$(sed -n 's/^framing_errors=//p' "/tmp/$NAME.m$m.state" 2>/dev/null)
        [ "$framing" = 0 ] || FAILS="$FAILS; module $m: '$framing' misframed output reports"
    done
    end "exit $CODE, records $(for m in 1 2 3; do sed -n 's/^records_written=//p' "/tmp/$NAME.m$m.state" 2>/dev/null; done | tr '\n' ' ')"
}

scenario_update_reused_node
scenario_update_new_node
scenario_unplug_mid_download
scenario_two_updaters
scenario_permission_denied
scenario_other_device_ignored
scenario_all_three_ports
finish
