"""Runs the cases of a learner's program: all of them in one sandbox,
where checker/learnercheck/runner.py, the runner of the collection's own
tests, gives each run a fresh folder and ends whatever a run left before
the next begins; and judges each run as checker/run-case does."""

import concurrent.futures
import marshal
import os
import shutil
import signal
import subprocess
import threading
from collections import namedtuple

from . import judge, sandbox

# What a program may use in one run: CPU seconds, wall seconds, address
# space, bytes of output (and in any file), processes, open files, its
# folder.
CPU_SECONDS = 2
WALL_SECONDS = 3
MEMORY = 256 * 1024 * 1024
OUTPUT = 1024 * 1024
PROCESSES = 8
DESCRIPTORS = 64
FOLDER_SIZE = 16 * 1024 * 1024

SANITIZER_ENVIRONMENT = {
    "ASAN_OPTIONS": "detect_leaks=1:exitcode=86:hard_rss_limit_mb=256",
    "UBSAN_OPTIONS": "print_stacktrace=0:halt_on_error=1",
}
# The fewest cases that a sandbox of their own is worth.
SMALLEST_PART = 4
# The runs' folder inside a sandbox, the only one they can write.
SCRATCH = "/case"
# The runner inside the sandbox, and how Python starts it there: no site
# packages, no user's settings.
RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "runner.py")
PYTHON_OPTIONS = ["-I", "-S", "-B"]

# The result of a case: "pass", "fail", "skip" or "could not be checked";
# the kinds of difference found; the report, or the reason.
Result = namedtuple("Result", "case outcome kinds report")


def _limits(sanitize, processes):
    limits = {"RLIMIT_CPU": (CPU_SECONDS, CPU_SECONDS + 1), "RLIMIT_FSIZE": (OUTPUT, OUTPUT),
              "RLIMIT_NPROC": (processes, processes), "RLIMIT_CORE": (0, 0),
              # Few descriptors: each could hold a file in memory, which
              # counts toward no limit on memory.
              "RLIMIT_NOFILE": (DESCRIPTORS, DESCRIPTORS),
              # No POSIX message queue, which would outlive the run.
              "RLIMIT_MSGQUEUE": (0, 0)}
    if not sanitize:
        limits["RLIMIT_AS"] = (MEMORY, MEMORY)
    return limits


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


def _command(setting, binary, python, scratch, uid, sanitize, filter_descriptor):
    """The command line that starts the runner, confined or not, and the
    batch's settings that depend on it."""
    environment = {"PATH": sandbox.PATH, **(SANITIZER_ENVIRONMENT if sanitize else {})}
    settings = {"environment": environment}
    if not setting.confined:
        settings.update(command=[binary], folder=scratch)
        if uid is not None:
            settings["copy"] = binary
        return [python] + PYTHON_OPTIONS + [RUNNER], settings
    settings.update(command=["/program"], folder=SCRATCH)
    command = sandbox.bubblewrap(
        [python] + PYTHON_OPTIONS + ["/runner.py"], folder=SCRATCH,
        tmpfs=[(SCRATCH, FOLDER_SIZE)], readonly=[(binary, "/program"), (RUNNER, "/runner.py")],
        hidden=setting.hidden, uid=uid, proc=sanitize, seccomp=filter_descriptor, runner=True)
    return command, settings


def _read_results(stream, count):
    """The runner's results, up to count, each (its case's number, its
    header, standard output, standard error); stops at the end or at
    anything that is not a result."""
    results = []
    for number in range(count):
        fields = stream.readline(200).split()
        if fields[:1] == [b"skip"]:
            results.append((number, {"skip": True}, b"", b""))
            continue
        try:
            status, timed_out, *lengths = (int(field) for field in fields)
        except ValueError:
            break
        if len(lengths) != 3 or min(lengths) < 0:
            break
        out, err, failure = (stream.read(length) for length in lengths)
        if [len(out), len(err), len(failure)] != lengths:
            break
        results.append((number, {"status": status, "timed_out": timed_out == 1,
                                 "failure": failure.decode("utf-8", "replace")}, out, err))
    return results


