#!/usr/bin/python3
# File and folder names that are not UTF-8 (a Latin-1 "é", the byte 0xE9) given on the command line of
# every program: each finds the file as the system names it, and what it writes beside lands in the
# same folder. The examples serve as the files, copied under such names into a scratch folder.
#
# usage: latin1_names.py BIN EXAMPLES
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import time

BIN, EXAMPLES = (os.path.abspath(os.fsencode(a)) for a in sys.argv[1:3])
failures = []

scratch = os.fsencode(tempfile.mkdtemp(prefix="kolv-latin1-"))
folder = os.path.join(scratch, b"d\xe9")       # a folder whose name is not UTF-8
os.mkdir(folder)


def run(args, **kw):
    if "input" not in kw:
        kw["stdin"] = subprocess.DEVNULL
    return subprocess.run([os.path.join(BIN, args[0]), *args[1:]], capture_output=True, timeout=120, **kw)


def check(what, done, expect=0):
    if done.returncode != expect:
        failures.append(f"{what}: status {done.returncode}, stdout {done.stdout[-300:]!r}, "
                        f"stderr {done.stderr[-300:]!r}")


def exists(what, path):
    if not os.path.isfile(path):
        failures.append(f"{what}: {path!r} was not written; the folder holds {sorted(os.listdir(os.path.dirname(path)))}")


# tclrun: a script of a Latin-1 name in a Latin-1 folder, its home folder the script's; a file it writes
# by a plain name lands beside it. Then the same with --home naming the Latin-1 folder.
script = os.path.join(folder, b"sk\xe9.tcl")
open(script, "w").write('PRINT "ran\\n"\nb1 = 7\nSTORE "stored.plist"\nEND\n')
done = run([b"tclrun", script])
check("tclrun", done)
if b"ran" not in done.stdout:
    failures.append(f"tclrun printed {done.stdout!r}")
exists("tclrun STORE", os.path.join(folder, b"stored.plist"))
os.remove(os.path.join(folder, b"stored.plist"))
elsewhere = os.path.join(scratch, b"elsewhere.tcl")
shutil.copy(script, elsewhere)
check("tclrun --home", run([b"tclrun", b"--home", folder, elsewhere]))
exists("tclrun --home STORE", os.path.join(folder, b"stored.plist"))
# Relative to the working folder as well.
check("tclrun relative", run([b"tclrun", b"sk\xe9.tcl"], cwd=folder))
# A Latin-1 name that names nothing is told as missing (66), not as a bad argument.
missing = run([b"tclrun", os.path.join(folder, b"n\xe9.tcl")])
check("tclrun missing", missing, 66)
# The message names it readably: each byte that is not UTF-8 as its Latin-1 character.
if b"cannot read" not in missing.stderr or "d\u00e9/n\u00e9.tcl".encode() not in missing.stderr:
    failures.append(f"tclrun missing: {missing.stderr!r}")

# qdfrun: the questionnaire, its answers and its page lines under Latin-1 names, the results in a
# Latin-1 home folder.
qdf = os.path.join(folder, b"di\xe9ry.qdf")
shutil.copy(os.path.join(EXAMPLES, b"diary.qdf"), qdf)
answers = os.path.join(folder, b"r\xe9ponses.answers")
shutil.copy(os.path.join(EXAMPLES, b"diary.answers"), answers)
pages = os.path.join(folder, b"pag\xe9s.json")
env = dict(os.environ, TMPDIR=os.fsdecode(scratch))
done = run([b"qdfrun", b"--answers", answers, b"--now", b"2025-03-04 20:15:00", b"--pages", pages, qdf], env=env)
check("qdfrun", done)
exists("qdfrun table", os.path.join(folder, b"output_P01.txt"))
exists("qdfrun pages", pages)
if os.path.isfile(pages) and b'"window"' not in open(pages, "rb").read():
    failures.append("qdfrun: the pages file holds no window line")
home = os.path.join(scratch, b"h\xe9me")
os.mkdir(home)
shutil.copy(qdf, os.path.join(home, b"diary.qdf"))
done = run([b"qdfrun", b"--answers", answers, b"--now", b"2025-03-04 20:15:00", b"--home", home,
            os.path.join(home, b"diary.qdf")], env=env)
