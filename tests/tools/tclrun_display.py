#!/usr/bin/python3
# tclrun on an X display of a known size, and without one:
# - the display sizes a script reads (SCRNXS, SCRNYS, their millimetres, SCRNNUM) are the display's own on
#   a display, also for a script that only reads them, and the fixed headless ones without a display;
# - an 800 x 600 screen that SET SCREEN centres stands in the middle of the display (its window's place
#   read back from the X server);
# - a screen window that is unmapped and mapped again while the script polls in TICKS 2 waits is painted
#   again: its fill is read back from the display.
#
# usage: tclrun_display.py TCLRUN WORKDIR
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache beside the sources
from private_display import Display  # noqa: E402

TCLRUN, WORK = sys.argv[1], os.path.join(sys.argv[2], "tclrun_display")
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
failures = []

SIZES = 'NFORMAT = 1.0\nPRINT SCRNXS, " ", SCRNYS, " ", SCRNXSMM, " ", SCRNYSMM, " ", SCRNNUM, "\\n"\nEND\n'

# A centred screen filled red (colour 15); the script then polls in 2 ms waits until the test lets it end.
SCREEN = r'''NFORMAT = 1.0
SET SCREEN 800, 600, -1, 0, "centred"
NEW SCREEN
CLR SCREEN 15
PRINT SCRNXP(0), " ", SCRNYP(0), "\n"
limit = 60000
TIME = 0
:poll
TICKS 2
b1 = CHKFILE "done"
IFNE b1 GOTO :end
IF TIME < limit GOTO :poll
:end
PRINT "end\n"
END
'''


def write(name, text):
    path = os.path.join(WORK, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def tclrun(script, env):
    return subprocess.run([TCLRUN, script], capture_output=True, text=True, env=env, timeout=120)


def pixel(display, window, x, y):
    """The colour of one pixel of the window as the X server shows it."""
    grab = subprocess.run(["import", "-window", window, "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                          env=display.env(), capture_output=True, timeout=30)
    return tuple(grab.stdout[:3]) if len(grab.stdout) >= 3 else None


def red(rgb):
    return rgb is not None and rgb[0] > 200 and rgb[1] < 40 and rgb[2] < 40


# Without a display: the headless display of 1920 x 1080 (508 x 285 mm at 96 pixels an inch).
headless_env = dict(os.environ)
for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
    headless_env.pop(name, None)
done = tclrun(write("sizes.tcl", SIZES), headless_env)
if done.returncode != 0 or done.stdout.split() != ["1920", "1080", "508", "285", "1"]:
    failures.append(f"without a display: status {done.returncode}, printed {done.stdout!r}, {done.stderr!r}")

display = Display("1280x1024x24")
try:
    # The display's own size: 1280 x 1024 pixels, 338 x 270 mm.
    done = tclrun(os.path.join(WORK, "sizes.tcl"), display.env())
    if done.returncode != 0 or done.stdout.split() != ["1280", "1024", "338", "270", "1"]:
        failures.append(f"on 1280 x 1024: status {done.returncode}, printed {done.stdout!r}, {done.stderr!r}")

    script = write("screen.tcl", SCREEN)
    run = subprocess.Popen([TCLRUN, script], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           env=display.env(), cwd=WORK)
    try:
        first = run.stdout.readline().split()
        if first != ["240", "212"]:
            failures.append(f"SET SCREEN centred the screen at {first} on 1280 x 1024, not at 240, 212")
        found = display.xdo("search", "--sync", "--onlyvisible", "--name", "^centred$").stdout.split()
        if not found:
            failures.append("the screen window did not show")
        else:
            window = found[0]
            where = display.place(window)
            if where != (240, 212, 800, 600):
                failures.append(f"the centred screen's window stands at {where} (x, y, width, height)")
            # Painted red once shown (the first paint may take a moment on a loaded machine).
            deadline = time.monotonic() + 20
            while not red(pixel(display, window, 400, 300)) and time.monotonic() < deadline:
                time.sleep(0.1)
            if not red(pixel(display, window, 400, 300)):
                failures.append(f"the screen was never painted red: {pixel(display, window, 400, 300)}")
            else:
                # Unmapped and mapped again, the window has lost its pixels: the script's 2 ms waits must
                # let it paint itself again.
                display.xdo("windowunmap", "--sync", window)
                display.xdo("windowmap", "--sync", window)
                deadline = time.monotonic() + 10
                while not red(pixel(display, window, 400, 300)) and time.monotonic() < deadline:
                    time.sleep(0.1)
                if not red(pixel(display, window, 400, 300)):
                    failures.append("mapped again during a loop of TICKS 2, the screen stayed "
                                    f"{pixel(display, window, 400, 300)}, not red")
    finally:
        open(os.path.join(WORK, "done"), "w").close()
        try:
            out, err = run.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            run.kill()
            out, err = run.communicate()
        if run.returncode != 0 or out.split() != ["end"]:
            failures.append(f"the screen script ended with {run.returncode}: {out!r} {err!r}")
finally:
    display.close()

shutil.rmtree(WORK, ignore_errors=True)
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
