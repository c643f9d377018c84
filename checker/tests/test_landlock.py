"""Landlock's confinement of the runs where bubblewrap cannot confine them
(learnercheck/landlock.py, and the runner's side of it): the rights that
a job's runs get at each ABI level; the runs' seccomp filter, as the kernel
runs it, on each architecture; whom a run may signal where the runner
judges its signals; the refusal's advice for each machine's situation;
and, where this kernel has Landlock, runs confined as ./check confines
them."""

import errno
import os
import shutil
import signal
import sys
import tempfile
import unittest

import seccomp as libseccomp

from test_seccomp import ALLOW, answer, refused

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
sys.dont_write_bytecode = True
from learnercheck import confinement, landlock, runner, sandbox, seccomp  # noqa: E402
from learnercheck.landlock import (DEVICE, EXECUTE, IOCTL_DEV, NAMED, OWN, READ_DIR, READ_FILE,  # noqa: E402
                                   REFER, SYSTEM, TRUNCATE, Rule, Situation)

NOTIFY = 0x7FC00000
ALL_FS = (1 << 13) - 1


class HandledTest(unittest.TestCase):
    def test_each_level_governs_what_it_has(self):
        table = [
            (1, ALL_FS, 0, 0),
            (2, ALL_FS | REFER, 0, 0),
            (3, ALL_FS | REFER | TRUNCATE, 0, 0),
            (4, ALL_FS | REFER | TRUNCATE, 3, 0),
            (5, ALL_FS | REFER | TRUNCATE | IOCTL_DEV, 3, 0),
            (6, ALL_FS | REFER | TRUNCATE | IOCTL_DEV, 3, 3),
            (7, ALL_FS | REFER | TRUNCATE | IOCTL_DEV, 3, 3),
        ]
        for abi, fs, net, scoped in table:
            with self.subTest(abi=abi):
                self.assertEqual(landlock.handled(abi), (fs, net, scoped))


# The folders that a machine's sandboxes show: /bin a link to /usr/bin.
SHOWN = [("/usr/bin", None), ("/bin", "usr/bin"), ("/usr/lib/gcc", None), ("/usr/lib/x86_64-linux-gnu", None)]
FOLDERS = {
    "/usr/bin": [("g++", False), ("console-collection", False), ("python3", None), ("X11", True)],
    "/usr/bin/X11": [],
    "/usr/lib/x86_64-linux-gnu": [("libc.so.6", False), ("console-collection", True), ("gconv", True),
                                  ("ld.so", None)],
    "/usr/lib/x86_64-linux-gnu/console-collection": [("cases", True)],
}
FOLDER = "/nowhere-check/build/runs/1/batch-0"
WORK = "/nowhere-check/build"
PROGRAM = "/nowhere-check/build/runs/1/build-0/out/loop"
BASE = [Rule("/usr/bin", SYSTEM), Rule("/usr/lib/gcc", SYSTEM), Rule("/usr/lib/x86_64-linux-gnu", SYSTEM)]
DEVICES = [Rule(device, DEVICE) for device in landlock.DEVICES]


def rules(abi, **given):
    arguments = dict(named_paths=[PROGRAM], shown=SHOWN, hidden=[WORK], entries=lambda folder: FOLDERS[folder])
    arguments.update(given)
    return landlock.rules(abi, FOLDER, **arguments)


