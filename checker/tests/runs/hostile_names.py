#!/usr/bin/python3
"""Makes a class whose learners have the names a file system allows and a
naive checker trips over, then holds ./check --class to them: every learner
is checked, no name runs a command, the table, the CSV file and the JUnit
file each hold every learner once, and none of them turns around what a
control of bidirectional text in a name precedes.

Usage: hostile_names.py WORK"""
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
EXPECT = os.path.join(ROOT, "checker", "tests", "runs", "expect_check.py")

NAMES = [
    "x]==] sh -c [==[touch PWNED #]==] PROPERTIES A [==[",
    "x]==]",
    "$(touch PWNED)",
    "`touch PWNED`; touch PWNED",
    "tab\there",
    "line\nfeed",
    "=HYPERLINK(\"PWNED\")",
    "-rf",
    "@sum",
    "back\\slash",
    "quotes \"double\" and 'single'",
    "Müller Jörg",
    "\x1b[31mred",
    "\u202eexe.txt",
    "\u2067=1+1",
    "left\u202eright",
    "b\xe4d".encode("latin-1").decode("utf-8", "surrogateescape"),
]
# Characters that turn around, or hide, the text that follows them.
STEERING = "\u202e\u2067\x1b"


def main():
    work = sys.argv[1]
    shutil.rmtree(work, ignore_errors=True)
    klass = os.path.join(work, "class")
    for name in NAMES:
        folder = os.path.join(klass, name)
        os.makedirs(folder)
        shutil.copy(os.path.join(ROOT, "demos", "loop.cpp"), folder)
    csv_file = os.path.join(work, "class.csv")
    junit = os.path.join(work, "junit.xml")
    done = subprocess.run(
        [EXPECT, os.path.join(work, "run"), "0", "--confined-only", "--nowhere", "PWNED",
         "--table-is-csv", csv_file, "--junit", junit, *[part for char in STEERING for part in ("--never", char)],
         "--", "--class", klass, "--csv", csv_file, "--junit", junit,
         "--reports", os.path.join(work, "reports")], check=False)
    if done.returncode != 0:
        return done.returncode
    reports = sorted(name for name in os.listdir(os.path.join(work, "reports")) if name.endswith(".txt"))
    wanted = sorted(name + ".txt" for name in NAMES)
    if reports != wanted:
        print(f"the reports are not one a learner:\n{reports}\n{wanted}")
        return 1
    if os.path.lexists(os.path.join(ROOT, "PWNED")):
        print("a name ran a command")
        return 1
    with open(junit, encoding="utf-8", errors="surrogateescape") as file:
        raw = sorted({f"U+{ord(char):04X}" for char in file.read() if char in STEERING})
    if raw:
        print(f"the JUnit file holds, as they are, characters that steer its text: {raw}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
