#!/usr/bin/python3
# Runs one example of examples/ as its README line says, in a copy of the folder, and checks what it
# made with outside readers (xlrd for the workbooks). Each example is a test of its own:
#
#   run_examples.py reaction_time BIN EXAMPLES WORK   the workbench's Run on a private X display, twice;
#                                                     xdotool presses the space bar as a subject would,
#                                                     then runs a script of a newcomer's own after it
#   run_examples.py recording_session BIN EXAMPLES WORK   tclrun against the simulated recorder (recsim),
#                                                     chaining to a script of a newcomer's own
#   run_examples.py diary BIN EXAMPLES WORK           qdfrun with the example's answers file
#   run_examples.py lowpass BIN EXAMPLES WORK         spilc: compile, load into a container, run
#
# BIN is the folder of the built programs.
import os
import re
import shutil
import subprocess
import sys
import time

NAME, BIN, EXAMPLES, WORK = sys.argv[1:5]
HERE = os.path.join(WORK, NAME)


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


# A newcomer's own script, run after an example in the same program: a number it writes shows the
# workbench's decimal comma, whatever separator the example's NFORMAT chose for itself (the separator
# outlives a run, the number form does not).
AFTER_SCRIPT = 'b2 = 42\nOUTPUT "after.txt"\nSAVE "b2=", b2\nCLOSE OUTPUT\nPRINT "b2=", b2, "\\n"\n'
AFTER_LINE = "b2=42,0000"


def write_after_script(folder):
    path = os.path.join(folder, "after.tcl")
    open(path, "w").write(AFTER_SCRIPT)
    return path


def examples_keep_the_comma():
    # No example gives later scripts the decimal point: each NFORMAT of an example keeps the comma.
    for name in sorted(os.listdir(EXAMPLES)):
        if name.endswith(".tcl"):
            for line in open(os.path.join(EXAMPLES, name)):
                m = re.match(r"\s*NFORMAT\s*=\s*([^/]*)", line)
                if m and ("," not in m.group(1) or "." in m.group(1)):
                    fail(f"{name}: {line.strip()} sets the decimal point for every later script")


def fresh_copy():
    shutil.rmtree(HERE, ignore_errors=True)
    shutil.copytree(EXAMPLES, HERE)
    return HERE


def read_xls(path):
    import xlrd
    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_index(0)
    return sheet.name, [sheet.row_values(r) for r in range(sheet.nrows)]


class PrivateDisplay:
    """An X server of the test's own, so that the keys it presses reach nothing else."""

    def __enter__(self):
        self.server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        number = self.server.stdout.readline().strip()
        if not number:
            fail("Xvfb did not start")
        self.name = ":" + number
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait(10)

    def key_repeat_on(self):
        """Whether the server repeats a key held down (the X keyboard control's global auto-repeat)."""
        import ctypes

        class KeyboardState(ctypes.Structure):
            _fields_ = [("key_click_percent", ctypes.c_int), ("bell_percent", ctypes.c_int),
                        ("bell_pitch", ctypes.c_uint), ("bell_duration", ctypes.c_uint),
                        ("led_mask", ctypes.c_ulong), ("global_auto_repeat", ctypes.c_int),
                        ("auto_repeats", ctypes.c_char * 32)]

        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XGetKeyboardControl.argtypes = [ctypes.c_void_p, ctypes.POINTER(KeyboardState)]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.name.encode())
        if not display:
            return False
        state = KeyboardState()
        x11.XGetKeyboardControl(display, ctypes.byref(state))
        x11.XCloseDisplay(display)
        return state.global_auto_repeat == 1  # AutoRepeatModeOn

    def xdo(self, *args, timeout=60):
        env = dict(os.environ, DISPLAY=self.name)
        try:
            return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return subprocess.CompletedProcess(args, 1, "", "")


