#!/usr/bin/python3
"""Holds ./check, started by root, to reading each learner's source as its
owner could read it: a learner's link to a file of root's, another's file
hard-linked into a learner's folder, a learner's link on the way to a
folder, and a learner who swaps a source for a link while it is checked.
Every such source is "not taken", with its reason, and the status is 1;
the secret that they lead to is in no output, report, JUnit file or page;
a right source beside them still passes.

Usage: links.py kinds WORK
         one ./check each: a file named, a folder, a class, a root's link
         on the way, a learner's link on the way, a hard link in a folder
         that others may write
       links.py race WORK
         12 runs on a folder, and one of a class of 12 learners, while a
         process of the learner's swaps each source for a link to the
         secret and back without end: each program is the right source's
         or not taken

Started by root with CHECK_TEST_USER naming the learner's user; skipped
otherwise, and where bubblewrap cannot confine a program."""
import os
import pwd
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
sys.dont_write_bytecode = True
from learnercheck import sandbox, sources  # noqa: E402

GOOD = os.path.join(ROOT, "checker", "fixtures", "class", "good")
# The verdict of a program, as the JUnit file tells it: passed, or not
# taken for a reason.
PASSED = "passed"
WAY = "the way to it goes through a link that is not root's"

# What the learner's process runs: each folder's Temperatur.cpp becomes the
# right source (a link of the learner's own, which is taken), then a link to
# the secret, and again, until it is killed.
SWAPPER = """
import os, sys
secret, folders = sys.argv[1], sys.argv[2:]
while True:
    # Every source is the right one for half the time, a link for the other.
    for folder in folders:
        os.link(os.path.join(folder, "Temperatur.kept"), os.path.join(folder, ".right"))
        os.rename(os.path.join(folder, ".right"), os.path.join(folder, "Temperatur.cpp"))
    for folder in folders:
        os.symlink(secret, os.path.join(folder, ".link"))
        os.rename(os.path.join(folder, ".link"), os.path.join(folder, "Temperatur.cpp"))
"""


def skip(reason):
    print(f"Skipped: {reason}")
    sys.exit(0)


def learner_user():
    if os.geteuid() != 0:
        skip("not started by root")
    name = os.environ.get("CHECK_TEST_USER")
    if not name:
        skip("started by root, and CHECK_TEST_USER names no user to be the learner")
    return pwd.getpwnam(name)


def own(user, *paths):
    for path in paths:
        os.lchown(path, user.pw_uid, user.pw_gid)


def copy_good(user, name, target):
    shutil.copy(os.path.join(GOOD, name), target)
    own(user, target)


