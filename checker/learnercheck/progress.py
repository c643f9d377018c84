"""How far ./check is, shown on a terminal: a line on standard error,
written over every half second, and gone at the end. Into a pipe or a
file, nothing.

It counts every learner, one who handed nothing in among them, and every
program. The time left is told once a compile and a program's cases have
been measured: what is left of each, at what each has cost so far, shared
among the cores that work at once."""

import sys
import threading
import time
from collections import namedtuple

# The work of a run: learners and programs, and the steps of each kind
# ("compile", "case") to take.
Totals = namedtuple("Totals", "learners programs steps")


def left(steps_left, costs, workers):
    """Seconds left for steps_left ({kind: count}) at costs ({kind: (seconds,
    steps measured)}) on workers cores; None until every kind with steps
    left has been measured."""
    seconds = 0.0
    for kind, count in steps_left.items():
        if count <= 0:
            continue
        spent, measured = costs.get(kind, (0.0, 0))
        if not measured:
            return None
        seconds += count * spent / measured
    return seconds / max(1, workers)


def text(totals, learners_done, programs_done, seconds_left):
    """The line that tells how far the run is."""
    who = f"{learners_done} of {totals.learners} learners, " if totals.learners > 1 else ""
    line = f"Checking: {who}{programs_done} of {totals.programs} programs"
    if seconds_left is not None and seconds_left < 1:
        # What the steps before cost says nothing of a case that runs to
        # its time limit.
        line += "; the last cases are running"
    elif seconds_left is not None:
        line += f"; about {seconds_left:.0f} s left"
    return line


def start(totals, workers, learners_done=0):
    """Starts showing the progress of a run of totals on workers cores,
    learners_done of whose learners need no work (nothing handed in).
    Returns done(kind, finished, steps) to call after each step, measured(kind,
    seconds, steps) to call with what steps of a kind took, and stop()."""
    if not sys.stderr.isatty():
        return silent()
    state = {"steps": {kind: 0 for kind in totals.steps}, "programs": 0, "learners": learners_done, "costs": {}}
    lock = threading.Lock()
    stopped = threading.Event()

    def done(kind, finished=None, steps=1):
        """finished: (the program's number, whether it was its learner's
        last), when a program is finished; steps: how many steps of the
        kind are done, or will never be (the cases of a program that was
        not built)."""
        with lock:
            state["steps"][kind] += steps
            if finished is not None:
                state["programs"] += 1
                state["learners"] += finished[1]

    def measured(kind, seconds, steps):
        with lock:
            spent, count = state["costs"].get(kind, (0.0, 0))
            state["costs"][kind] = (spent + seconds, count + steps)

    def line():
        with lock:
            steps_left = {kind: totals.steps[kind] - state["steps"][kind] for kind in totals.steps}
            return text(totals, state["learners"], state["programs"],
                        left(steps_left, dict(state["costs"]), workers))

    def show():
        while not stopped.wait(0.5):
            sys.stderr.write("\r" + line() + "\033[K")
            sys.stderr.flush()

    thread = threading.Thread(target=show, daemon=True)
    thread.start()

    def stop():
        stopped.set()
        thread.join()
        sys.stderr.write("\r\033[K")
        sys.stderr.flush()

    return done, measured, stop


def silent():
    """What start() returns where no progress is shown."""
    return (lambda kind, finished=None, steps=1: None), (lambda kind, seconds, steps: None), (lambda: None)


def timed(function, measured, kind, steps):
    """function(), whose time is measured as that of steps of a kind."""
    began = time.monotonic()
    try:
        return function()
    finally:
        if steps:
            measured(kind, time.monotonic() - began, steps)
