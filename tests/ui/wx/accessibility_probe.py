#!/usr/bin/env python3
"""The window as assistive tools see it, through at-spi: runs the window program on the
simulated module, presses Update through at-spi, and reads the progress bar's role, name
and value during the download, the log pane's name, and the end line as the pane tells it.

Usage: accessibility_probe.py WINDOW_PROGRAM UPDATE_FILE
Run inside one D-Bus session with an X server (dbus-run-session, xvfb-run). Exit 0 when
every check held, 1 with the failed checks on stderr, 77 when at-spi is not there.
"""
import os
import subprocess
import sys
import tempfile
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    import pyatspi
    from gi.repository import GLib
except (ImportError, ValueError) as error:
    print(f"accessibility test skipped: {error}", file=sys.stderr)
    sys.exit(77)

APP_NAME = "verdanthos-update"
END_LINE = "The Target updates successfully!"
TIMEOUT_S = 90


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == APP_NAME:
            return app
    return None


def main():
    program, update_file = sys.argv[1], sys.argv[2]
    env = dict(os.environ)
    env.pop("NO_AT_BRIDGE", None)
    # Frames ten times slower than full-speed USB: the download lasts long enough to be read
    # many times over, however fast the machine.
    scenario = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    scenario.write('{"frame_latency_us": 20000}')
    scenario.close()
    def start():
        return subprocess.Popen(
            [program, "--simulate", "--scenario", scenario.name, update_file], env=env
        )

    window = start()
    failures = []
    seen = {"midway": [], "inserted": ""}
    state = {"phase": "find", "deadline": time.monotonic() + TIMEOUT_S}
    widgets = {}

    def on_insert(event):
        if event.source is not None and event.source.name == "Log":
            seen["inserted"] += str(event.any_data)

    def step():
        if time.monotonic() > state["deadline"]:
            failures.append(f"timed out in phase {state['phase']}")
            pyatspi.Registry.stop()
            return False
        nonlocal window
        if window.poll() is not None and state["phase"] == "find" and not state.get("again"):
            # Now and then GTK cannot reach the X server xvfb-run has just started and the
            # program ends at once, before it has shown anything: started once more, and said.
            print(f"the window ended before it was shown ({window.returncode}): started again",
                  file=sys.stderr)
            state["again"] = True
            window = start()
            return True
        if window.poll() is not None and state["phase"] != "done":
            failures.append(f"the window ended early ({window.returncode})")
            pyatspi.Registry.stop()
            return False
        if state["phase"] == "find":
            app = find_app()
            if app is None:
                return True
            for node in walk(app):
                role = node.getRole()
                if role == pyatspi.ROLE_PROGRESS_BAR:
                    widgets["bar"] = node
                elif role == pyatspi.ROLE_PUSH_BUTTON and node.name == "Update":
                    widgets["update"] = node
                elif node.name == "Log" and role == pyatspi.ROLE_TEXT:
                    widgets["log"] = node
            if len(widgets) < 3:
                widgets.clear()
                return True
            text = widgets["log"].queryText()
            if "Found the Verdanthos-USB Device." not in text.getText(0, -1):
                return True  # the first scan is still under way
            widgets["update"].queryAction().doAction(0)
            state["phase"] = "download"
            return True
        if state["phase"] == "download":
            bar = widgets["bar"]
            value = bar.queryValue()
            current = value.currentValue
            if 0 < current < 100:
                seen["midway"].append((current, bar.name, value.minimumValue, value.maximumValue))
            if END_LINE in seen["inserted"]:
                state["phase"] = "done"
                pyatspi.Registry.stop()
                return False
        return True

    pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
    GLib.timeout_add(20, step)
    pyatspi.Registry.start()

    if not seen["midway"]:
        failures.append("the bar's value was never seen between 0 and 100")
    for current, name, lower, upper in seen["midway"]:
        if (lower, upper) != (0, 100):
            failures.append(f"range {lower}..{upper}")
            break
        if not (name.endswith("%") and name[:-1].isdigit()):
            failures.append(f"bar named {name!r} at {current}")
            break
    if END_LINE not in seen["inserted"]:
        failures.append("the end line never reached at-spi as text of the log pane")
    print(
        f"{len(seen['midway'])} readings during the download, first {seen['midway'][:1]}",
        file=sys.stderr,
    )
    window.terminate()
    try:
        window.wait(10)
    except subprocess.TimeoutExpired:
        window.kill()
    os.unlink(scenario.name)
    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
