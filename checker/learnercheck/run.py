"""Runs one case of a learner's program through checker/run-case, the
runner of the collection's own tests, with the program in its sandbox."""

import os
import subprocess
from collections import namedtuple

from . import sandbox

# What a program may use in one run: CPU seconds, wall seconds, address
# space, bytes of output (and in any file), processes, its folder.
CPU_SECONDS = 2
WALL_SECONDS = 3
MEMORY = 256 * 1024 * 1024
OUTPUT = 1024 * 1024
PROCESSES = 8
FOLDER_SIZE = 16 * 1024 * 1024

SANITIZER_ENVIRONMENT = {
    "ASAN_OPTIONS": "detect_leaks=1:exitcode=86:hard_rss_limit_mb=256",
    "UBSAN_OPTIONS": "print_stacktrace=0:halt_on_error=1",
}

# The result of a case: "pass", "fail", "skip" or "could not be checked";
# the kinds of difference found; the report, or the reason.
Result = namedtuple("Result", "case outcome kinds report")


def _read(path, default=""):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except OSError:
        return default


def _command(setting, case, binary, run, uid, sanitize, processes):
    """The sandbox's command line for a run of the program."""
    environment = SANITIZER_ENVIRONMENT if sanitize else {}
    limit_options = sandbox.limits(CPU_SECONDS, None if sanitize else MEMORY, OUTPUT, processes)
    if not setting.confined:
        if uid is None:
            return sandbox.unconfined([binary], limit_options=limit_options, environment=environment)
        return sandbox.unconfined(["./.program"], limit_options=limit_options, uid=uid,
                                  environment=environment, copy=(binary, ".program"))
    given = os.path.join(case.expected, "input.dat")
    readonly = [(binary, "/program")]
    folders = []
    if os.path.isdir(given):
        # An input.dat that is a folder is made in the run's folder.
        folders.append(os.path.join(run, "input.dat"))
    elif os.path.isfile(given):
        readonly.append((given, os.path.join(run, "input.dat")))
    return sandbox.bubblewrap(
        ["/program"], folder=run, tmpfs=[(run, FOLDER_SIZE)], readonly=readonly, dirs=folders,
        hidden=setting.hidden, uid=uid, proc=sanitize, limit_options=limit_options,
        environment=environment, seccomp=setting.seccomp is not None)


def run_case(setting, runner, case, binary, work, uid, sanitize, processes=PROCESSES):
    """Runs case against the program binary, in the folder work."""
    os.makedirs(work, exist_ok=True)
    marker = os.path.join(work, "marker")
    run = os.path.join(work, "run")
    command = _command(setting, case, binary, run, uid, sanitize, processes)
    environment = {"PATH": sandbox.PATH, "LC_ALL": "C", "CASE_TIMEOUT": str(WALL_SECONDS),
                   "CASE_OUTPUT_LIMIT": str(OUTPUT)}
    filter_file = setting.seccomp if setting.confined else None
    done = subprocess.run([runner, case.expected, work] + sandbox.wrapped(setting.script, marker, command,
                                                                          filter_file),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=environment, start_new_session=True, check=False)
    if uid is not None and not setting.confined:
        # No namespace ends what the program left running: its user does.
        subprocess.run(sandbox.as_user(uid) + ["kill", "-KILL", "-1"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env={"PATH": sandbox.PATH},
                       check=False)
    lines = _read(os.path.join(work, "result")).splitlines()
    if not lines:
        return Result(case, "could not be checked", [],
                      "The case's runner failed: " + done.stdout.decode("utf-8", "replace"))
    if lines[0] == "skip":
        return Result(case, "skip", [], _read(os.path.join(work, "report"), done.stdout.decode()))
    if not sandbox.started(marker):
        words = _read(os.path.join(work, "actual", "stderr")) or _read(os.path.join(work, "actual", "stdout"))
        reason = words.strip().splitlines()[0] if words.strip() else "it did not start the program"
        return Result(case, "could not be checked", [], f"The sandbox failed: {reason}")
    return Result(case, lines[0], lines[1:], _read(os.path.join(work, "report")))