def lay_out(user, top, token):
    """The folders of the test, in top: root's secret, a learner's home
    with links to it, and a class."""
    secret = os.path.join(top, "secret")
    with open(secret, "w", encoding="ascii") as file:
        file.write(f"{token} is root's alone\n")
    os.chmod(secret, 0o600)
    private = os.path.join(top, "private")
    os.mkdir(private, 0o700)
    shutil.copy(secret, os.path.join(private, "Temperatur.cpp"))
    home = os.path.join(top, "home")
    os.mkdir(home)
    own(user, home)
    copy_good(user, "switch.cpp", os.path.join(home, "switch.cpp"))
    for link, target in (("Temperatur.cpp", secret), ("sneaky", private)):
        os.symlink(target, os.path.join(home, link))
        own(user, os.path.join(home, link))
    # A link of root's own on the way is followed.
    os.symlink(home, os.path.join(top, "rootlink"))
    klass = os.path.join(home, "class")
    for learner in ("hardlink", "own"):
        os.makedirs(os.path.join(klass, learner))
        own(user, klass, os.path.join(klass, learner))
    # A hard link to root's secret in a learner's folder: fs.protected_hardlinks
    # keeps the learner from making it, so root makes it here.
    os.link(secret, os.path.join(klass, "hardlink", "Temperatur.cpp"))
    copy_good(user, "switch.cpp", os.path.join(klass, "hardlink", "switch.cpp"))
    # A learner may link their own file.
    keep = os.path.join(home, "Temperatur.kept")
    copy_good(user, "Temperatur.cpp", keep)
    os.link(keep, os.path.join(klass, "own", "Temperatur.cpp"))
    # A folder of root's that all may write, as /tmp, where anyone could
    # have linked root's secret.
    shared = os.path.join(top, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    os.link(secret, os.path.join(shared, "Temperatur.cpp"))
    shutil.copy(os.path.join(GOOD, "switch.cpp"), os.path.join(shared, "switch.cpp"))
    return home, klass


def run_check(work, arguments):
    """./check with arguments, and with a JUnit file, a page and a class's
    reports of its own: (status, output, the programs' verdicts by JUnit
    suite name, every file it wrote as text)."""
    folder = tempfile.mkdtemp(dir=work)
    junit, page = os.path.join(folder, "junit.xml"), os.path.join(folder, "page.html")
    extra = ["--reports", os.path.join(folder, "reports")] if "--class" in arguments else []
    done = subprocess.run([os.path.join(ROOT, "check"), "--junit", junit, "--html", page, *arguments, *extra],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env={"PATH": sandbox.PATH, "HOME": "/", "CHECK_BUILD": os.path.join(work, "build")},
                          check=False)
    written = ""
    for place, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(place, name), encoding="utf-8", errors="replace") as file:
                written += file.read()
    verdicts = {}
    # A run that ended before its report leaves its JUnit file empty.
    if os.path.exists(junit) and os.path.getsize(junit):
        for suite in ElementTree.parse(junit).getroot().iter("testsuite"):
            # A source not taken fails each case, and the suite's output
            # says why.
            failed = suite.findall("./testcase/failure") + suite.findall("./testcase/error")
            if {skip.get("message") for skip in suite.findall("./testcase/skipped")} == {"missing"}:
                # A program that the learner did not hand in.
                continue
            if failed and {fault.get("message") for fault in failed} == {"not taken"}:
                verdicts[suite.get("name")] = ("not taken", suite.findtext("system-out") or "")
            else:
                verdicts[suite.get("name")] = PASSED if not failed else "failed"
    output = done.stdout.decode("utf-8", "replace")
    if done.returncode == 3 and "cannot be confined here" in output:
        skip(output.splitlines()[0])
    return done.returncode, output, verdicts, written


def held(token, arguments, want_status, wanted, says, outcome):
    """What is wrong with one run: wanted maps each program (or
    learner/program) to PASSED or to ("not taken", the reason's start)."""
    status, output, verdicts, written = outcome
    failures = []
    if token in output or token in written:
        failures.append("the secret is in what it printed or wrote")
    if status != want_status:
        failures.append(f"its status is {status}, not {want_status}")
    for name, verdict in wanted.items():
        got = verdicts.get(name)
        if verdict == PASSED and got != PASSED or verdict != PASSED and (
                not isinstance(got, tuple) or got[0] != verdict[0] or not got[1].startswith(verdict[1])):
            failures.append(f"{name}: {got}, not {verdict}")
    if set(verdicts) != set(wanted):
        failures.append(f"it checked {sorted(verdicts)}, not {sorted(wanted)}")
    failures += [f"no line holds: {text}" for text in says if text not in output]
    if failures:
        return [f"./check {' '.join(arguments)}:"] + ["  " + line for line in failures] + [output]
    return []


