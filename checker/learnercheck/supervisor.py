"""The one supervisor of every untrusted run: a learner's compiler, and
each case of a learner's program.

A job is a batch of runs of one command line, which runner.py runs one
after another, each in a fresh folder. The supervisor starts the runner,
confined by bubblewrap (sandbox.py) with the seccomp filter, or with the
limits alone (--unconfined), gives it a control group of the sandbox's
own (cgroups.py) where the machine has one, hands it the job, and reads
its results back; a watchdog ends the whole job in time, however its
runs go. Nothing that the job started outlives it: the sandbox's
processes end with its first process, and the control group's with the
group.
"""

import marshal
import os
import shutil
import signal
import subprocess
import threading
from collections import namedtuple

from . import cgroups, limits as limit_sets, sandbox

# The runner, and how Python starts it: no site packages, no user's
# settings, no bytecode written.
RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "runner.py")
PYTHON_OPTIONS = ["-I", "-S", "-B"]
# Where the runner lies in a sandbox.
RUNNER_INSIDE = "/runner.py"
# Seconds that a job may take beyond its runs' own limits: the sandbox's
# start, and the clearing after each run.
SLACK_SECONDS = 3

# The outcome of one run: its status, whether its time ran out, whether
# its control group's memory limit ended one of its processes, what it
# wrote on standard output and error, and why the run could not be set up
# (None but for the checker's or the machine's fault). A case that the
# runner skipped has status None.
Outcome = namedtuple("Outcome", "status timed_out out_of_memory stdout stderr failure")
SKIPPED = Outcome(None, False, False, b"", b"", None)

# What a sandbox shows a job besides the system: (host path, path inside)
# pairs, writable and read-only; (path inside, bytes) of fresh tmpfs
# folders; whether it has a /proc of its own (the sanitizers read it).
Mounts = namedtuple("Mounts", "writable readonly tmpfs proc", defaults=[(), (), (), False])


def _read_results(stream, count):
    """The runner's results, up to count Outcomes; stops at the end or at
    anything that is not a result."""
    results = []
    for _ in range(count):
        fields = stream.readline(200).split()
        if fields[:1] == [b"skip"]:
            results.append(SKIPPED)
            continue
        try:
            status, timed_out, out_of_memory, *lengths = (int(field) for field in fields)
        except ValueError:
            break
        if len(lengths) != 3 or min(lengths) < 0:
            break
        out, err, failure = (stream.read(length) for length in lengths)
        if [len(out), len(err), len(failure)] != lengths:
            break
        results.append(Outcome(status, timed_out == 1, out_of_memory == 1, out, err,
                               failure.decode("utf-8", "replace") or None))
    return results


def _group(setting, limits, sanitize):
    """The sandbox's control group, or None where the machine gives none."""
    if not setting.groups:
        return None
    try:
        return cgroups.make(limit_sets.group_memory(limits, sanitize), limits.processes)
    except cgroups.Unavailable:
        return None


def _command(setting, mounts, descriptors, filter_descriptor):
    """The command line that starts the runner, confined or not."""
    python = shutil.which("python3", path=sandbox.PATH) or "python3"
    arguments = [str(descriptor) for descriptor in descriptors]
    if not setting.confined:
        return [python] + PYTHON_OPTIONS + [RUNNER] + arguments
    return sandbox.bubblewrap(
        [python] + PYTHON_OPTIONS + [RUNNER_INSIDE] + arguments, folder="/",
        writable=mounts.writable, readonly=[(RUNNER, RUNNER_INSIDE)] + list(mounts.readonly),
        tmpfs=mounts.tmpfs, hidden=setting.hidden, proc=mounts.proc,
        seccomp=filter_descriptor)


def run(setting, job, limits, mounts=Mounts(), sanitize=False):
    """Runs a job, a dictionary as runner.batch() takes it, less its
    limits, timeout and control groups, which come from limits; returns an
    Outcome for each case that the runner reported, in order, and what it
    said on its error output. Fewer Outcomes than cases tell that the
    runner, or its sandbox, ended before the rest."""
    group = _group(setting, limits, sanitize)
    filter_descriptor = None
    if setting.confined and setting.seccomp is not None:
        filter_descriptor = os.open(setting.seccomp, os.O_RDONLY | os.O_CLOEXEC)
    joins = group.joins if group else []
    kills = group.kills if group else []
    job = dict(job, timeout=limits.wall, limits=limit_sets.rlimits(limits, not sanitize),
               joins=joins, kills=kills)
    passed = joins + kills + ([] if filter_descriptor is None else [filter_descriptor])
    try:
        process = subprocess.Popen(_command(setting, mounts, joins + kills, filter_descriptor),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env={"PATH": sandbox.PATH}, start_new_session=True, pass_fds=passed)
    except OSError:
        if group:
            cgroups.remove(group)
        raise
    finally:
        if filter_descriptor is not None:
            os.close(filter_descriptor)
    try:
        return _supervise(process, job, len(job["cases"]) * (limits.wall + SLACK_SECONDS) + 30)
    finally:
        if group:
            # The sandbox's last processes take a moment to be gone, which
            # the results need not wait for; ./check ends once every
            # group is removed.
            threading.Thread(target=cgroups.remove, args=(group,)).start()


def _supervise(process, job, seconds):
    """Hands the runner its job and reads its results, within seconds."""
    with process:
        def kill():
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        timer = threading.Timer(seconds, kill)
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
            results = _read_results(process.stdout, len(job["cases"]))
            if len(results) < len(job["cases"]):
                kill()
            process.wait()
            reader.join()
        finally:
            timer.cancel()
    return results, words.decode("utf-8", "replace").strip()


def trial(setting, folder):
    """Whether bubblewrap confines a run here: None when it does, else the
    reason in the words of what failed. folder is one of the check's own
    to try in."""
    if shutil.which(sandbox.BUBBLEWRAP, path=sandbox.PATH) is None:
        return "bubblewrap is not installed (there is no bwrap command)"
    job = {"command": ["true"], "environment": {"PATH": sandbox.PATH}, "folder": "/trial",
           "cases": [{"stdin": b"", "input": None, "uid": None}]}
    try:
        results, words = run(setting, job, limit_sets.PROGRAM, Mounts(writable=[(folder, "/trial")]))
    except OSError as error:
        return f"bubblewrap cannot be started ({error.strerror})"
    if results and results[0].status == 0:
        return None
    if results and results[0].failure:
        return results[0].failure
    return words.splitlines()[0] if words else "bubblewrap ended before the run did"
