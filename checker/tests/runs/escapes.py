#!/usr/bin/python3
"""Holds ./check to showing names and what a compiler wrote escaped:
with a source misnamed temperatur<ESC>c.cpp, a file it cannot write and
a learner it does not know named with ESC, and a source whose compiler
error holds ESC and BEL, neither what it prints on the terminal nor its
page nor a learner's report holds a raw ESC or BEL, and the page shows
the compiler's error, escaped. What it builds is no learner's, and is
built unconfined, so that the test needs no bubblewrap.

Usage: escapes.py WORK"""
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
RAW = (b"\x1b", b"\x07")
# A compiler error that, printed raw, would set the terminal's title,
# clear it, reset it and ring its bell.
BROKEN = b"#error \x1b]0;PWNED\x07 \x1b[2J\x1bc rang\x07\nint main() {}\n"
MISNAMED = "temperatur\x1bc.cpp"


def check(work, *arguments):
    done = subprocess.run([os.path.join(ROOT, "check"), *arguments], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=dict(os.environ, CHECK_BUILD=os.path.join(work, "build")), check=False)
    return done.returncode, done.stdout


def make(work):
    """A learner's folder with the misnamed source alone; the class of one
    learner, with that source and the broken one."""
    alone = os.path.join(work, "misnamed")
    learner = os.path.join(work, "class", "esc")
    for folder in (alone, learner):
        os.makedirs(folder)
        shutil.copy(os.path.join(ROOT, "exercises", "Temperatur.cpp"), os.path.join(folder, MISNAMED))
    with open(os.path.join(learner, "loop.cpp"), "wb") as file:
        file.write(BROKEN)
    return alone, learner


def main():
    work = sys.argv[1]
    shutil.rmtree(work, ignore_errors=True)
    alone, learner = make(work)
    klass = os.path.dirname(learner)
    reports = os.path.join(work, "reports")
    one, whole = os.path.join(work, "one.html"), os.path.join(work, "class.html")
    # (what it is, arguments, status, a line of the output, the page it writes)
    table = [
        ("a misnamed source", [os.path.join(alone, MISNAMED)], 2, b"is named like no program", None),
        ("a folder of a misnamed source", [alone], 2, b"no source named like a program", None),
        ("a file it cannot write", ["--csv", os.path.join(work, "no\x1bc", "class.csv"), "--class", klass],
         2, b"cannot write", None),
        ("a broken source", ["--unconfined", "--html", one, os.path.join(learner, "loop.cpp")], 1,
         b"does not compile", one),
        ("the class", ["--unconfined", "--class", klass, "--reports", reports, "--html", whole], 1,
         b"name?", whole),
        ("a learner it does not know", ["--class", klass, "--reports", reports, "--learner", "x\x1bc\x07"],
         2, b"no learner of the class is named", None),
    ]
    failures = []
    for what, arguments, status, says, page in table:
        found, output = check(work, *arguments)
        problems = []
        if found != status or says not in output:
            problems.append(f"ended with {found}, not {status}, or printed no line with {says!r}")
        if any(raw in output for raw in RAW):
            problems.append("printed a raw ESC or BEL")
        if page is not None:
            with open(page, "rb") as file:
                text = file.read()
            if any(raw in text for raw in RAW):
                problems.append(f"wrote a raw ESC or BEL into {os.path.basename(page)}")
            if b"#error \\x1b]0;PWNED\\a" not in text:
                problems.append(f"{os.path.basename(page)} does not show the compiler's error, escaped")
            if page == whole and b"misnamed: temperatur\\x1bc.cpp" not in text:
                problems.append(f"{os.path.basename(page)} does not name the misnamed source, escaped")
        if problems:
            shown = output.decode("utf-8", "replace").replace("\x1b", "<ESC>").replace("\x07", "<BEL>")
            failures.append(f"{what}: " + "; ".join(problems) + ":\n" + shown)
    for name in os.listdir(reports):
        if name.endswith(".txt"):
            with open(os.path.join(reports, name), "rb") as file:
                if any(raw in file.read() for raw in RAW):
                    failures.append(f"the report {name} holds a raw ESC or BEL")
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
