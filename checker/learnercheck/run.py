"""Runs the cases of a learner's program: all of them in one sandbox,
where checker/learnercheck/runner.py, the runner of the collection's own
tests, gives each run a fresh folder and ends whatever a run left before
the next begins; and judges each run as checker/run-case does."""

import concurrent.futures
import hashlib
import os
import threading
from collections import namedtuple

from . import differences, judge, limits, sandbox, supervisor
from .report import case_result
from .results import End, Ending, Outcome

SANITIZER_ENVIRONMENT = {
    "ASAN_OPTIONS": "detect_leaks=1:exitcode=86:hard_rss_limit_mb=256",
    "UBSAN_OPTIONS": "print_stacktrace=0:halt_on_error=1",
}
# The fewest cases that a sandbox of their own is worth.
SMALLEST_PART = 4
# The runs' folder inside a sandbox, the only one they can write, and the
# folder of the programs there.
SCRATCH = "/case"
PROGRAMS = "/programs"

# A case to run: the case, the program built to run it on, a folder of its
# own (its batch's folder is made beside it), the user id of its run (started by root, else None), and
# whose it is (the caller's number of the program).
Task = namedtuple("Task", "case binary work uid owner")


def _case_entry(case, uid):
    def text(name):
        with open(os.path.join(case.expected, name), "rb") as file:
            return file.read()
    given = os.path.join(case.expected, "input.dat")
    entry = {"stdin": text("stdin"), "input": None, "uid": uid,
             "stdout_full": os.path.exists(os.path.join(case.expected, "stdout-full")),
             "merged": os.path.exists(os.path.join(case.expected, "merged"))}
    if os.path.isdir(given):
        entry["input"] = "folder"
    elif os.path.isfile(given):
        entry["input"] = text("input.dat")
    return entry


def _batch(setting, tasks, scratch, sanitize, processes):
    """Runs tasks in one runner: the Outcomes it reported, in order, and
    what it said on its error output. Each program of the tasks is in the
    sandbox, read-only, under the name it was built with."""
    environment = {"PATH": sandbox.PATH, **(SANITIZER_ENVIRONMENT if sanitize else {})}
    binaries = sorted({task.binary for task in tasks})
    entries = []
    for task in tasks:
        entry = _case_entry(task.case, task.uid)
        if setting.bubblewrapped:
            entry["command"] = [f"{PROGRAMS}/{binaries.index(task.binary)}/{os.path.basename(task.binary)}"]
        else:
            entry["command"] = [task.binary]
            if task.uid is not None:
                entry["copy"] = task.binary
        entries.append(entry)
    job = {"environment": environment, "command": entries[0]["command"], "cases": entries}
    if setting.bubblewrapped:
        job["folder"] = SCRATCH
        mounts = supervisor.Mounts(readonly=[(binary, f"{PROGRAMS}/{number}/{os.path.basename(binary)}")
                                             for number, binary in enumerate(binaries)],
                                   tmpfs=[(SCRATCH, limits.PROGRAM.folder)], proc=sanitize)
    else:
        job["folder"] = scratch
        mounts = supervisor.Mounts()
    return supervisor.run(setting, job, limits.PROGRAM._replace(processes=processes), mounts, sanitize)


# What LeakSanitizer says where it cannot start the process that looks
# for leaks at a program's end.
LEAK_CHECK_FAILED = b"LeakSanitizer has encountered a fatal error"
HELD_BACK = ("The sanitizers could not finish: LeakSanitizer could not start its helper process, as the limit on"
             " processes that the runs share with your other processes here was used up. That is the machine's"
             " fault, not your program's: run it again when fewer of your processes run, or as root.")


