#!/usr/bin/python3
# Every program the project ships answers --help with its usage on standard output and exit status 0,
# and refuses every argument it does not take with its usage on standard error and exit status 64,
# before it does anything else. recsim's help says what each option of its usage does, and each
# program's help lists the exit statuses that the README lists for it.
#
# usage: programs_help.py BIN README
import os
import re
import shutil
import subprocess
import sys
import tempfile

BIN, README = (os.path.abspath(a) for a in sys.argv[1:3])
PROGRAMS = ["kolvenrast", "tclrun", "qdfrun", "spilc", "termrun", "recsim"]
failures = []

scratch = tempfile.mkdtemp(prefix="kolv-args-")
script = os.path.join(scratch, "s.tcl")
open(script, "w").write("END\n")
plain_file = os.path.join(scratch, "plain.txt")
open(plain_file, "w").write("not a folder\n")

# Each kind of argument a program does not take, for every program that has it.
BAD = {
    "tclrun": [["--bogus", script], ["-h"], ["-h", script], ["--home"], ["--home", scratch],
               [script, script], [], ["--plain-interpreter"]],
    "qdfrun": [["--bogus", "x.qdf"], ["-h"], ["--answers"], ["--answers", "a", "--home"], ["a.qdf", "b.qdf"], [],
               ["--now", "yesterday", "x.qdf"]],
    "spilc": [["--bogus", "x.spl"], ["-h"], [], ["a.spl", "b.spl"], ["--load", "p.bin", "0"],
              ["--run", "k.bin", "0", "x.def"], ["--load", "--run", "a", "b", "c"]],
    "termrun": [["--bogus"], ["-h"], [], ["--home"], ["--home", scratch, "--port"], ["--home", plain_file],
                ["--home", scratch, "extra"], ["--port", "/dev/pts/0"]],
    "recsim": [["--bogus"], ["-h"], ["extra"], ["--card"], ["--card", "abc"], ["--card", "-5"], ["--card", "12x"],
               ["--card", ""], ["--card", " 12"], ["--card", "+12"], ["--card", "99999999999999999999"],
               ["--card", "268435457"], ["--claim", "4294967296"], ["--card-kb", "1000000"],
               ["--frame-rate", "x"], ["--frame-rate", "-1"], ["--baud", "zz"], ["--bad-block", "q"],
               ["--subtype", "256"], ["--pad-texts", "1"],
               ["--bad-times", "1.5"], ["--garbage-every", "-3"], ["--drop-after", "0x10"],
               ["--tcp", "--port", "65536"], ["--port", "5000"], ["--tcp", "--relay-hold", "-1"],
               ["--relay-cr", "60"], ["--tcp", "--relay-cr", "10001"], ["--tcp", "--relay-hold", "5", "--relay-cr", "5"],
               ["--nul-texts", "--short-texts"], ["--pad-texts", "--nul-texts"]],
}

for name in PROGRAMS:
    path = f"{BIN}/{name}"
    helped = subprocess.run([path, "--help"], capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
    if helped.returncode != 0 or not helped.stdout.startswith(f"usage: {name} ") or "Exit status" not in helped.stdout:
        failures.append(f"{name} --help: status {helped.returncode}, stdout {helped.stdout[:200]!r}")
    if name == "recsim":
        options = set(re.findall(r"\[(--[a-z-]+)", helped.stdout.split("Serves")[0]))
        described = set(re.findall(r"^  (--[a-z-]+) ", helped.stdout, flags=re.M))
        if not options or options - described:
            failures.append(f"recsim --help does not describe {sorted(options - described)}")
    for args in BAD.get(name, []):
        # The working folder is the scratch folder, so that nothing a program wrongly took lands elsewhere.
        refused = subprocess.run([path, *args], capture_output=True, text=True, timeout=120,
                                 stdin=subprocess.DEVNULL, cwd=scratch)
        if refused.returncode != 64 or "usage: " + name not in refused.stderr or refused.stdout:
            failures.append(f"{name} {args}: status {refused.returncode}, stdout {refused.stdout[:100]!r}, "
                            f"stderr {refused.stderr[:200]!r}")

# What it takes it still takes: recsim with numbers in range serves and ends with its input.
served = subprocess.run([f"{BIN}/recsim", "--card", "0", "--frame-rate", "100", "--baud", "0", "--bad-block", "0",
                         "--bad-times", "2", "--card-kb", "999999", "--claim", "4294967295", "--subtype", "255",
                         "--pad-texts"],
                        capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
if served.returncode != 0 or not served.stdout.startswith("/dev/"):
    failures.append(f"recsim with numbers in range: status {served.returncode}, {served.stdout!r} {served.stderr[:200]!r}")
for relay in (["--relay-hold", "60"], ["--relay-cr", "60", "--nul-texts"]):
    relayed = subprocess.run([f"{BIN}/recsim", "--tcp", *relay], capture_output=True, text=True, timeout=30,
                             stdin=subprocess.DEVNULL)
    if relayed.returncode != 0 or not re.match(r"@127\.0\.0\.1:\d+\n", relayed.stdout):
        failures.append(f"recsim behind its relay {relay}: status {relayed.returncode}, {relayed.stdout!r} "
                        f"{relayed.stderr[:200]!r}")


# The exit statuses a text lists: the numbers that open the items of its "Exit status" sentence.
def statuses(sentence_text):
    m = re.search(r"[Ee]xit status:? (.*?)(\.\s|\.$)", sentence_text, flags=re.S)
    if not m:
        return None
    return sorted({int(n) for n in re.findall(r"(?:^|, )(\d+)\b", m.group(1))})


readme = open(README).read()
section = readme.split("## The programs", 1)[1].split("\n## ", 1)[0]
bullets = {}
for bullet in re.split(r"\n- ", section):
    m = re.match(r"`build/bin/([a-z]+)", bullet)
    if m:
        bullets[m.group(1)] = " ".join(bullet.split())
for name in PROGRAMS:
    helped = subprocess.run([f"{BIN}/{name}", "--help"], capture_output=True, text=True, timeout=120,
                            stdin=subprocess.DEVNULL)
    in_help = statuses(" ".join(helped.stdout.split()))
    in_readme = statuses(bullets.get(name, ""))
    if in_help is None or in_help != in_readme:
        failures.append(f"{name}: --help lists exit statuses {in_help}, the README {in_readme}")
    if name != "kolvenrast" and in_help and 64 not in in_help:
        failures.append(f"{name}: --help does not list 64")

shutil.rmtree(scratch, ignore_errors=True)
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