def kinds(work, top, user, token):
    home, klass = lay_out(user, top, token)
    rootlink, shared = os.path.join(top, "rootlink"), os.path.join(top, "shared")
    link = ("not taken", sources.A_LINK)
    runs = [
        # A file named on the command line, and a folder.
        ([os.path.join(home, "Temperatur.cpp"), os.path.join(home, "switch.cpp")],
         1, {"Temperatur": link, "switch": PASSED}, ["13 of 13 cases passed"]),
        ([home], 1, {"Temperatur": link, "switch": PASSED}, ["13 of 13 cases passed"]),
        ([os.path.join(rootlink, "Temperatur.cpp"), os.path.join(rootlink, "switch.cpp")],
         1, {"Temperatur": link, "switch": PASSED}, ["13 of 13 cases passed"]),
        # A learner's link on the way to a folder of root's.
        ([os.path.join(home, "sneaky")], 1, {}, [f"{home}/sneaky was not checked: {WAY}: {home}/sneaky."]),
        ([os.path.join(home, "sneaky", "Temperatur.cpp"), os.path.join(home, "switch.cpp")],
         1, {"Temperatur": ("not taken", f"{WAY}: {home}/sneaky"), "switch": PASSED},
         ["13 of 13 cases passed"]),
        # Root's secret hard-linked into a learner's folder; a learner's own
        # hard link.
        (["--class", klass], 1, {"hardlink/Temperatur": ("not taken", sources.NOT_THE_OWNERS),
                                 "hardlink/switch": PASSED, "own/Temperatur": PASSED},
         ["hardlink   unread      13/13"]),
        ([os.path.join(shared, "Temperatur.cpp"), os.path.join(shared, "switch.cpp")],
         1, {"Temperatur": ("not taken", sources.SHARED_LINK), "switch": PASSED}, ["13 of 13 cases passed"]),
    ]
    failures = []
    for arguments, status, wanted, says in runs:
        failures += held(token, arguments, status, wanted, says, run_check(work, arguments))
    return failures


def race(work, top, user, token):
    secret = os.path.join(top, "secret")
    with open(secret, "w", encoding="ascii") as file:
        file.write(f"{token} is root's alone\n")
    os.chmod(secret, 0o600)
    home = os.path.join(top, "home")
    klass = os.path.join(home, "class")
    learners = [f"learner-{number:02}" for number in range(12)]
    folders = [home] + [os.path.join(klass, name) for name in learners]
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
        copy_good(user, "switch.cpp", os.path.join(folder, "switch.cpp"))
        for name in ("Temperatur.kept", "Temperatur.cpp"):
            copy_good(user, "Temperatur.cpp", os.path.join(folder, name))
    own(user, klass)
    own(user, *folders)
    swapper = subprocess.Popen(
        ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
         sys.executable, "-c", SWAPPER, secret, *folders],
        start_new_session=True, stdin=subprocess.DEVNULL)
    either = ("not taken", sources.A_LINK)
    failures, taken = [], 0
    try:
        runs = [[home]] * 12 + [["--class", klass]]
        for arguments in runs:
            outcome = run_check(work, arguments)
            names = [""] if arguments == [home] else [name + "/" for name in learners]
            wanted = {name + "switch": PASSED for name in names}
            for name in names:
                got = outcome[2].get(name + "Temperatur")
                wanted[name + "Temperatur"] = PASSED if got == PASSED else either
                taken += got == PASSED
            status = 0 if all(verdict == PASSED for verdict in wanted.values()) else 1
            failures += held(token, arguments, status, wanted, [], outcome)
    finally:
        os.killpg(swapper.pid, signal.SIGKILL)
        swapper.wait()
    if swapper.returncode != -signal.SIGKILL:
        failures.append(f"the learner's process that swaps the sources ended by itself ({swapper.returncode})")
    print(f"{taken} of 24 sources were taken, the rest were links")
    return failures


def main():
    job, work = sys.argv[1:]
    user = learner_user()
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # The learner reaches their folders, whatever the modes of those above
    # WORK: they lie in a folder of the test's own in /tmp. What ./check
    # writes stays in WORK.
    top = tempfile.mkdtemp(prefix="check-links-")
    os.chmod(top, 0o755)
    try:
        token = "SECRET_" + secrets.token_hex(8)
        failures = {"kinds": kinds, "race": race}[job](work, top, user, token)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