class RulesTest(unittest.TestCase):
    def test_what_a_run_may_reach(self):
        table = [
            ("at ABI 7, all that the ABI has", rules(7),
             BASE + [Rule("/etc/ld.so.cache", READ_FILE)] + DEVICES + [Rule(FOLDER, OWN), Rule(PROGRAM, NAMED)]),
            ("at ABI 1, neither refer nor truncate nor devices' ioctl", rules(1),
             BASE + [Rule("/etc/ld.so.cache", READ_FILE)] + [Rule(d, DEVICE & ALL_FS) for d in landlock.DEVICES] +
             [Rule(FOLDER, OWN & ALL_FS), Rule(PROGRAM, NAMED)]),
            ("where nothing counts what it keeps, its folder to read alone", rules(7, writable=False),
             BASE + [Rule("/etc/ld.so.cache", READ_FILE)] + DEVICES +
             [Rule(FOLDER, NAMED), Rule(PROGRAM, NAMED)]),
            ("the collection's command in a shown folder: the rest of it",
             rules(7, commands=["/usr/bin/console-collection"]),
             [Rule("/usr/bin/X11", SYSTEM), Rule("/usr/bin/g++", SYSTEM)] + BASE[1:] +
             [Rule("/etc/ld.so.cache", READ_FILE)] + DEVICES + [Rule(FOLDER, OWN), Rule(PROGRAM, NAMED)]),
            ("a folder of the collection's in a shown one: the rest of it, without links",
             rules(7, hidden=[WORK, "/usr/lib/x86_64-linux-gnu/console-collection"]),
             BASE[:2] + [Rule("/usr/lib/x86_64-linux-gnu/gconv", SYSTEM),
                         Rule("/usr/lib/x86_64-linux-gnu/libc.so.6", SYSTEM)] +
             [Rule("/etc/ld.so.cache", READ_FILE)] + DEVICES + [Rule(FOLDER, OWN), Rule(PROGRAM, NAMED)]),
            ("deeper: the folders on the way are opened up",
             rules(7, hidden=["/usr/lib/x86_64-linux-gnu/console-collection/cases"]),
             BASE[:2] + [Rule("/usr/lib/x86_64-linux-gnu/gconv", SYSTEM),
                         Rule("/usr/lib/x86_64-linux-gnu/libc.so.6", SYSTEM)] +
             [Rule("/etc/ld.so.cache", READ_FILE)] + DEVICES + [Rule(FOLDER, OWN), Rule(PROGRAM, NAMED)]),
        ]
        for name, got, expected in table:
            with self.subTest(name):
                self.assertEqual(got.rules, expected)

    def test_nothing_else(self):
        """No rule reaches a home, /tmp, /etc or the collection's own
        folders but the run's folder and what it was named."""
        got = rules(7, commands=["/usr/bin/console-collection"])
        for path, rights in got.rules:
            with self.subTest(path=path):
                self.assertFalse(path in ("/", "/home", "/root", "/tmp", "/etc", "/usr", "/usr/lib", "/dev"), path)
                if path.startswith(WORK + "/"):
                    self.assertIn(path, (FOLDER, PROGRAM))
                if rights & ~(READ_FILE | READ_DIR | EXECUTE):
                    # Rights to change anything: the run's folder, and the
                    # devices, which bubblewrap's sandbox lets it write.
                    self.assertIn(path, [FOLDER] + list(landlock.DEVICES))

    def test_the_governed_rights_and_scopes(self):
        for abi in (1, 4, 6):
            with self.subTest(abi=abi):
                got = rules(abi)
                self.assertEqual((got.handled_fs, got.handled_net, got.scoped), landlock.handled(abi))

    def test_the_shown_folders_are_sandbox_s(self):
        """The ruleset of this machine shows what bubblewrap's sandboxes
        show, from the same list, and not the folders' links."""
        got = landlock.job_rules(7, FOLDER, [], [WORK])
        shown = [path for path, link in sandbox.shown_folders() if link is None]
        self.assertTrue(shown)
        self.assertEqual([path for path, _ in got.rules[:len(shown)]], shown)


class NamedTest(unittest.TestCase):
    def test_paths_in_the_check_s_own_folders(self):
        own = ["/w/collection", "/w/build/check"]
        table = [
            ("a program built", [["/w/build/check/runs/1/out/loop"]], ["/w/build/check/runs/1/out/loop"]),
            ("the precompiled headers, not the compiler", [["/usr/bin/g++", "-I", "/w/build/check/headers/ab",
                                                            "-o", "loop", "loop.cpp"]],
             ["/w/build/check/headers/ab"]),
            ("nothing outside, nor relative, nor a folder of its own itself",
             [["/w/other/x", "w/build/check/y", "/w/build/check", "/w/build/checker/z"]], []),
            ("once, and as the kernel reads it", [["/w/build/check/a/../b"], ["/w/build/check/b"]],
             ["/w/build/check/b"]),
        ]
        for name, lines, expected in table:
            with self.subTest(name):
                self.assertEqual(landlock.named(lines, own), expected)