check("qdfrun --home", done)
exists("qdfrun --home table", os.path.join(home, b"output_P01.txt"))

# spilc: compile a Latin-1 source (its RTSAV output and its definition beside it), load the program into a
# Latin-1 container, run it with a Latin-1 definition.
spl = os.path.join(folder, b"l\xe9wpass.spl")
shutil.copy(os.path.join(EXAMPLES, b"lowpass.spl"), spl)
shutil.copy(os.path.join(EXAMPLES, b"recording.def"), os.path.join(folder, b"recording.def"))
check("spilc", run([b"spilc", spl]))
exists("spilc RTSAV", os.path.join(folder, b"lowpass.bin"))
program = os.path.join(folder, b"pr\xe9gram.bin")
shutil.copy(os.path.join(folder, b"lowpass.bin"), program)
# A new container is made under a UTF-8 name; one of a Latin-1 name is then loaded into, as it is.
check("spilc --load new", run([b"spilc", b"--load", program, b"0", os.path.join(folder, b"k.bin")]))
container = os.path.join(folder, b"k\xe9.bin")
os.rename(os.path.join(folder, b"k.bin"), container)
check("spilc --load", run([b"spilc", b"--load", program, b"1", container]))
definition = os.path.join(folder, b"d\xe9f.def")
shutil.copy(os.path.join(EXAMPLES, b"recording.def"), definition)
done = run([b"spilc", b"--run", container, b"0", definition, b"1"], input=b"4\n8\n12\n16\n20\n")
check("spilc --run", done)
if done.stdout.split() != [b"1", b"3", b"6", b"10", b"14"]:
    failures.append(f"spilc --run printed {done.stdout!r}")

# termrun: a Latin-1 home folder is taken, not answered with the usage.
done = run([b"termrun", b"--home", folder], input=b"")
check("termrun --home", done)
if b"usage" in done.stderr:
    failures.append(f"termrun --home: {done.stderr!r}")

