"""How far ./check is, shown on a terminal: a line on standard error,
written over every half second, and gone at the end. Into a pipe or a
file, nothing."""

import sys
import threading
import time


def start(learners, programs, units):
    """Starts showing the progress of checking learners' programs, a work
    of units steps (compiles and cases). Returns done(program_finished)
    to call after each step, and stop()."""
    if not sys.stderr.isatty():
        return (lambda finished_learner=None: None), (lambda: None)
    state = {"units": 0, "programs": 0, "learners": set()}
    lock = threading.Lock()
    stopped = threading.Event()
    began = time.monotonic()

    def done(finished=None):
        """finished: (learner number, whether it was that learner's last
        program), when a program is finished."""
        with lock:
            state["units"] += 1
            if finished is not None:
                state["programs"] += 1
                number, last = finished
                if last:
                    state["learners"].add(number)

    def line():
        with lock:
            units, finished, learned = state["units"], state["programs"], len(state["learners"])
        elapsed = time.monotonic() - began
        left = ""
        if units:
            left = f"; about {max(0, elapsed * (units_total - units) / units):.0f} s left"
        who = f"{learned} of {learners} learners, " if learners > 1 else ""
        return f"Checking: {who}{finished} of {programs} programs{left}"

    units_total = max(units, 1)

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

    return done, stop