def filter_of(abi, architecture):
    token = int(libseccomp.Arch(seccomp.ARCHITECTURES[architecture]))
    arch = token & 0xFFFFFFFF
    program = landlock.program_filter(abi, architecture)

    def answer_to(name, arguments=()):
        number = libseccomp.resolve_syscall(token, name)
        if number < 0:
            return None
        return answer(program, "<" if arch & 0x40000000 else ">", arch, number, arguments)
    return answer_to


EPERM = refused(errno.EPERM)
F_GETFL, TCGETS = 3, 0x5401
# (call, its arguments, the answer below ABI 6, the answer from 6 on)
CALLS = [
    ("kill", (1234, 9), NOTIFY, ALLOW),
    ("tgkill", (1234, 1234, 9), NOTIFY, ALLOW),
    ("tkill", (1234, 9), NOTIFY, ALLOW),
    ("rt_sigqueueinfo", (1234, 9, 0), NOTIFY, ALLOW),
    ("rt_tgsigqueueinfo", (1234, 1234, 9, 0), NOTIFY, ALLOW),
    ("pidfd_send_signal", (3, 9, 0, 0), EPERM, ALLOW),
    ("chmod", (0, 0o777), EPERM, EPERM),
    ("fchmodat", (0, 0, 0o777), EPERM, EPERM),
    ("fchownat", (0, 0, 0, 0), EPERM, EPERM),
    ("utimensat", (0, 0, 0, 0), EPERM, EPERM),
    ("setxattr", (0, 0, 0, 0), EPERM, EPERM),
    ("truncate", (0, 0), EPERM, EPERM),
    ("shmat", (7, 0, 0), EPERM, EPERM),
    ("msgrcv", (7, 0, 0, 0), EPERM, EPERM),
    ("mq_open", (0, 0), EPERM, EPERM),
    ("inotify_init1", (0,), EPERM, EPERM),
    ("setsid", (), EPERM, EPERM),
    ("setpgid", (0, 0), EPERM, EPERM),
    ("fcntl", (1, 8, 1234), EPERM, EPERM),
    ("fcntl", (1, 10, 9), EPERM, EPERM),
    ("fcntl", (1, F_GETFL, 0), ALLOW, ALLOW),
    ("ioctl", (1, 0x8901, 0), EPERM, EPERM),
    ("ioctl", (1, TCGETS, 0), ALLOW, ALLOW),
    ("setpriority", (0, 0, 19), ALLOW, ALLOW),
    ("setpriority", (0, 1234, 19), EPERM, EPERM),
    ("setpriority", (2, 0, 19), EPERM, EPERM),
    ("ioprio_set", (1, 0, 0), ALLOW, ALLOW),
    ("ioprio_set", (3, 0, 0), EPERM, EPERM),
    ("sched_setaffinity", (0, 8, 0), ALLOW, ALLOW),
    ("sched_setaffinity", (1234, 8, 0), EPERM, EPERM),
    # The sandbox's refusals hold as well.
    ("socket", (2, 1, 0), EPERM, EPERM),
    ("keyctl", (0, 0), EPERM, EPERM),
    ("read", (0, 0, 0), ALLOW, ALLOW),
    ("fchmod", (3, 0o600), ALLOW, ALLOW),
]


class FilterTest(unittest.TestCase):
    def test_each_call_on_each_architecture(self):
        for architecture in seccomp.ARCHITECTURES:
            for abi, column in ((4, 2), (6, 3)):
                answer_to = filter_of(abi, architecture)
                for row in CALLS:
                    got = answer_to(row[0], row[1])
                    if got is None:
                        continue
                    with self.subTest(architecture=architecture, abi=abi, call=row[0], arguments=row[1]):
                        self.assertEqual(got, row[column])

    def test_calls_newer_than_libseccomp_on_this_machine(self):
        program = landlock.program_filter(7)
        arch = int(libseccomp.Arch()) & 0xFFFFFFFF
        order = "<" if arch & 0x40000000 else ">"
        for name, number in landlock.NUMBERS.items():
            with self.subTest(call=name):
                self.assertEqual(answer(program, order, arch, number, (0, 0, 0)), EPERM)

    def test_the_runner_knows_the_calls_that_signal(self):
        found = landlock.listening()
        self.assertEqual(sorted(found["signals"].values()), sorted(landlock.SIGNALS))
        self.assertEqual(found["call"], libseccomp.resolve_syscall(int(libseccomp.Arch()), "seccomp"))