# The workbench, started on the display given with the documents named.
def workbench(display, documents):
    program_folder = os.path.join(scratch, b"program")
    if not os.path.isdir(program_folder):
        os.mkdir(program_folder)
        shutil.copy(os.path.join(BIN, b"kolvenrast"), program_folder)
    return subprocess.Popen([os.path.join(program_folder, b"kolvenrast"), *documents], cwd=program_folder,
                            env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


# A program of the X tools on the display; its output, or None when it failed.
def xtool(display, *args):
    try:
        done = subprocess.run(list(args), env=dict(os.environ, DISPLAY=display), capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        return None
    return done.stdout.decode(errors="replace").strip() if done.returncode == 0 else None


# The windows of the workbench whose names match, waited for; asked for again while they come and go
# (xdotool ends with an X error when a window it lists vanishes). Windows are looked for among this
# process's own only, as other tests may share the display.
def windows(display, bench, name, seconds):
    deadline = time.monotonic() + seconds
    while True:
        found = xtool(display, "xdotool", "search", "--all", "--onlyvisible", "--pid", str(bench.pid), "--name", name)
        if found:
            return found.split()
        if time.monotonic() > deadline or bench.poll() is not None:
            return []
        time.sleep(0.2)


def window_names(display, bench):
    return [xtool(display, "xdotool", "getwindowname", w) for w in windows(display, bench, ".*", 1)]


# An X server of this test's own, where the keys it types reach only its own windows: its DISPLAY value
# and the server, or None when Xvfb cannot be had.
def private_display():
    if not shutil.which("Xvfb"):
        return None, None
    for _ in range(5):
        # A display number of its own from a wide range: a number another test has just left may still be
        # cleaned up. The server writes its number when it is ready.
        ready_read, ready_write = os.pipe()
        server = subprocess.Popen(["Xvfb", f":{random.randint(1000, 30999)}", "-displayfd", str(ready_write),
                                   "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], pass_fds=(ready_write,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(ready_write)
        number = b""
        deadline = time.monotonic() + 15
        while b"\n" not in number and time.monotonic() < deadline and server.poll() is None:
            if select.select([ready_read], [], [], 0.2)[0]:
                chunk = os.read(ready_read, 64)
                if not chunk:
                    break
                number += chunk
        os.close(ready_read)
        if number.strip():
            return ":" + number.strip().decode(), server
        server.kill()
        server.wait(10)
    return None, None


# The workbench opens a Latin-1 document: a window titled by its name when only the folder is Latin-1,
# and no empty untitled document instead of it.
if os.environ.get("DISPLAY"):
    document = os.path.join(folder, b"doc.tcl")
    open(document, "w").write("PRINT 1\n")
    display = os.environ["DISPLAY"]
    bench = workbench(display, [document])
    try:
        if not windows(display, bench, "^doc.tcl$", 60):
            failures.append("kolvenrast showed no window for a document in a Latin-1 folder"
                            + (f" (it ended with status {bench.returncode})" if bench.poll() is not None
                               else f" (its windows: {window_names(display, bench)})"))
        elif windows(display, bench, "^untitled", 1):
            failures.append("kolvenrast opened an untitled document in place of the Latin-1 one")
    finally:
        bench.kill()
        bench.wait(10)

# Documents whose own names are not UTF-8, on a display of the test's own: each is titled by its name,
# a Latin-1 byte shown as its character and a byte that Latin-1 has no character for (0x85) as the
# replacement character. The script runs as the TCL script its name says, in its own folder (a file it
# writes by a plain name lands beside it), and saving it twice replaces the file of its own name.
private, server = private_display() if shutil.which("xdotool") else (None, None)
if private:
    utf8_folder = os.path.join(scratch, b"plain")
    os.mkdir(utf8_folder)
    cafe = os.path.join(utf8_folder, b"caf\xe9.tcl")
    open(cafe, "wb").write(b'OUTPUT "ran.txt"\nSAVE 7, ENDLINE\nCLOSE OUTPUT\nEND\n')
    odd = os.path.join(utf8_folder, b"x\x85y.tcl")
    open(odd, "wb").write(b"END\n")
    bench = workbench(private, [cafe, odd])

    def wait_for(what, seconds=20):
        deadline = time.monotonic() + seconds
        while not what() and time.monotonic() < deadline:
            time.sleep(0.1)
        return what()

    try:
        titled = windows(private, bench, "^caf\u00e9\\.tcl$", 60)
        if not titled:
            failures.append(f"kolvenrast titled caf\\xE9.tcl otherwise: {window_names(private, bench)}")
        if not windows(private, bench, "^x\ufffdy\\.tcl$", 5):
            failures.append(f"kolvenrast titled x\\x85y.tcl otherwise: {window_names(private, bench)}")
        if titled:
            xtool(private, "xdotool", "windowfocus", "--sync", titled[0])
            xtool(private, "xdotool", "key", "ctrl+r")
            ran = os.path.join(utf8_folder, b"ran.txt")
            if not wait_for(lambda: os.path.isfile(ran)):
                failures.append(f"the run of caf\\xE9.tcl wrote no ran.txt beside it: {sorted(os.listdir(utf8_folder))}")
            script = open(cafe, "rb").read()
            for added in (b"// one", b" two"):
                titled = windows(private, bench, "^caf\u00e9\\.tcl$", 20)
                if not titled:
                    failures.append("the window of caf\\xE9.tcl did not come back after the run")
                    break
                time.sleep(0.3)
                xtool(private, "xdotool", "windowfocus", "--sync", titled[0])
                # After a run the documents take typed text only once the user has clicked into one.
                xtool(private, "xdotool", "mousemove", "--window", titled[0], "--sync", "200", "200", "click", "1")
                xtool(private, "xdotool", "key", "ctrl+End")
                xtool(private, "xdotool", "type", added.decode())
                xtool(private, "xdotool", "key", "ctrl+s")
                script += added
                if not wait_for(lambda: open(cafe, "rb").read() == script, 10):
                    failures.append(f"saving caf\\xE9.tcl wrote {open(cafe, 'rb').read()!r}, not {script!r}")
                    break
            names = sorted(os.listdir(utf8_folder))
            if names != sorted([b"caf\xe9.tcl", b"x\x85y.tcl", b"ran.txt"]):
                failures.append(f"saving caf\\xE9.tcl left the folder with {names}")
    finally:
        bench.kill()
        bench.wait(10)
        server.kill()
        server.wait(10)

shutil.rmtree(scratch, ignore_errors=True)
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
