#!/usr/bin/python3
# Script controls in a real window: tclrun runs a script that puts controls on a windowed screen and
# waits for them; xdotool moves the mouse, clicks and types on the X display as a subject would. Each
# report the script prints must be the control's id and the value its variable received.
#
# usage: controls_xdotool.py TCLRUN WORKDIR   (needs DISPLAY, e.g. under xvfb-run)
import os
import subprocess
import sys
import time

TCLRUN, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)

# The window's top left lies at (100, 100) of the display; controls are placed from there.
SCRIPT = r'''SET SCREEN 400, 300, 100, 100, "controls"
NEW SCREEN
TIMEOUT = 8000
b5 = 1
b7 = 9.5
s3 = "ab"
CONTROL "OK", 10, 10, 80, 24, 12, 0, 7, 1, 11, 0, 0
CONTROL "check", 10, 40, 80, 24, 12, 0, 7, 2, 12, 1, 0
CONTROL "r1", 10, 70, 80, 24, 12, 0, 7, 5, 21, 2, 0
CONTROL "r2", 10, 100, 80, 24, 12, 0, 7, 5, 22, 2, 0
CONTROL "r3", 10, 130, 80, 24, 12, 0, 7, 5, 23, 2, 0
CONTROL "", 150, 10, 150, 24, 12, 0, 7, 7, 41, 528, 0, 0, 0, 3, 10, 1
CONTROL "", 150, 50, 200, 24, 12, 0, 7, 3, 51, 3, 0
CONTROL "a:b:c", 150, 90, 151, 24, 12, 0, 7, 8, 61, 544, 0
PRINT "go\n"
FOR b100 1 9 1
b99 = CONTROLS
PRINT b99, " ", b1, " ", b2, " ", b5, " ", b7, " ", b8, " ", s3, "\n"
COPT 8, 11, "9.5"
NEXT
END
'''

EXPECTED = [
    "11 0 0 1 9.5 0 ab",       # push button
    "12 0 1 1 9.5 0 ab",       # check box on
    "23 0 1 3 9.5 0 ab",       # third radio button of the group
    "41 0 1 3 10 0 ab",        # spin ">" from 9.5 stops at the maximum 10
    "41 0 1 3 9.6 0 ab",       # Shift-">" steps a tenth
    "51 0 1 3 9.5 0 abxy",     # the text field at the end of editing
    "61 0 1 3 9.5 2 abxy",     # the second segment
    "0 0 1 3 9.5 2 abxy",      # a press where no control is
    "0 0 1 3 9.5 2 abxy",      # the time-out
]


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def click(x, y, shift=False):
    xdo("mousemove", str(100 + x), str(100 + y))
    time.sleep(0.15)
    if shift:
        xdo("keydown", "shift")
    xdo("click", "1")
    if shift:
        xdo("keyup", "shift")
    time.sleep(0.4)


def main():
    path = os.path.join(WORK, "controls.tcl")
    with open(path, "w") as f:
        f.write(SCRIPT)
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "xcb"
    proc = subprocess.Popen([TCLRUN, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    line = proc.stdout.readline()
    if line.strip() != "go":
        proc.kill()
        print("no go:", line, proc.stderr.read())
        return 1
    time.sleep(1.0)  # the window is mapped and painted
    click(50, 22)                  # OK
    click(20, 52)                  # check box
    click(20, 142)                 # third radio button
    click(150 + 150 - 12, 22)      # ">"
    click(150 + 150 - 12, 22, True)  # Shift ">"
    click(250, 62)                 # into the text field
    xdo("key", "End")
    xdo("type", "--delay", "50", "xy")
    xdo("key", "Return")
    time.sleep(0.4)
    click(150 + 75, 102)           # the middle of three segments of 50
    xdo("mousemove", "450", "350")  # inside the window, on no control
    time.sleep(0.15)
    xdo("mousedown", "1")
    time.sleep(0.4)
    xdo("mouseup", "1")
    out, err = proc.communicate(timeout=60)
    lines = [" ".join(f"{float(w.replace(',', '.')):g}" if w.replace(',', '').replace('.', '').lstrip('-').isdigit()
                      else w for w in l.split(" ")) for l in out.strip().split("\n") if l]
    if lines != EXPECTED or proc.returncode != 0:
        print("got:\n" + "\n".join(lines))
        print("expected:\n" + "\n".join(EXPECTED))
        print("stderr:", err)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
