#!/usr/bin/python3
"""A check told to stop (SIGTERM, SIGINT, SIGHUP) while its runs hang
ends with the signal's status, sooner than a run's time limit, and
leaves nothing: no process of its
runs, no folder of its own in /dev/shm, no control group, nothing in its
work folder's runs, no folder of reports that it made. Confined by bubblewrap and by Landlock (bubblewrap
hidden), by root and by the user that CHECK_TEST_USER names (or the user
who runs it).

Usage: stops.py WORK"""
import glob
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
sys.dont_write_bytecode = True
import expect_check  # noqa: E402

# A class of one learner, whose loop hangs: checked alone, or as a class
# into a folder of reports that the check makes.
CLASS = os.path.join("checker", "fixtures", "stops")
FIXTURE = os.path.join(CLASS, "hangs", "loop.cpp")
NAME = "check-stopped"
SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
# How soon it ends: before its runs' time limit would have ended them.
SECONDS = 2.5


def groups_left(pid):
    """The control groups that the check of that process number made and
    did not remove."""
    return glob.glob(f"/sys/fs/cgroup/**/console-collection-check-{pid}-*", recursive=True)


def children(pid):
    """The processes whose parent is pid."""
    return [child for child, _, _, parent in expect_check.processes() if parent == pid]


def shm_left(pid):
    """The folders that the check of that process number made in /dev/shm
    and did not remove."""
    return glob.glob(f"/dev/shm/console-collection-check-{pid}-*")


def stop_one(line, environment, cwd, number, build, wrapped):
    """Starts a check, waits until its runs hang, signals it: what is
    wrong afterwards, in words. wrapped: the check is the child of the
    process started (runuser), not that process."""
    check = subprocess.Popen(line, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             env=environment, cwd=cwd)
    deadline = time.monotonic() + 60
    while not expect_check.running(NAME) and time.monotonic() < deadline and check.poll() is None:
        time.sleep(0.05)
    if not expect_check.running(NAME):
        check.kill()
        return [f"no run hung before the check ended: {check.communicate()[0].decode(errors='replace')}"]
    # The check itself, not runuser, which would end it in its own way.
    pid = children(check.pid)[0] if wrapped else check.pid
    os.kill(pid, number)
    signalled = time.monotonic()
    try:
        output = check.communicate(timeout=20)[0].decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        check.kill()
        return ["the check did not end within 20 seconds of the signal"]
    faults = []
    if time.monotonic() - signalled > SECONDS:
        faults.append(f"it took {time.monotonic() - signalled:.1f} seconds to end, more than {SECONDS}")
    if check.returncode != 128 + number:
        faults.append(f"status {check.returncode}, not {128 + number}: {output}")
    if "stopped by" not in output:
        faults.append(f"it does not say that it was stopped: {output}")
    time.sleep(0.2)
    if expect_check.running(NAME):
        faults.append(f"{len(expect_check.running(NAME))} processes of its runs still run")
        for pid in expect_check.running(NAME):
            os.kill(pid, signal.SIGKILL)
    if groups_left(pid):
        faults.append(f"control groups left: {groups_left(pid)}")
    if shm_left(pid):
        faults.append(f"left in /dev/shm: {shm_left(pid)}")
    runs = os.path.join(build, "runs")
    if os.path.isdir(runs) and os.listdir(runs):
        faults.append(f"left in its work folder: {os.listdir(runs)}")
    for reports in (os.path.join(build, "reports"), os.path.join(build, "stop-reports")):
        if os.path.isdir(reports) and os.listdir(reports):
            faults.append(f"left a folder of reports: {os.listdir(reports)}")
        elif os.path.isdir(reports) and reports.endswith("stop-reports"):
            faults.append(f"left the folder of reports that it made: {reports}")
    return faults


def main():
    work = sys.argv[1]
    os.makedirs(work, exist_ok=True)
    people = [False, True] if os.geteuid() == 0 and os.environ.get("CHECK_TEST_USER") else [False]
    faults = []
    for as_user in people:
        user, tree, build = expect_check.prepare_user(work) if as_user else (None, expect_check.ROOT,
                                                                             os.path.join(work, "build"))
        for hidden, number in zip(("", "nope", ""), SIGNALS):
            environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": "/nonexistent",
                           "CHECK_BUILD": build}
            if hidden:
                environment["CHECK_BUBBLEWRAP"] = hidden
            line = [os.path.join(tree, "check"), os.path.join(tree, FIXTURE)]
            if number == signal.SIGHUP:
                line[1:] = ["--class", os.path.join(tree, CLASS), "--reports", os.path.join(build, "stop-reports")]
            elif number == signal.SIGINT:
                line[1:] = ["--class", os.path.join(tree, CLASS)]
            if user is not None:
                line = ["runuser", "-u", user.pw_name, "--"] + line
            found = stop_one(line, environment, tree, number, build, user is not None)
            faults += [f"{'user' if user else 'root' if os.geteuid() == 0 else 'user'},"
                       f" {'Landlock' if hidden else 'bubblewrap'}, {signal.Signals(number).name}: {fault}"
                       for fault in found]
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
