#!/usr/bin/python3
"""Holds root's ./check to its own user ids, whatever an ordinary user
does first: with a process of the user that CHECK_TEST_USER names
holding every name that a check could once hold its range of user ids by
(a socket of the abstract namespace a range), and decoys of the folder of
its locks wherever that user may make one, every lock in them a link,
root's check of a right program passes, confined and not, and follows no
link of the user's.

Usage: held_users.py WORK   (skipped where not started by root, or where
                             CHECK_TEST_USER names no user)"""
import os
import pwd
import resource
import shutil
import signal
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
sys.dont_write_bytecode = True
from learnercheck import users  # noqa: E402

# The names that a check held its ranges by, one a range.
SOCKETS = [f"\0console-collection-check-users-{number}" for number in range(16384)]
# The folders where an ordinary user may make a decoy of the folder of the
# locks (and the folder itself, which that user must not be able to make).
PLACES = ("/tmp", "/var/tmp", "/dev/shm", "/run/lock", "/run/user", os.path.dirname(users.FOLDER))
NAMES = sorted({os.path.basename(users.FOLDER), "console-collection-check", "console-collection-check-users"})


def skip(reason):
    print(f"Skipped: {reason}")
    sys.exit(0)


def hold(user, targets, ready, done):
    """The user's process: holds every socket name, makes what decoys it
    can, each lock a link into targets, says on ready what it holds, and
    waits until done closes."""
    os.setgroups([])
    os.setgid(user.pw_gid)
    os.setuid(user.pw_uid)
    _, most = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (most, most))
    held, missing = [], list(SOCKETS)
    # A check that runs meanwhile may hold a name: it is taken once that
    # check ends.
    deadline = time.monotonic() + 120
    while missing and time.monotonic() < deadline:
        if len(missing) < len(SOCKETS):
            time.sleep(0.5)
        for name in list(missing):
            holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                holder.bind(name)
            except OSError:
                holder.close()
                continue
            held.append(holder)
            missing.remove(name)
    decoys = []
    for place in PLACES:
        for name in NAMES:
            decoy = os.path.join(place, name)
            try:
                os.mkdir(decoy)
                os.chmod(decoy, 0o777)
            except OSError:
                continue
            decoys.append(decoy)
            for number in range(users.RANGES):
                os.symlink(os.path.join(targets, str(number)), os.path.join(decoy, users.lock_name(number)))
    os.write(ready, f"{len(held)}\n{chr(0).join(decoys)}\n".encode())
    os.close(ready)
    os.read(done, 1)
    os._exit(0)


def check(work, *arguments):
    """Root's ./check with arguments: its status and output; a check that
    does not end within two minutes is ended, and told as such."""
    try:
        done = subprocess.run([os.path.join(ROOT, "check"), *arguments], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                   "CHECK_BUILD": os.path.join(work, "build")}, check=False, timeout=120)
    except subprocess.TimeoutExpired as late:
        return None, "it did not end within 120 s; it had printed:\n" + (late.output or b"").decode(
            "utf-8", "replace")
    return done.returncode, done.stdout.decode("utf-8", "replace")


def runs(work):
    """Root's checks, and what went wrong in them."""
    failures = []
    for arguments in (["--unconfined"], []):
        status, output = check(work, *arguments, os.path.join(ROOT, "demos", "loop.cpp"))
        if not arguments and status == 3 and "the programs cannot be confined here" in output:
            print("bubblewrap cannot confine a program here: the confined check is left out")
            continue
        if status != 0 or "2 of 2 cases passed" not in output:
            failures.append(f"./check {' '.join(arguments + ['demos/loop.cpp'])} ended with {status}:\n{output}")
    return failures


def main():
    work = sys.argv[1]
    if os.geteuid() != 0:
        skip("not started by root: only root's check holds user ids of its own")
    if not os.environ.get("CHECK_TEST_USER"):
        skip("CHECK_TEST_USER names no user to hold them first")
    user = pwd.getpwnam(os.environ["CHECK_TEST_USER"])
    shutil.rmtree(work, ignore_errors=True)
    targets = os.path.join(work, "targets")
    os.makedirs(targets)
    ready_out, ready_in = os.pipe()
    done_out, done_in = os.pipe()
    holder = os.fork()
    if holder == 0:
        try:
            os.close(ready_out)
            os.close(done_in)
            hold(user, targets, ready_in, done_out)
        finally:
            os._exit(1)
    os.close(ready_in)
    os.close(done_out)
    decoys = []
    try:
        with os.fdopen(ready_out, "rb") as said:
            count, made = said.read().decode().split("\n")[:2]
        decoys = [decoy for decoy in made.split("\0") if decoy]
        if int(count) != len(SOCKETS):
            print(f"the user held {count} of the {len(SOCKETS)} socket names, not all")
            return 1
        print(f"the user holds every socket name, and made the decoys: {decoys}")
        failures = runs(work)
        followed = os.listdir(targets)
        if followed:
            failures.append(f"root's check followed the user's links, and made: {followed}")
    finally:
        os.close(done_in)
        try:
            os.kill(holder, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(holder, 0)
        for decoy in decoys:
            shutil.rmtree(decoy, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