def _judged(case, outcome, digest_only=False, shared_processes=False):
    """The result (results.CaseResult) of one run that the runner
    reported, judged in memory; a failure's report is rendered from the
    judgement. digest_only: the digest of what it did alone, not judged,
    for a run whose outputs are compared with another's (witness.py).
    shared_processes: the runs' limit on processes is shared with the
    user's other processes, which may use it up whenever they start."""
    if outcome.code is None:
        return case_result(case, Outcome.SKIP, text=judge.SKIPPED)
    if outcome.failure:
        return case_result(case, Outcome.NOT_CHECKED, text=f"The sandbox failed: {outcome.failure}")
    if shared_processes and LEAK_CHECK_FAILED in outcome.stderr:
        return case_result(case, Outcome.NOT_CHECKED, text=HELD_BACK)
    run = differences.Run(Ending.of(outcome.code, outcome.timed_out, outcome.out_of_memory, outcome.cpu,
                                    limits.PROGRAM.cpu),
                          outcome.out_of_memory, outcome.stdout, outcome.stderr)
    digest = digest_of(run)
    if digest_only:
        return case_result(case, Outcome.PASS, digest=digest)
    found = judge.judged(case.expected, run, limits.PROGRAM.wall, limits.PROGRAM.output)
    if found.passed:
        return case_result(case, Outcome.PASS, digest=digest)
    expected = judge.case_of(case.expected)
    return case_result(case, Outcome.FAIL, found.kinds, judge.report(expected, found),
                       judge.whole(expected, run, found), digest)


# The endings at a limit, which one digest stands for.
LIMITS = (End.TIME, End.OUTPUT, End.MEMORY)
AT_A_LIMIT = hashlib.sha256(b"a limit").hexdigest()[:32]


def digest_of(run):
    """What a run did, as a digest: how it ended, and both its outputs. Two
    runs with the same digest did the same. Of a run stopped at a limit,
    which limit it met first and how far its outputs got depend on how
    busy the machine was: every such run has one digest, of "a limit"."""
    if run.ending.end in LIMITS:
        return AT_A_LIMIT
    found = hashlib.sha256(f"{run.ending.text()}\n{len(run.stdout)}\n".encode("ascii"))
    found.update(run.stdout)
    found.update(run.stderr)
    return found.hexdigest()[:32]


def _run_batches(setting, tasks, sanitize, processes, chosen, results, done, digest_only=False):
    """Runs the tasks numbered in chosen in one sandbox, and each that its
    runner did not report in one of its own; puts each result in its place
    in results."""
    batches = [chosen]
    while batches:
        batch = batches.pop(0)
        scratch = os.path.join(os.path.dirname(tasks[batch[0]].work), f"batch-{batch[0]}")
        os.makedirs(scratch, exist_ok=True)
        reported, words = _batch(setting, [tasks[i] for i in batch], scratch, sanitize, processes)
        for number, outcome in enumerate(reported):
            index = batch[number]
            results[index] = _judged(tasks[index].case, outcome, digest_only, setting.processes_unbounded)
            done(index)
        missing = [index for index in batch if results[index] is None]
        if missing and len(batch) > 1:
            batches += [[index] for index in missing]
        else:
            for index in missing:
                reason = words.splitlines()[0] if words else "its runner ended before the run did"
                results[index] = case_result(tasks[index].case, Outcome.NOT_CHECKED,
                                             text=f"The sandbox failed: {reason}")
                done(index)


def run_cases(setting, tasks, sanitize, processes=limits.PROGRAM.processes, done=None, parts=1, digest_only=False):
    """Runs tasks (Task), cases of one learner's programs, in one sandbox,
    or in up to parts sandboxes side by side where cores would idle
    otherwise. Where a runner does not report every case, each case left
    runs again in a sandbox of its own, so that a run that harmed the
    runner costs no other case its verdict. Returns the results in the
    tasks' order; done(index) hears of each."""
    results = [None] * len(tasks)
    lock = threading.Lock()

    def heard(index):
        if done:
            with lock:
                done(index)
    # A sandbox's start costs what a few cases do: a part has a few at least.
    parts = max(1, min(parts, len(tasks) // SMALLEST_PART))
    size = -(-len(tasks) // parts)
    chunks = [list(range(first, min(first + size, len(tasks)))) for first in range(0, len(tasks), size or 1)]
    with concurrent.futures.ThreadPoolExecutor(max(1, len(chunks))) as pool:
        for future in [pool.submit(_run_batches, setting, tasks, sanitize, processes, chunk, results, heard,
                                   digest_only)
                       for chunk in chunks]:
            future.result()
    return results
