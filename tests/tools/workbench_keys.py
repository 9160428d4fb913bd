#!/usr/bin/python3
# The workbench on an X display of its own (1280 x 1024), a script run as autostart.tcl, keys pressed with
# xdotool as a subject would:
# - FNUM asked for at (100, 100) while no script screen is open opens near the top left of the display,
#   not mirrored near its bottom;
# - the arrows reach CHKKEY, GETKEY and the key wait as 63232 .. 63235 (up, down, left, right), the other
#   function keys as the function-key characters from 0xF704 (F1) on, other keys as their character, and
#   a modifier pressed alone is no key press; Ctrl with a letter is the letter (a capital with Shift), not
#   the control character the window system types (Ctrl+A would read as a click), while Alt with a letter
#   and Ctrl with a digit give the character they type; a recording wait takes a function key but keeps in TKEY only
#   a key whose code is positive as a 16-bit number;
# - the Return that closes the FNUM dialog is the dialog's, never a key press for the script.
#
# usage: workbench_keys.py BIN WORKDIR
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache beside the sources
from private_display import Display  # noqa: E402

BIN, WORK = sys.argv[1], os.path.join(sys.argv[2], "workbench_keys")
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
failures = []

SCRIPT = r'''NFORMAT = 1.0
ENDLINE = "\n"
b1 = FNUM "Number", 100, 100, 5
SET SCREEN 400, 300, 200, 200, "keys"
NEW SCREEN
OUTPUT "keys.txt"
SAVE "number ", b1, ENDLINE
count = 13
limit = 60000
TIME = 0
:poll
b3 = CHKKEY
IFNE b3 GOTO :got
TICKS 1
IF TIME < limit GOTO :poll
GOTO :out
:got
SAVE b3, ENDLINE
b2 = b2 + 1
IF b2 < count GOTO :poll
b4 = GETKEY
SAVE "getkey ", b4, ENDLINE
FCOPY "autostart.tcl", "at_wait.txt"
WAIT KEY
FCOPY "autostart.tcl", "after_wait.txt"
b5 = GETKEY
SAVE "after wait ", b5, ENDLINE
FCOPY "autostart.tcl", "at_recording.txt"
RRTIME
TICKS -3000
SAVE "tkey ", TKEY, ENDLINE
:out
CLOSE OUTPUT
END
'''

# Pressed in this order: the polling reads take theirs from the queue in order, all typed at once. A wait
# that asks for a response takes only what is pressed while it asks, and what it does not take is nobody's:
# the keys of the key wait, of the GETKEY after it and of the recording wait are each typed once the script
# has come to them (it copies a file of its own as it comes to each).
KEYS = [(None, ["Left", "Right", "F5", "x", "Shift_L", "Up", "Down", "F1",  # CHKKEY, seven codes (Shift is none)
                "ctrl+a", "ctrl+b", "ctrl+z", "ctrl+shift+a", "alt+x", "ctrl+1",  # and six more
                "Right"]),                                          # GETKEY
        ("at_wait.txt", ["Down"]),                                  # the key wait, which consumes it
        ("after_wait.txt", ["y"]),                                  # GETKEY after the wait
        ("at_recording.txt", ["F2", "z"])]                          # a recording wait: F2 is negative as a
                                                                    # 16-bit number, so z is the one kept
EXPECTED = ["number 5", "63234", "63235", "63240", "120", "63232", "63233", "63236",
            "97", "98", "122", "65", "120", "49", "getkey 63235",
            "after wait 121", "tkey 122"]


def window(display, bench, name, seconds):
    """The first visible window of the workbench with this name, looked for until the deadline."""
    deadline = time.monotonic() + seconds
    while bench.poll() is None:
        found = display.xdo("search", "--all", "--onlyvisible", "--pid", str(bench.pid), "--name", name).stdout.split()
        if found:
            return found[0]
        if time.monotonic() > deadline:
            break
        time.sleep(0.1)
    return None


program = os.path.join(WORK, "program")
os.makedirs(program)
shutil.copy(os.path.join(BIN, "kolvenrast"), program)
with open(os.path.join(program, "autostart.tcl"), "w") as f:
    f.write(SCRIPT)

display = Display("1280x1024x24")
try:
    bench = subprocess.Popen([os.path.join(program, "kolvenrast")], cwd=program, env=display.env(),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        dialog = window(display, bench, "^Number$", 60)
        if not dialog:
            failures.append("FNUM showed no dialog")
        else:
            # Its corner at the script point (a window manager's frame would move it a little), read once
            # the window has settled.
            time.sleep(0.3)
            x, y = display.place(dialog)[:2]
            if not (abs(x - 100) <= 30 and abs(y - 100) <= 30):
                failures.append(f"FNUM at (100, 100) without a screen opened at ({x}, {y})")
            # Return takes the number; pressed again should the dialog not have had the keyboard yet.
            deadline = time.monotonic() + 20
            while window(display, bench, "^Number$", 0.1) and time.monotonic() < deadline:
                display.xdo("windowfocus", "--sync", dialog)
                display.xdo("key", "Return")
                time.sleep(1)
        screen = window(display, bench, "^keys$", 60)
        if not screen:
            failures.append("the script showed no screen")
        else:
            display.xdo("windowfocus", "--sync", screen)
            for mark, keys in KEYS:
                if mark:
                    deadline = time.monotonic() + 60
                    while not os.path.exists(os.path.join(program, mark)) and bench.poll() is None \
                            and time.monotonic() < deadline:
                        time.sleep(0.05)
                display.xdo("key", "--delay", "40", *keys)
        try:
            bench.wait(60)
        except subprocess.TimeoutExpired:
            failures.append("the autostart script did not end")
    finally:
        if bench.poll() is None:
            bench.kill()
        bench.wait(10)
finally:
    display.close()

results = os.path.join(program, "keys.txt")
lines = open(results).read().split("\n")[:-1] if os.path.exists(results) else None
if lines != EXPECTED:
    failures.append(f"the script recorded {lines}, expected {EXPECTED}")

shutil.rmtree(WORK, ignore_errors=True)
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