class SignalTest(unittest.TestCase):
    def test_only_the_run_s_own_processes(self):
        group = 500
        groups = {500: 500, 501: 500, 502: 500, 77: 77, 1: 1}

        def group_of(pid):
            if pid not in groups:
                raise ProcessLookupError(pid)
            return groups[pid]
        table = [
            ("kill", 501, 0),
            ("kill", 500, 0),
            ("kill", 0, 0),
            ("kill", -500, 0),
            ("kill", -1, errno.EPERM),
            ("kill", -77, errno.EPERM),
            ("kill", 77, errno.EPERM),
            ("kill", 1, errno.EPERM),
            ("kill", 9999, errno.ESRCH),
            # The kernel holds a pid in the low half of its argument.
            ("kill", 0xFFFFFFFF, errno.EPERM),
            ("kill", (1 << 32) | 501, 0),
            ("kill", (1 << 32) | 77, errno.EPERM),
            ("tgkill", 502, 0),
            ("tgkill", 77, errno.EPERM),
            ("tkill", 0, errno.EPERM),
            ("tkill", -500, errno.EPERM),
            ("rt_sigqueueinfo", 501, 0),
            ("rt_tgsigqueueinfo", 77, errno.EPERM),
            ("pidfd_send_signal", 501, errno.EPERM),
            (None, 501, errno.EPERM),
        ]
        for call, target, expected in table:
            with self.subTest(call=call, target=target):
                self.assertEqual(runner.signal_refusal(call, [target, 9, 0, 0, 0, 0], group, group_of), expected)


UBUNTU = Situation(root=False, bubblewrap=True, apparmor=True, profile=False, max_user_namespaces=60000,
                   userns_clone=None, landlock=0)
PROFILE_LOAD = ("cp /usr/share/apparmor/extra-profiles/bwrap-userns-restrict", "/etc/apparmor.d/ && "
                "apparmor_parser -r /etc/apparmor.d/bwrap-userns-restrict")


