"""The one supervisor of every untrusted run: a learner's compiler, and
each case of a learner's program.

A job is a batch of runs of one command line, which runner.py runs one
after another, each in a fresh folder. The supervisor starts the runner
in the setting that confinement.py chose for the whole run
(confinement.Setting):

- confined by bubblewrap (sandbox.py), with the seccomp filter: the
  runner is the sandbox's first process;
- where bubblewrap cannot confine, confined by Landlock (landlock.py)
  and its own seccomp filter. The runner runs as the user, with no sandbox; for each job the
  supervisor makes a Landlock ruleset of the job's folder and of what its
  command lines name, and hands it, the filter and what judging signals
  needs to the runner, whose child enforces them on each run. The
  compiler's temporary files go to its own folder;
- with the limits alone (--unconfined).

It gives the runner a control group of the job's own (cgroups.py) where
the machine has one, hands it the job, and reads its results back; a
watchdog ends the whole job in time, however its runs go. Nothing that
the job started outlives it: the sandbox's processes end with its first
process, a run confined by Landlock with its process group, which it
cannot leave, and the control group's with the group.
"""

import functools
import marshal
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from collections import namedtuple

from . import cgroups, landlock, limits as limit_sets, runner, sandbox

# The runner, and how Python starts it: no site packages, no user's
# settings, no bytecode written.
RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "runner.py")
PYTHON_OPTIONS = ["-I", "-S", "-B"]
# Where the runner lies in a sandbox.
RUNNER_INSIDE = "/runner.py"
# Seconds that a job may take beyond its runs' own limits: the sandbox's
# start, and the clearing after each run.
SLACK_SECONDS = 3
# Where the runs of a program confined by Landlock get their folder: in the
# machine's memory (a tmpfs), whose pages a control group counts, as it
# counts a sandbox's, and where what a run leaves goes fast. Without one,
# or where its files cannot be run (the copy of a program that root's
# check gives a run's own user), the job's folder serves.
MEMORY_FOLDERS = "/dev/shm"

class Stopped(BaseException):
    """The check was told to stop (stop()): no job starts any more. A
    BaseException, so that no handler of the check's own faults takes it
    for one."""


# The runners that run now, and whether the check was told to stop: the
# one state that every job shares, so that a signal to the check ends
# them all (stop()); and the threads that remove what finished jobs
# leave, which the check waits for before it ends (settle()).
_LIVE = set()
_LIVE_LOCK = threading.Lock()
_STOPPING = threading.Event()
_CLEARING = []


def stop():
    """Ends every job: no job starts any more, and every runner that runs
    now is told to end its run and itself (the runner ends its run's
    processes; a sandbox's go with it)."""
    _STOPPING.set()
    with _LIVE_LOCK:
        live = list(_LIVE)
    for process in live:
        runner.kill_group(process.pid, signal.SIGTERM)


def settle(seconds=SLACK_SECONDS):
    """Once stopped: waits up to seconds for the runners to end, kills what
    is left of them, and waits for what their jobs left to be removed."""
    deadline = time.monotonic() + seconds
    with _LIVE_LOCK:
        live = list(_LIVE)
    for process in live:
        try:
            process.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            runner.kill_group(process.pid, signal.SIGKILL)
    with _LIVE_LOCK:
        clearing = list(_CLEARING)
    for thread in clearing:
        thread.join()


def _clear_later(target, *arguments):
    """Removes what a job left in a thread of its own, which settle() and
    Python's own end wait for."""
    thread = threading.Thread(target=target, args=arguments)
    thread.start()
    with _LIVE_LOCK:
        # Those that are done are forgotten.
        _CLEARING[:] = [each for each in _CLEARING if each.is_alive()] + [thread]


# The outcome of one run: its code (the exit status, or a signal's number
# negated), whether its time ran out, whether
# its control group's memory limit ended one of its processes, what it
# wrote on standard output and error, and why the run could not be set up
# (None but for the checker's or the machine's fault). A case that the
# runner skipped has code None.
Outcome = namedtuple("Outcome", "code timed_out out_of_memory stdout stderr failure cpu")
SKIPPED = Outcome(None, False, False, b"", b"", None, 0.0)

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
            code, cpu, timed_out, out_of_memory, *lengths = (int(field) for field in fields)
        except ValueError:
            break
        if len(lengths) != 3 or min(lengths) < 0:
            break
        out, err, failure = (stream.read(length) for length in lengths)
        if [len(out), len(err), len(failure)] != lengths:
            break
        results.append(Outcome(code, timed_out == 1, out_of_memory == 1, out, err,
                               failure.decode("utf-8", "replace") or None, cpu / 1000))
    return results


@functools.lru_cache(maxsize=None)
def _listening():
    return landlock.listening()


def _memory_folder():
    """A folder of the check's own in MEMORY_FOLDERS, named after its
    process, as its control groups are, or None."""
    try:
        if os.statvfs(MEMORY_FOLDERS).f_flag & os.ST_NOEXEC:
            return None
        return tempfile.mkdtemp(prefix=f"console-collection-check-{os.getpid()}-", dir=MEMORY_FOLDERS)
    except OSError:
        return None


def _remove(folder):
    """Removes a folder of the runs', however deep what a run left there."""
    try:
        runner.empty(folder)
        os.rmdir(folder)
    except OSError:
        pass


def _running():
    """How many processes the user runs now."""
    count = 0
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.stat(f"/proc/{entry}").st_uid == os.geteuid():
                    count += 1
            except OSError:
                pass
    return count