def reaction_time():
    examples_keep_the_comma()
    folder = fresh_copy()
    # The workbench from a program folder of its own (it writes its preferences there), on a private X
    # display: the script runs from the Script menu's Run, and the space bar is pressed as a subject would.
    # It runs twice, as for two participants: the second run's results go below the first's.
    program = os.path.join(WORK, NAME + "_program")
    shutil.rmtree(program, ignore_errors=True)
    os.makedirs(program)
    shutil.copy(os.path.join(BIN, "kolvenrast"), program)
    script = os.path.join(folder, "reaction_time.tcl")
    after = write_after_script(folder)
    text = os.path.join(folder, "reaction_times.txt")
    workbook = os.path.join(folder, "reaction_times.xls")

    def workbook_rows():
        try:
            return len(read_xls(workbook)[1])
        except Exception:
            return 0

    def text_lines():
        try:
            return open(text).read().count("\n")
        except OSError:
            return 0

    with PrivateDisplay() as display:
        # The first participant leans on the start key: the server must repeat it as a keyboard does.
        if not display.key_repeat_on():
            fail("the X server does not repeat a key held down")
        env = dict(os.environ, DISPLAY=display.name)
        env.pop("QT_QPA_PLATFORM", None)
        bench = subprocess.Popen([os.path.join(program, "kolvenrast"), script, after], cwd=program, env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for participant in (1, 2):
                found = display.xdo("search", "--sync", "--onlyvisible", "--name", "^reaction_time.tcl$")
                if not found.stdout.split():
                    fail(f"run {participant}: the workbench showed no document window")
                display.xdo("windowfocus", "--sync", found.stdout.split()[0])
                display.xdo("key", "ctrl+r")
                found = display.xdo("search", "--sync", "--onlyvisible", "--name", "^Reaction time$")
                if not found.stdout.split():
                    fail(f"run {participant}: the script showed no screen")
                if participant == 1:
                    # The first participant holds the start key down through the whole first trial (until
                    # its line is written: the heading's and its own) and gives no answer in it.
                    display.xdo("windowfocus", "--sync", found.stdout.split()[0])
                    display.xdo("keydown", "space")
                    deadline = time.time() + 60
                    while text_lines() < 2 and time.time() < deadline:
                        time.sleep(0.05)
                    display.xdo("keyup", "space")
                rows = 1 + 6 * participant
                deadline = time.time() + 90
                if participant == 1:
                    # The space bar every 400 ms until the run's rows are in the workbook: the first press
                    # ends the instructions, then each 1.5-second response window gets three or four, and
                    # each fixation one to four that answer nothing.
                    while workbook_rows() < rows and time.time() < deadline:
                        display.xdo("key", "space")
                        time.sleep(0.4)
                else:
                    # The second participant starts, then taps the space bar as each trial begins (in its
                    # fixation, which lasts 0.8 to 1.5 s) and answers with a fresh press 1.6 s later, when
                    # the disc is surely up.
                    display.xdo("key", "space")
                    for trial in range(6):
                        while text_lines() < 7 + trial and time.time() < deadline:
                            time.sleep(0.02)
                        display.xdo("key", "space")
                        time.sleep(1.6 if trial else 2.0)
                        display.xdo("key", "space")
                    while workbook_rows() < rows and time.time() < deadline:
                        time.sleep(0.1)
                time.sleep(1)
            # Then the newcomer's own script, from its document in the same workbench, once the run has
            # ended and the documents are back.
            found = display.xdo("search", "--sync", "--onlyvisible", "--name", "^after.tcl$")
            if not found.stdout.split():
                fail("the second document did not come back after the run")
            display.xdo("windowfocus", "--sync", found.stdout.split()[0])
            display.xdo("key", "ctrl+r")
            written = os.path.join(folder, "after.txt")
            deadline = time.time() + 30
            while not (os.path.exists(written) and open(written).read()) and time.time() < deadline:
                time.sleep(0.2)
        finally:
            bench.kill()
            bench.wait(10)
    lines = open(text).read().splitlines()
    if lines[0] != "date\ttime\ttrial\tforeperiod_ms\tkey\trt_ms" or len(lines) != 13:
        fail(f"reaction_times.txt does not hold both runs under one heading: {lines}")
    runs = []
    for n, line in enumerate(lines[1:]):
        date, clock, *numbers = line.split("\t")
        if not re.fullmatch(r"\d\d-\d\d-\d\d", date) or not re.fullmatch(r"\d\d:\d\d:\d\d", clock):
            fail(f"the run's date and time in {line!r}")
        trial, delay, key, rt = (float(v) for v in numbers)
        if trial != n % 6 + 1 or not 800 <= delay <= 1500:
            fail(f"trial line {line!r}")
        # The start key held through the first trial of the first run answers nothing in it, nor does any
        # repeat of it: the trial has no key.
        if n == 0:
            if key != 0 or rt != 0:
                fail(f"trial line {line!r}: the start key held from before the disc is no response")
        elif n < 6:
            if key != 32 or not 0 <= rt <= 1500:
                fail(f"trial line {line!r}: the space bar was pressed every 400 ms")
        # The tap in the fixation is no response (it would count from the disc, 0 ms): the fresh press
        # made 1.6 s after the trial began is, with its own reaction time, 1.6 s less the foreperiod and
        # what the drawing and the display took. The first trial's answer may come before its disc, after
        # the files are set up.
        elif n == 6:
            if (key, rt) != (0, 0) and (key != 32 or not 0 <= rt <= 1500):
                fail(f"trial line {line!r}: the first trial of the second run")
        elif key != 32 or not 30 <= rt <= 1500 or not -20 <= rt - (1600 - delay) <= 400:
            fail(f"trial line {line!r}: a tap in the fixation, then a fresh press 1.6 s after the trial began")
        if n % 6 == 0:
            runs.append((date, clock))
        elif (date, clock) != runs[-1]:
            fail(f"a run's lines carry different start times: {lines}")
    if runs[0] == runs[1]:
        fail(f"both runs carry the same start time: {runs}")
    after_text = open(written).read() if os.path.exists(written) else None
    if after_text != AFTER_LINE:
        fail(f"a script run after the example wrote {after_text!r}, not {AFTER_LINE!r}")
    name, rows = read_xls(workbook)
    if name != "Reaction times" or rows[0] != ["Date", "Time", "Trial", "Foreperiod (ms)", "Key", "Reaction time (ms)"]:
        fail(f"workbook head: {name} {rows[:1]}")
    table = [line.split("\t")[:2] + [float(v) for v in line.split("\t")[2:]] for line in lines[1:]]
    if rows[1:] != table:
        fail(f"workbook rows {rows[1:]} differ from the text file {table}")


# What the recording example says after STOP ONL gave ZDDRC 1.
def ended_before(frames):
    return "The online stream ended before the stop (ZDDRC 1 after STOP ONL: the recorder's link went, or the " \
           f"recorder fell silent, during online acquisition): the online recording breaks off after {frames} frames.\n"


def recording_session():
    examples_keep_the_comma()
    folder = fresh_copy()
    path = os.path.join(folder, "recording_session.tcl")
    text = open(path).read()
    # The simulator is started as the example's head says, with the options written there.
    m = re.search(r"^//\s+build/bin/recsim(( --?[a-z-]+( \d+)?)*)\s*$", text, flags=re.M)
    if not m:
        fail("the example's head names no recsim command")
    recsim = [os.path.join(BIN, "recsim"), *m.group(1).split()]
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    tclrun = os.path.join(BIN, "tclrun")
    seconds = 3
    # Beside the session as the README runs it, more in copies of their own, at the same time (each
    # waits on its recorder most of the time): one on a recorder that a session stopped early left
    # recording (a run's end sends no stop), one on a line where no recorder answers, one with no port
    # named (as from the workbench's Start menu; tclrun has no port of its own), one on a recorder that
    # goes silent after half a second of online frames (its line stays up) and is stopped 2.5 seconds
    # later, one on a recorder whose link goes as online
    # acquisition starts (nothing comes online), one on a recorder over TCP whose link drops after a
    # second of online frames and takes a new connection at once (a network blink), and two whose card
    # copies fail in ways of their own: a card whose header claims more than the card holds, and a block
    # that keeps arriving damaged.
    def copy_of(suffix):
        copy = HERE + suffix
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(EXAMPLES, copy)
        return copy, os.path.join(copy, "recording_session.tcl")

    busy_folder, busy_path = copy_of("_busy")
    silent_folder, silent_path = copy_of("_silent")
    lost_folder, lost_path = copy_of("_lost")
    empty_folder, empty_path = copy_of("_empty")
    unnamed_folder, unnamed_path = copy_of("_unnamed")
    claimed_folder, claimed_path = copy_of("_claimed")
    damaged_folder, damaged_path = copy_of("_damaged")
    blink_folder, blink_path = copy_of("_blink")
    lost_frames = 50
    blink_frames = 100
    import pty
    master, slave = pty.openpty()
    silent_line_port = os.ttyname(slave)
    sims = []
    try:
        for extra in ([], [], ["--drop-after", str(lost_frames)], ["--drop-after", "0"], ["--claim", "4294967040"],
                      ["--bad-block", "3"], ["--tcp", "--drop-after", str(blink_frames)]):
            sims.append(subprocess.Popen(recsim + extra, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True))
        port, busy_port, lost_port, empty_port, claimed_port, damaged_port, blink_port = (
            sim.stdout.readline().strip() for sim in sims)
        for p in (port, busy_port, lost_port, empty_port, claimed_port, damaged_port):
            if not p.startswith("/dev/"):
                fail(f"recsim printed {p!r}")
        if not blink_port.startswith("@127.0.0.1:"):
            fail(f"recsim --tcp printed {blink_port!r}")

        def settings(source, values):
            for setting, value in values:
                source, count = re.subn(rf'^{setting} = \S+', f'{setting} = {value}', source, flags=re.M)
                if count != 1:
                    fail(f"the example has no setting {setting}")
            return source

        # As the example's head says: the simulator's port goes into the line "port = ". Its other
        # settings are shortened: three seconds online, a second of viewer (no key comes in tclrun).
        text = settings(text, (("port", f'"{port}"'), ("seconds", str(seconds)), ("viewtime", "1")))
        # After its last line the run goes on with a newcomer's own script in the same program, as the
        # next script run in the workbench would.
        write_after_script(folder)
        open(path, "w").write(text + '\nCHAIN "after.tcl"\n')
        # The others shortened further: a second online, no time in the viewer.
        open(busy_path, "w").write(settings(text, (("port", f'"{busy_port}"'), ("seconds", "1"), ("viewtime", "0"))))
        open(silent_path, "w").write(settings(text, (("port", f'"{os.ttyname(slave)}"'), ("seconds", "1"),
                                                     ("viewtime", "0"))))
        open(lost_path, "w").write(settings(text, (("port", f'"{lost_port}"'), ("seconds", "3"), ("viewtime", "0"))))
        open(empty_path, "w").write(settings(text, (("port", f'"{empty_port}"'), ("seconds", "1"), ("viewtime", "0"))))
        open(unnamed_path, "w").write(settings(text, (("port", '""'), ("seconds", "1"), ("viewtime", "0"))))
        open(claimed_path, "w").write(settings(text, (("port", f'"{claimed_port}"'), ("seconds", "1"),
                                                      ("viewtime", "0"))))
        open(damaged_path, "w").write(settings(text, (("port", f'"{damaged_port}"'), ("seconds", "1"),
                                                      ("viewtime", "0"))))
        open(blink_path, "w").write(settings(text, (("port", f'"{blink_port}"'), ("seconds", "2"), ("viewtime", "0"))))
        # An earlier run's online recording beside the session: the run keeps its own files and leaves it.
        earlier = os.path.join(folder, "session_1_online.zdd")
        open(earlier, "wb").write(b"an earlier run's recording")
        stopped = os.path.join(busy_folder, "stopped.tcl")
        open(stopped, "w").write(f'SET SPORT "{busy_port}", 4, 0\nSTART REC "", 0\nPRINT "started ", ZDDRC, "\\n"\n')
        left = subprocess.run([tclrun, stopped], capture_output=True, text=True, env=env, timeout=60)
        if left.returncode != 0 or not left.stdout.startswith("started 0"):
            fail(f"the stopped session did not start its recording: {left.stdout}{left.stderr}")
        runs = [subprocess.Popen([tclrun, p], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
                for p in (path, busy_path, silent_path, lost_path, empty_path, unnamed_path, claimed_path,
                          damaged_path, blink_path)]
        outputs = [r.communicate(timeout=120) for r in runs]
        run, again, quiet, lost, empty, unnamed, claimed, damaged, blink = (
            subprocess.CompletedProcess(r.args, r.returncode, *out) for r, out in zip(runs, outputs))
    finally:
        received = ""
        for sim in sims:
            sim.stdin.close()
            received += sim.stderr.read()
            sim.wait(10)
        os.close(slave)
        os.close(master)
    if run.returncode != 0:
        fail(f"tclrun ended with {run.returncode}:\n{run.stdout}\n{run.stderr}")
    print(run.stdout)
    # Before the recorder's slow start the example says what it is doing.
    first = run.stdout.splitlines()[:1]
    if first != ["Starting the card recording and online acquisition: this takes about six seconds."]:
        fail(f"the first line: {first}")
    card = os.path.join(folder, "session_2_card.zdd")
    if not os.path.exists(card) or os.path.getsize(card) != 20000:
        fail(f"the card was not copied into the run's own file session_2_card.zdd: {run.stdout}")
    if open(earlier, "rb").read() != b"an earlier run's recording":
        fail("the run wrote over an earlier run's online recording")
    if not os.path.exists(os.path.join(folder, "session_2_online.zdd")):
        fail(f"the run's online recording is not session_2_online.zdd: {run.stdout}")
    # The definition's rate is the simulator's: so many frames a second as the definition's samples.
    m = re.search(r"Online frames: (\d+)", run.stdout)
    if not m or not 0.8 * seconds * 100 <= int(m.group(1)) <= 1.2 * seconds * 100:
        fail(f"{seconds} s at 100 frames a second: {run.stdout}")
    if "Card copied: 20000 bytes into session_2_card.zdd" not in run.stdout:
        fail(run.stdout)
    # The recording is as long as the session, within the start's and the stop's latency.
    m = re.search(r"Recording: 2 channels, (\d+) ms in session_2_online.zdd", run.stdout)
    if not m or abs(int(m.group(1)) - seconds * 1000) > 250:
        fail(f"a recording of {seconds * 1000} ms expected: {run.stdout}")
    if not received:
        fail("the simulator received nothing")
    if run.stdout.splitlines()[-1:] != [AFTER_LINE]:
        fail(f"the script run after the example printed {run.stdout.splitlines()[-1:]}, not {AFTER_LINE!r}")
    if "still recording" in run.stdout:
        fail(f"a recorder that was not recording was taken for a busy one: {run.stdout}")
    # The recording left going is stopped, and the session's own recording made.
    if again.returncode != 0:
        fail(f"tclrun ended with {again.returncode} after a stopped session:\n{again.stdout}\n{again.stderr}")
    if again.stdout.splitlines()[1:2] != ["The recorder is still recording (a session stopped early leaves its "
                                          "recording going): stopping that recording first."]:
        fail(f"a recording left going was not told and stopped: {again.stdout}")
    m = re.search(r"Online frames: (\d+)", again.stdout)
    if not m or not 80 <= int(m.group(1)) <= 120 or "Card copied: 20000 bytes" not in again.stdout:
        fail(f"the session after a stopped one: {again.stdout}")
    # A recorder that does not answer at all is told apart from a busy one, naming the port the run used:
    # the one the script names, or the workbench's choice when it names none.
    silent_line = f"The recorder does not answer, or its link went as it took the start (ZDDRC 1): is recsim " \
                  f"running, and does it serve the port {silent_line_port} named in this script?"
    if silent_line not in quiet.stdout or "still recording" in quiet.stdout:
        fail(f"a silent recorder: {quiet.stdout}{quiet.stderr}")
    if "The recorder does not answer, or its link went as it took the start (ZDDRC 1): is recsim running, and " \
            "does it serve the port chosen in the workbench's Recorder > Port" not in unnamed.stdout or "named in this script" in unnamed.stdout:
        fail(f"a run that names no port: {unnamed.stdout}{unnamed.stderr}")
    # Each failed card copy is explained by its own code, and what came online is kept.
    for failed, code, reason in ((claimed, -4, "the card holds no recording."),
                                 (damaged, -7, "a block of the card kept arriving damaged.")):
        if failed.returncode != 0 or f"The card could not be copied (error {code}): {reason}\n" not in failed.stdout \
                or "What came online is kept in session_1_online.zdd." not in failed.stdout:
            fail(f"a card copy that fails with {code}: {failed.stdout}{failed.stderr}")
    # A recorder that goes silent during online acquisition (its line up) is told twice: STOP ONL's ZDDRC
    # says the stream ended before the stop, 2.5 seconds after its last frame, and STOP REC finds no
    # recorder; no card copy is tried, and what came online is kept whole: every frame sent, in a
    # recording that the viewer opens.
    if lost.returncode != 0:
        fail(f"tclrun ended with {lost.returncode} on a recorder that went silent:\n{lost.stdout}\n{lost.stderr}")
    if "The recorder does not answer (ZDDRC 1) since online acquisition" not in lost.stdout \
            or "What came online is kept in session_1_online.zdd." not in lost.stdout \
            or "could not be copied" in lost.stdout or "Card copied" in lost.stdout:
        fail(f"a recorder that went silent during online acquisition: {lost.stdout}")
    if f"Online frames: {lost_frames}\n" not in lost.stdout:
        fail(f"the {lost_frames} frames sent before the recorder went silent: {lost.stdout}")
    if ended_before(lost_frames) not in lost.stdout:
        fail(f"a stream that fell silent 2.5 seconds before the stop: {lost.stdout}")
    m = re.search(r"Recording: 2 channels, (\d+) ms", lost.stdout)
    if not m or abs(int(m.group(1)) - lost_frames * 10) > 10:  # within one sample's period
        fail(f"an online recording of {lost_frames} frames at 100 a second: {lost.stdout}")
    # A link that drops during online acquisition and is back at once: STOP ONL tells the run that its
    # stream broke off, which the run says; the recorder answers again, so its card is copied and what came
    # online (the frames before the drop) opens in the viewer. No other run says so.
    if blink.returncode != 0 or ended_before(blink_frames) not in blink.stdout or f"Online frames: {blink_frames}\n" not in blink.stdout \
            or "Card copied: 20000 bytes into session_1_card.zdd" not in blink.stdout:
        fail(f"a link that dropped during online acquisition and came back: {blink.stdout}{blink.stderr}")
    m = re.search(r"Recording: 2 channels, (\d+) ms", blink.stdout)
    if not m or abs(int(m.group(1)) - blink_frames * 10) > 10:
        fail(f"an online recording of {blink_frames} frames at 100 a second: {blink.stdout}")
    for told in (run, again, empty, claimed, damaged):
        if "The online stream ended before the stop" in told.stdout:
            fail(f"a stream that was not broken off by its link was told so: {told.stdout}")
    # A recorder whose link goes as online acquisition starts: nothing came online, which the run says; it
    # opens no viewer (no recording is loaded) and ends without an error.
    if empty.returncode != 0 or "Runtimer Error" in empty.stderr:
        fail(f"tclrun ended with {empty.returncode} when nothing came online:\n{empty.stdout}\n{empty.stderr}")
    if "Online frames: 0\n" not in empty.stdout \
            or "Nothing came online: there is no online recording to show." not in empty.stdout \
            or "Recording:" in empty.stdout or "What came online is kept" in empty.stdout:
        fail(f"a run with nothing online: {empty.stdout}")


def diary():
    folder = fresh_copy()
    pages = os.path.join(folder, "pages.json")
    run = subprocess.run([os.path.join(BIN, "qdfrun"), "--answers", os.path.join(folder, "diary.answers"),
                          "--now", "2025-03-04 20:15:00", "--pages", pages, os.path.join(folder, "diary.qdf")],
                         capture_output=True, text=True, timeout=60, env=dict(os.environ, TMPDIR=folder))
    if run.returncode != 0:
        fail(f"qdfrun ended with {run.returncode}:\n{run.stdout}\n{run.stderr}")
    # The mood scale starts on its neutral middle.
    import json
    scales = [p for p in map(json.loads, open(pages, encoding="utf-8")) if p.get("page") == "scale"]
    if len(scales) != 1:
        fail(f"one scale page expected: {scales}")
    segments, selected = scales[0]["segments"], scales[0]["selected"]
    if selected is None or len(segments) % 2 != 1 or selected != len(segments) // 2 \
            or segments[selected].strip() != "0":
        fail(f"the mood scale does not start on its neutral middle: {segments}, selected {selected}")
    table = open(os.path.join(folder, "output_P01.txt"), encoding="utf-8", errors="replace").read().splitlines()
    if len(table) != 2:
        fail(f"output_P01.txt: {table}")
    head = table[0].split("\t")
    row = table[1].split("\t")
    for label in ("SLEEP", "MOOD", "DID", "NOTE"):
        if label not in head:
            fail(f"no column {label} in {head}")
    if row[head.index("NOTE")] != "quiet day":
        fail(f"the typed note: {row}")
    name, rows = read_xls(os.path.join(folder, "output_P01.xls"))
    if [str(v) for v in rows[0]] != head:
        fail(f"workbook head {rows[0]} differs from the table's {head}")
    # A slow typist: the note page's time-out runs from the page's appearance whatever is typed, so a note
    # finished two minutes after the page appeared must still be taken, and the run end normally. The
    # answers are the example's with the clock moved on before the note.
    answers = open(os.path.join(folder, "diary.answers"), encoding="utf-8").read().splitlines()
    note = answers.index("quiet day")
    slow = os.path.join(folder, "slow.answers")
    with open(slow, "w", encoding="utf-8") as f:
        f.write("\n".join(["P02" + answers[0][answers[0].index(","):]] + answers[1:note] + ["WAIT 120"] + answers[note:]) + "\n")
    run = subprocess.run([os.path.join(BIN, "qdfrun"), "--answers", slow, "--now", "2025-03-04 20:15:00",
                          os.path.join(folder, "diary.qdf")],
                         capture_output=True, text=True, timeout=60, env=dict(os.environ, TMPDIR=folder))
    if run.returncode != 0:
        fail(f"qdfrun with a slow note ended with {run.returncode}:\n{run.stdout}\n{run.stderr}")
    table = open(os.path.join(folder, "output_P02.txt"), encoding="utf-8", errors="replace").read().splitlines()
    row = table[-1].split("\t") if len(table) == 2 else []
    if row[-1:] != ["ENDINP"] or row[head.index("NOTE")] != "quiet day":
        fail(f"a note typed in two minutes was not taken: {table}")


def lowpass():
    folder = fresh_copy()
    spilc = os.path.join(BIN, "spilc")
    compiled = subprocess.run([spilc, os.path.join(folder, "lowpass.spl")], capture_output=True, text=True, timeout=60)
    if compiled.returncode != 0 or not os.path.exists(os.path.join(folder, "lowpass.bin")):
        fail(f"spilc ended with {compiled.returncode}:\n{compiled.stdout}\n{compiled.stderr}")
    container = os.path.join(folder, "klspils.bin")
    loaded = subprocess.run([spilc, "--load", os.path.join(folder, "lowpass.bin"), "0", container],
                            capture_output=True, text=True, timeout=60)
    if loaded.returncode != 0:
        fail(f"spilc --load ended with {loaded.returncode}: {loaded.stderr}")
    ran = subprocess.run([spilc, "--run", container, "0", os.path.join(folder, "recording.def"), "1"],
                         input="4\n8\n12\n16\n20\n", capture_output=True, text=True, timeout=60)
    if ran.returncode != 0 or ran.stdout.split() != ["1", "3", "6", "10", "14"]:
        fail(f"spilc --run ended with {ran.returncode}: {ran.stdout!r} {ran.stderr}")


{"reaction_time": reaction_time, "recording_session": recording_session, "diary": diary, "lowpass": lowpass}[NAME]()
print("ok")