class RefusalTest(unittest.TestCase):
    def test_the_remedies_for_each_machine(self):
        table = [
            ("no bubblewrap", UBUNTU._replace(bubblewrap=False, apparmor=False),
             ["apt-get install bubblewrap", "a kernel with Landlock", "run ./check as root", "--unconfined"],
             ["apparmor", "sysctl"]),
            ("Ubuntu 24.04, apparmor-profiles missing", UBUNTU,
             ["Ubuntu's", "apt-get install apparmor-profiles, then " + PROFILE_LOAD[0], PROFILE_LOAD[1],
              "run ./check as root", "--unconfined"],
             ["apt-get install bubblewrap", "sysctl"]),
            ("Ubuntu 24.04, apparmor-profiles installed", UBUNTU._replace(profile=True),
             ["as root: " + PROFILE_LOAD[0], PROFILE_LOAD[1]],
             ["apt-get install apparmor-profiles"]),
            ("no user namespaces at all", UBUNTU._replace(apparmor=False, max_user_namespaces=0),
             ["sysctl -w user.max_user_namespaces="], ["apparmor", "unprivileged_userns_clone"]),
            ("an old Debian's switch", UBUNTU._replace(apparmor=False, userns_clone=0),
             ["sysctl -w kernel.unprivileged_userns_clone=1"], ["apparmor", "max_user_namespaces"]),
            ("a kernel with Landlock that failed all the same", UBUNTU._replace(apparmor=False, landlock=4),
             ["run ./check as root", "--unconfined"], ["a kernel with Landlock", "sysctl", "apparmor"]),
            ("root, without bubblewrap", UBUNTU._replace(root=True, bubblewrap=False, landlock=0),
             ["apt-get install bubblewrap", "a kernel with Landlock"], ["run ./check as root", "apparmor"]),
            ("root, with bubblewrap: nothing of user namespaces", UBUNTU._replace(root=True, landlock=3),
             ["--unconfined"], ["run ./check as root", "apparmor", "sysctl"]),
        ]
        for name, situation, says, never in table:
            with self.subTest(name):
                lines = confinement.refusal(["bwrap: setting up uid map: Permission denied",
                                       "nor can Landlock: Landlock is turned off (CHECK_LANDLOCK_ABI=0)"], situation)
                text = "\n".join(lines)
                self.assertEqual(lines[0], "check: the programs cannot be confined here: bwrap: setting up uid map:"
                                           " Permission denied; nor can Landlock: Landlock is turned off"
                                           " (CHECK_LANDLOCK_ABI=0).")
                for words in says:
                    self.assertIn(words, text)
                for words in never:
                    self.assertNotIn(words, text)


    def test_without_python3_seccomp_its_install_comes_first(self):
        for situation in (UBUNTU, UBUNTU._replace(root=True, landlock=3)):
            with self.subTest(situation=situation):
                lines = confinement.refusal(["python3-seccomp is not installed"], situation, seccomp_missing=True)
                self.assertEqual(lines[2], "  - install python3-seccomp, as root: apt-get install python3-seccomp;")
                self.assertEqual(lines[-2:], ["  - or, to check a program of your own that you trust, run it"
                                              " without", "    confinement: ./check --unconfined ..."])
                # Neither bubblewrap's remedies nor Landlock's help without it.
                self.assertNotIn("apparmor", "\n".join(lines))

    def test_another_python_is_told_to_use_the_system_s(self):
        """Started by another Python than the one apt-get installs the
        module for, installing it would not help."""
        from unittest import mock
        with mock.patch.object(confinement.sys, "executable", "/opt/python/bin/python3"):
            lines = confinement.refusal(["python3-seccomp is not installed"], UBUNTU, seccomp_missing=True)
        self.assertEqual(lines[2], "  - run ./check with the system's Python, as ./check itself does (/usr/bin/python3):"
                                   " this one (/opt/python/bin/python3) has no seccomp module;")


KERNEL_ABI = landlock.kernel_abi()[0]
# What a confined script begins with: tried(what) is "yes" where what()
# went through, else the error number.
TRIED = """
import os
def tried(what):
    try:
        what()
        return "yes"
    except OSError as error:
        return error.errno
"""


