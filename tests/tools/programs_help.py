#!/usr/bin/python3
# Every program the project ships answers --help with its usage on standard output and exit status 0,
# and refuses an option it does not know with its usage on standard error and exit status 64. recsim's
# help says what each option of its usage does.
#
# usage: programs_help.py BIN
import re
import subprocess
import sys

BIN = sys.argv[1]
PROGRAMS = ["kolvenrast", "tclrun", "qdfrun", "spilc", "termrun", "recsim"]
failures = []

for name in PROGRAMS:
    path = f"{BIN}/{name}"
    helped = subprocess.run([path, "--help"], capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    if helped.returncode != 0 or not helped.stdout.startswith(f"usage: {name} ") or "Exit status" not in helped.stdout:
        failures.append(f"{name} --help: status {helped.returncode}, stdout {helped.stdout[:200]!r}")
    if name == "kolvenrast":
        continue  # the workbench opens any other argument as a document
    refused = subprocess.run([path, "--no-such-option", "x"], capture_output=True, text=True, timeout=30,
                             stdin=subprocess.DEVNULL)
    if refused.returncode != 64 or "usage:" not in refused.stderr:
        failures.append(f"{name} --no-such-option: status {refused.returncode}, stderr {refused.stderr[:200]!r}")
    if name == "recsim":
        options = set(re.findall(r"\[(--[a-z-]+)", helped.stdout.split("Serves")[0]))
        described = set(re.findall(r"^  (--[a-z-]+) ", helped.stdout, flags=re.M))
        if not options or options - described:
            failures.append(f"recsim --help does not describe {sorted(options - described)}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
