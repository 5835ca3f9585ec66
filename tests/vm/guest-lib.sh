# Sourced by both test guests' scenario scripts (busybox sh in the Linux guest, the host's
# sh in the wine guest's chroot): one scenario's plumbing, the two transports the module
# emulator can reach the kernel by, and the lines the host reads off the console:
#   VM-PLAN <name@transport> ...           every scenario the guest means to run
#   VM-SCENARIO <name@transport> PASS|FAIL <detail>
#   VM-FIGURE <transport> <key> <value>    measurements, printed, never judged
#   VM-LOG <name> <file>: <line>           logs of failed scenarios (all with VERBOSE)
# Needs EMULATOR (vm_module) and sets NAME, FAILS, CODE, NODE, OTHER_NODE, EMU_PID.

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

# use_transport uhid|usb: what the following scenarios run on.
use_transport() { TRANSPORT=$1; }

# usb_setup: configfs for the gadgets; dummy_hcd must have been loaded with its ports.
usb_setup() {
    mountpoint -q /sys/kernel/config 2>/dev/null || mount -t configfs none /sys/kernel/config ||
        return 1
    [ -e /sys/class/udc/dummy_udc.0 ]
}

# port_of N: the emulator's --port for module N (1-based) on the current transport, and
# phys_of N: the identity the tool then shows for it.
port_of() {
    if [ "$TRANSPORT" = usb ]; then echo "dummy_udc.$(($1 - 1))"; else echo "usb-0000:00:1d.0-$1/input0"; fi
}
phys_of() {
    if [ "$TRANSPORT" = usb ]; then echo "usb-dummy_hcd.$(($1 - 1))-1/input0"; else port_of "$1"; fi
}

# begin NAME: fresh bookkeeping; no HID device left over from the scenario before.
begin() {
    NAME=${1}_$TRANSPORT
    SCENARIO="$1@$TRANSPORT"
    FAILS=""
    CODE='?'
    START=$(uptime_now)
    rm -f "/tmp/$NAME".*
    wait_for 50 no_hidraw || FAILS="$FAILS; a hidraw node was left over before the start"
}

# check DESCRIPTION COMMAND...: records DESCRIPTION as a failure unless COMMAND succeeds.
check() {
    d=$1
    shift
    "$@" >/dev/null 2>&1 || FAILS="$FAILS; $d"
}

# emulate TAG ARGS...: starts one module emulator on the current transport; its files are
# /tmp/$NAME.TAG.{ready,state,flash,emu}.
emulate() {
    tag=$1
    shift
    "$EMULATOR" --transport "$TRANSPORT" --ready-file "/tmp/$NAME.$tag.ready" \
        --state-file "/tmp/$NAME.$tag.state" --flash-out "/tmp/$NAME.$tag.flash" "$@" \
        2>"/tmp/$NAME.$tag.emu" &
}

# start_emulator ARGS...: starts the module and waits for its hidraw node(s).
start_emulator() {
    emulate m "$@"
    EMU_PID=$!
    if ! wait_for 150 grep -q '^module ' "/tmp/$NAME.m.ready"; then
        FAILS="$FAILS; the emulator made no hidraw node within 15 s"
        return 1
    fi
    NODE=$(awk '$1 == "module" { print $2; exit }' "/tmp/$NAME.m.ready")
    OTHER_NODE=$(awk '$1 == "other" { print $2; exit }' "/tmp/$NAME.m.ready")
}

# stop_emulator [TAG PID]: ends a module, which writes its flash and counters, and reaps it.
stop_emulator() {
    tag=${1:-m}
    pid=${2:-$EMU_PID}
    kill -TERM "$pid" 2>/dev/null
    wait_for 150 test -e "/tmp/$NAME.$tag.state" ||
        FAILS="$FAILS; emulator $tag wrote no state within 15 s of SIGTERM"
    if ! wait_for 50 sh -c "! kill -0 $pid"; then
        kill -KILL "$pid" 2>/dev/null
        FAILS="$FAILS; emulator $tag did not exit"
    fi
    wait "$pid"
    status=$?
    [ "$status" = 0 ] || FAILS="$FAILS; emulator $tag exit status $status"
    framing=$(state framing_errors "$tag")
    [ "$framing" = 0 ] || FAILS="$FAILS; emulator $tag: '$framing' misframed output reports"
}

# state KEY [TAG]: one counter of an emulator that has ended.
state() { sed -n "s/^$1=//p" "/tmp/$NAME.${2:-m}.state" 2>/dev/null; }

# run_cli LABEL SECONDS COMMAND...: runs the tool bounded; its log lines go to
# /tmp/$NAME.LABEL.out, the exit status to CODE.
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

# has LABEL TEXT / has_not LABEL TEXT: the tool's log holds (no) line with TEXT.
has() { grep -qF -- "$2" "/tmp/$NAME.$1.out"; }
has_not() { ! grep -qF -- "$2" "/tmp/$NAME.$1.out"; }
# has_err LABEL TEXT: what the tool said on standard error (progress, summaries, advice) holds TEXT.
has_err() { grep -qF -- "$2" "/tmp/$NAME.$1.err"; }

# flash_is IMAGE [TAG]: the emulated flash equals IMAGE byte for byte.
flash_is() { cmp "/tmp/$NAME.${2:-m}.flash" "$1"; }

# module_nodes: the hidraw nodes the module had, in order of creation.
module_nodes() { awk '$1 == "module" { print $2 }' "/tmp/$NAME.m.ready" 2>/dev/null | tr '\n' ' '; }

# figure KEY VALUE: a measurement for the host to print.
figure() { [ -n "$2" ] && echo "VM-FIGURE $TRANSPORT $1 $2"; }

end() {
    detail="$1 ($(awk -v a="$START" -v b="$(uptime_now)" 'BEGIN { printf "%.1f", b - a }') s)"
    if [ -z "$FAILS" ]; then
        echo "VM-SCENARIO $SCENARIO PASS $detail"
        [ -n "$VERBOSE" ] || return 0
    else
        echo "VM-SCENARIO $SCENARIO FAIL ${FAILS#; } -- $detail"
    fi
    for f in /tmp/"$NAME".*; do
        case "$f" in *.flash | *.tmp | *.state) continue ;; esac  # the .emu log ends with the state
        [ -e "$f" ] && sed "s|^|VM-LOG $SCENARIO ${f##*/}: |" "$f" | tr -d '\r'
    done
}

# plan SCENARIO...: announces what will run, on which transports (uhid, and usb when the
# gadget side could be set up).
plan() {
    line=""
    for t in $TRANSPORTS; do
        for s in "$@"; do line="$line $s@$t"; done
    done
    echo "VM-PLAN${line}"
}

# run_scenarios: every function scenario_<name> of $SCENARIOS on every transport; the usb
# ones only when the gadget side was set up ($usb = ok), else they count as failed.
run_scenarios() {
    for t in $TRANSPORTS; do
        use_transport "$t"
        if [ "$t" = usb ] && [ "$usb" != ok ]; then
            continue  # planned, so each counts as failed with no result
        fi
        for s in $SCENARIOS; do
            "scenario_$s"
        done
    done
}