def _batch(setting, cases, binary, scratch, uids, sanitize, processes):
    """Runs cases in one runner: the results it reported, as
    _read_results() gives them, and what it said on its error output."""
    python = shutil.which("python3", path=sandbox.PATH) or "python3"
    # The runner reports on each run itself: no marker is needed, and
    # bubblewrap reads the seccomp filter from a descriptor of this one's.
    filter_descriptor = None
    if setting.confined and setting.seccomp is not None:
        filter_descriptor = os.open(setting.seccomp, os.O_RDONLY)
    command, settings = _command(setting, binary, python, scratch, uids[0], sanitize, filter_descriptor)
    job = dict(settings, timeout=WALL_SECONDS, limits=_limits(sanitize, processes),
               cases=[_case_entry(case, uid) for case, uid in zip(cases, uids)])
    try:
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env={"PATH": sandbox.PATH},
                                   start_new_session=True,
                                   pass_fds=() if filter_descriptor is None else (filter_descriptor,))
    finally:
        if filter_descriptor is not None:
            os.close(filter_descriptor)
    with process:
        def kill():
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        # However the runs go, the whole batch ends in time.
        timer = threading.Timer(len(cases) * (WALL_SECONDS + 3) + 30, kill)
        timer.start()
        words = bytearray()

        def drain():
            for chunk in iter(lambda: process.stderr.read(4096), b""):
                words.extend(chunk[:max(0, 4096 - len(words))])
        reader = threading.Thread(target=drain, daemon=True)
        reader.start()
        try:
            try:
                process.stdin.write(marshal.dumps(job))
                process.stdin.close()
            except BrokenPipeError:
                pass
            results = _read_results(process.stdout, len(cases))
            if len(results) < len(cases):
                kill()
            process.wait()
            reader.join()
        finally:
            timer.cancel()
    return results, words.decode("utf-8", "replace").strip()


def _judged(setting, case, work, header, out, err):
    """The verdict on one run that the runner reported."""
    if header.get("skip"):
        return Result(case, "skip", [], judge.SKIPPED)
    if header.get("failure"):
        return Result(case, "could not be checked", [], f"The sandbox failed: {header['failure']}")
    if judge.passes(case.expected, header["status"], header["timed_out"], out, err):
        return Result(case, "pass", [], "")
    # A difference is reported from files, as the test suite's are.
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "actual"))
    judge.record(work, header["status"], header["timed_out"], WALL_SECONDS, out, err)
    environment = {"PATH": sandbox.PATH, "LC_ALL": "C", "CASE_OUTPUT_LIMIT": str(OUTPUT)}
    outcome, kinds, report = judge.judge(case.expected, work, setting.renderer, environment)
    return Result(case, outcome, kinds, report)


def _run_batches(setting, cases, binary, works, uids, sanitize, processes, chosen, results, done):
    """Runs the cases numbered in chosen in one sandbox, and each that its
    runner did not report in one of its own; puts each result in its place
    in results."""
    batches = [chosen]
    while batches:
        batch = batches.pop(0)
        scratch = os.path.join(os.path.dirname(works[batch[0]]), f"batch-{batch[0]}")
        os.makedirs(scratch, exist_ok=True)
        reported, words = _batch(setting, [cases[i] for i in batch], binary, scratch,
                                 [uids[i] for i in batch], sanitize, processes)
        for number, header, out, err in reported:
            index = batch[number]
            results[index] = _judged(setting, cases[index], works[index], header, out, err)
            done()
        missing = [index for index in batch if results[index] is None]
        if missing and len(batch) > 1:
            batches += [[index] for index in missing]
        else:
            for index in missing:
                reason = words.splitlines()[0] if words else "its runner ended before the run did"
                results[index] = Result(cases[index], "could not be checked", [],
                                        f"The sandbox failed: {reason}")
                done()


def run_cases(setting, cases, binary, works, uids, sanitize, processes=PROCESSES, done=None, parts=1):
    """Runs every case of a program against the program binary, in one
    sandbox, or in up to parts sandboxes side by side where cores would
    idle otherwise; works are the cases' folders, uids the user id of each run
    (started by root, else Nones). Where a runner does not report every
    case, each case left runs again in a sandbox of its own, so that a run
    that harmed the runner costs no other case its verdict. Returns the
    results in the cases' order; done() hears of each."""
    results = [None] * len(cases)
    lock = threading.Lock()

    def heard():
        if done:
            with lock:
                done()
    # A sandbox's start costs what a few cases do: a part has a few at least.
    parts = max(1, min(parts, len(cases) // SMALLEST_PART))
    size = -(-len(cases) // parts)
    chunks = [list(range(first, min(first + size, len(cases)))) for first in range(0, len(cases), size or 1)]
    with concurrent.futures.ThreadPoolExecutor(max(1, len(chunks))) as pool:
        for future in [pool.submit(_run_batches, setting, cases, binary, works, uids, sanitize, processes,
                                   chunk, results, heard) for chunk in chunks]:
            future.result()
    return results
