"""Tells whether a run of a case did what the case expects, from the
case's folder of data and the run's: checker/run-case describes both.
Most runs pass, and that is told here, byte for byte; a difference is
reported by checker/compare-case, the one renderer of differences."""

import os
import subprocess

# Why a case that needs /dev/full is skipped.
SKIPPED = "Skipped: /dev/full does not exist here, so standard output cannot be made to fail.\n"


def _read(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return b""


def record(work, status, timed_out, timeout, stdout=None, stderr=None, out_of_memory=False):
    """Writes what a run did into work/actual/: its status, its time limit
    where it ran out, whether its memory limit ended it, and, when given,
    what it wrote."""
    actual = os.path.join(work, "actual")
    for name, data in (("stdout", stdout), ("stderr", stderr)):
        if data is not None:
            with open(os.path.join(actual, name), "wb") as file:
                file.write(data)
    with open(os.path.join(actual, "status"), "w", encoding="ascii") as file:
        file.write(f"{status}\n")
    if timed_out:
        with open(os.path.join(actual, "timed-out"), "w", encoding="ascii") as file:
            file.write(f"{timeout}\n")
    if out_of_memory:
        with open(os.path.join(actual, "out-of-memory"), "w", encoding="ascii"):
            pass


def passes(expected, status, timed_out, stdout, stderr):
    """Whether a run did exactly what the case in expected asks."""
    want = _read(os.path.join(expected, "status")).decode("ascii", "replace").strip()
    if want == "any":
        if status >= 128 or timed_out:
            return False
    elif want != str(status):
        return False
    return (_read(os.path.join(expected, "stdout")) == stdout and
            _read(os.path.join(expected, "stderr")) == stderr)


def judge(expected, work, renderer, environment):
    """Judges the run recorded in work: ("pass", [], ""), or ("fail", the
    kinds of difference, the report) from the renderer, compare-case."""
    actual = os.path.join(work, "actual")
    if passes(expected, int(_read(os.path.join(actual, "status"))),
              os.path.exists(os.path.join(actual, "timed-out")),
              _read(os.path.join(actual, "stdout")), _read(os.path.join(actual, "stderr"))):
        with open(os.path.join(work, "result"), "w", encoding="ascii") as file:
            file.write("pass\n")
        return "pass", [], ""
    subprocess.run([renderer, expected, work], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   env=environment, check=False)
    lines = _read(os.path.join(work, "result")).decode("utf-8", "replace").splitlines()
    report = _read(os.path.join(work, "report")).decode("utf-8", "replace")
    if not lines:
        return "could not be checked", [], "The renderer of differences failed."
    return lines[0], lines[1:], report