def _rlimits(setting, limits, sanitize):
    """The resource limits of each process of a job's runs. Where the runs
    are the user's, as neither bubblewrap's user namespace nor root's user
    ids hold them apart, the kernel counts every process of the user
    toward the limit on processes: it is raised by those that run now, and
    by what the runs beside this job's may start."""
    found = limit_sets.rlimits(limits, not sanitize)
    if setting.shares_process_limit:
        shared = limits.processes * len(os.sched_getaffinity(0)) + _running()
        found["RLIMIT_NPROC"] = (shared, shared)
    return found


def _landlock_job(setting, job, sanitize, grouped):
    """A job confined by Landlock, with its confinement as runner.batch()
    takes it, the descriptor of its ruleset, for the runner, and a folder
    of its own in memory (or None), which goes once the job is done. Its
    runs may write in their folder where a control group counts what they
    keep there (grouped), or where they are compilers, whose few files the
    check names; a program's runs without one only read it."""
    memory = None if job.get("keep") else _memory_folder()
    if memory is not None:
        job = dict(job, folder=memory)
    level = landlock.abi()[0]
    lines = [job["command"]] + [case["command"] for case in job["cases"] if case.get("command")]
    given = landlock.job_rules(level, job["folder"], lines, setting.hidden, grouped or bool(job.get("keep")))
    descriptor = landlock.ruleset(given)
    try:
        with open(setting.seccomp, "rb") as file:
            code = file.read()
        listen = None if level >= landlock.SIGNALS_ABI else _listening()
    except BaseException:
        os.close(descriptor)
        if memory is not None:
            _remove(memory)
        raise
    environment = dict(job["environment"])
    if "TMPDIR" in environment:
        # The compiler's temporary files go to its folder, its only one,
        # which it reaches by that name even where the folders above are
        # not its user's.
        environment["TMPDIR"] = "."
    confinement = {"landlock": descriptor, "filter": code, "listen": listen,
                   "proc": landlock.READ & given.handled_fs if sanitize else 0}
    return dict(job, environment=environment, confinement=confinement), descriptor, memory


def _group(setting, limits, sanitize):
    """The sandbox's control group, or None where the machine gives none,
    or where a scope of systemd's holds the job instead."""
    if not setting.grouped or setting.scoped:
        return None
    try:
        return cgroups.make(limit_sets.group_memory(limits, sanitize), limits.processes)
    except cgroups.Unavailable:
        return None


def _command(setting, mounts, descriptors, filter_descriptor, limits, sanitize):
    """The command line that starts the runner, confined or not, in a scope
    of systemd's where that holds the job's limits."""
    python = shutil.which("python3", path=sandbox.PATH) or "python3"
    arguments = [str(descriptor) for descriptor in descriptors]
    scope = cgroups.scope_command(limit_sets.group_memory(limits, sanitize), limits.processes) \
        if setting.scoped else []
    if not setting.bubblewrapped:
        return scope + [python] + PYTHON_OPTIONS + [RUNNER] + arguments
    return scope + sandbox.bubblewrap(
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
    if _STOPPING.is_set():
        raise Stopped()
    ruleset = memory = None
    group = _group(setting, limits, sanitize)
    if setting.landlocked:
        # The ruleset names the job's folder, which is its own in memory
        # where there is one.
        try:
            job, ruleset, memory = _landlock_job(setting, job, sanitize, group is not None or setting.scoped)
        except BaseException:
            if group:
                cgroups.remove(group)
            raise
    filter_descriptor = None
    if setting.bubblewrapped and setting.seccomp is not None:
        filter_descriptor = os.open(setting.seccomp, os.O_RDONLY | os.O_CLOEXEC)
    joins = group.joins if group else []
    kills = group.kills if group else []
    job = dict(job, timeout=limits.wall, limits=_rlimits(setting, limits, sanitize), joins=joins, kills=kills,
               own_group=setting.scoped)
    kept = joins + kills + ([] if ruleset is None else [ruleset])
    passed = kept + ([] if filter_descriptor is None else [filter_descriptor])
    try:
        environment = dict(cgroups.scope_environment(os.environ) if setting.scoped else {}, PATH=sandbox.PATH)
        process = subprocess.Popen(_command(setting, mounts, kept, filter_descriptor, limits, sanitize),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=environment, start_new_session=True, pass_fds=passed)
    except OSError:
        if group:
            cgroups.remove(group)
        if memory is not None:
            _remove(memory)
        raise
    finally:
        for descriptor in (filter_descriptor, ruleset):
            if descriptor is not None:
                os.close(descriptor)
    with _LIVE_LOCK:
        _LIVE.add(process)
    if _STOPPING.is_set():
        # Told to stop while it started.
        runner.kill_group(process.pid, signal.SIGTERM)
    try:
        return _supervise(process, job, len(job["cases"]) * (limits.wall + SLACK_SECONDS) + 30)
    finally:
        with _LIVE_LOCK:
            _LIVE.discard(process)
        if group:
            # The sandbox's last processes take a moment to be gone, which
            # the results need not wait for; ./check ends once every
            # group is removed.
            _clear_later(cgroups.remove, group)
        if memory is not None:
            # The runner empties the folder after its last run; where that
            # took too long, the rest goes meanwhile.
            _clear_later(_remove, memory)


def _supervise(process, job, seconds):
    """Hands the runner its job and reads its results, within seconds."""
    with process:
        def kill():
            runner.kill_group(process.pid, signal.SIGKILL)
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