@unittest.skipUnless(KERNEL_ABI >= 1, "this kernel has no Landlock")
class KernelTest(unittest.TestCase):
    """Runs confined as ./check confines them, by the runner's run(), in a
    folder of their own beside a file that is not theirs."""

    def setUp(self):
        self.place = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.place)
        self.folder = os.path.join(self.place, "run")
        os.mkdir(self.folder)
        with open(os.path.join(self.place, "secret"), "w", encoding="ascii") as file:
            file.write("s3cr3t\n")

    def run_confined(self, abi, script, writable=True, proc=False):
        """Runs a Python script confined at an ABI level, in a folder that
        it may write or only read, with its own process's folder of /proc
        to read or not: its status and what it printed."""
        given = landlock.job_rules(abi, self.folder, [], [self.place], writable)
        descriptor = landlock.ruleset(given)
        confinement = {"landlock": descriptor, "filter": landlock.program_filter(abi),
                       "listen": None if abi >= landlock.SIGNALS_ABI else landlock.listening(),
                       "proc": landlock.READ & given.handled_fs if proc else 0}
        with tempfile.TemporaryFile() as stdin, tempfile.TemporaryFile() as stdout:
            try:
                status, timed_out, failure, _ = runner.run(
                    [shutil.which("python3", path=sandbox.PATH), "-I", "-S", "-c", script], self.folder,
                    (stdin.fileno(), stdout.fileno(), stdout.fileno()), timeout=20,
                    environment={"PATH": sandbox.PATH}, confinement=confinement)
            finally:
                os.close(descriptor)
            stdout.seek(0)
            self.assertEqual((timed_out, failure), (False, None))
            return status, stdout.read().decode()

    def levels(self):
        return sorted({min(KERNEL_ABI, level) for level in (1, 4, landlock.SIGNALS_ABI)})

    def test_files(self):
        script = TRIED + """
print(tried(lambda: open("../secret").read()), tried(lambda: open("mine", "w").write("x")),
      tried(lambda: open("../theirs", "w")), tried(lambda: open("/usr/bin/python3", "rb").read(1)),
      tried(lambda: os.listdir("..")), tried(lambda: os.chmod("../secret", 0o777)),
      tried(lambda: os.truncate("../secret", 0)), tried(lambda: open("/dev/null", "w").write("x")))
"""
        for abi in self.levels():
            with self.subTest(abi=abi):
                status, printed = self.run_confined(abi, script)
                self.assertEqual((status, printed.split()),
                                 (0, ["13", "yes", "13", "yes", "13", "1", "1", "yes"]))
        with open(os.path.join(self.place, "secret"), encoding="ascii") as file:
            self.assertEqual(file.read(), "s3cr3t\n")

    def test_own_process_alone(self):
        """Given its own folder of /proc (--sanitize), a run reads its own
        maps, through /proc/self and by its number, and neither another
        process's command line nor the machine's list of processes; a
        later run is given its own alone."""
        script = TRIED + """
def read(path):
    return lambda: open(path, "rb").read(1)
print(tried(read("/proc/self/maps")), tried(read(f"/proc/{os.getpid()}/status")),
      tried(read(f"/proc/{os.getppid()}/cmdline")), tried(read("/proc/1/cmdline")),
      tried(read(f"/proc/self/task/{os.getpid()}/stat")))
"""
        for abi in self.levels():
            with self.subTest(abi=abi):
                for proc, expected in ((True, ["yes", "yes", "13", "13", "yes"]),
                                       (False, ["13", "13", "13", "13", "13"])):
                    status, printed = self.run_confined(abi, script, proc=proc)
                    self.assertEqual((status, printed.split()), (0, expected))

    def test_folder_to_read_alone(self):
        """Where nothing counts what a run keeps, it reads what it is given
        in its folder, and makes nothing there."""
        with open(os.path.join(self.folder, "input.dat"), "w", encoding="ascii") as file:
            file.write("5\n")
        script = TRIED + """
print(tried(lambda: open("input.dat").read()), tried(lambda: open("mine", "w")), tried(lambda: os.mkdir("deep")),
      tried(lambda: os.symlink("input.dat", "link")), tried(lambda: os.mkfifo("fifo")))
"""
        for abi in self.levels():
            with self.subTest(abi=abi):
                status, printed = self.run_confined(abi, script, writable=False)
                self.assertEqual((status, printed.split()), (0, ["yes", "13", "13", "13", "13"]))
        self.assertEqual(os.listdir(self.folder), ["input.dat"])

    def test_signals(self):
        """A run signals its own processes alone: not the runner, nor
        another process of the user's; nor may it leave its group."""
        other = os.fork()
        if other == 0:
            signal.pause()
            os._exit(0)
        self.addCleanup(os.waitpid, other, 0)
        self.addCleanup(os.kill, other, signal.SIGKILL)
        script = TRIED + f"""
import signal
child = os.fork()
if child == 0:
    signal.pause()
print(tried(lambda: os.kill(child, 0)), tried(lambda: os.kill(os.getppid(), 0)),
      tried(lambda: os.kill({other}, 0)), tried(lambda: os.kill(-1, 0)), tried(os.setsid))
os.kill(child, signal.SIGKILL)
os.waitpid(child, 0)
"""
        for abi in self.levels():
            with self.subTest(abi=abi):
                status, printed = self.run_confined(abi, script)
                # kill(-1) reaches what Landlock's scope holds, the run's
                # own processes, and the runner refuses it.
                everyone = "yes" if abi >= landlock.SIGNALS_ABI else "1"
                self.assertEqual((status, printed.split()), (0, ["yes", "1", "1", everyone, "1"]))


if __name__ == "__main__":
    unittest.main()
