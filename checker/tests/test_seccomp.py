"""The seccomp filter of a program's runs (learnercheck/seccomp.py).

For each of Debian's released architectures, the filter is built and run
here as the kernel would run it there, on the calls that it must refuse
or allow; on this machine, bubblewrap loads it in front of a small
program; and ./check without python3-seccomp refuses to run a program
confined, and runs it unconfined."""

import errno
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from collections import namedtuple

import seccomp as libseccomp

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
from learnercheck import seccomp  # noqa: E402

# The kernel's answers: allow, or fail with an error number.
ALLOW = 0x7FFF0000


def refused(error):
    return 0x00050000 | error


# What the filter must answer each call, whatever its arguments, on every
# interface that has the call.
ANSWERS = {name: refused(errno.EPERM) for name in (
    "fallocate", "add_key", "request_key", "keyctl", "shmget", "msgget", "semget", "ipc",
    "memfd_create", "memfd_secret", "unshare", "socket", "socketpair", "socketcall",
    "io_uring_setup", "io_uring_enter", "io_uring_register")}
# The file system cannot reserve space: the C library writes it out.
ANSWERS["fallocate"] = refused(errno.EOPNOTSUPP)
ANSWERS["clone3"] = refused(errno.ENOSYS)
ANSWERS.update({name: ALLOW for name in ("read", "write", "execve", "exit_group", "getpid", "kill",
                                         "fstat", "lseek", "getrandom")})

CLONE_NEWUSER, CLONE_THREAD_FLAGS, SIGCHLD = 0x10000000, 0x003D0F00, 17
# Where clone has its flags: its second argument on s390x, else its first.
CLONE_FLAGS = {"amd64": 0, "arm64": 0, "armhf": 0, "i386": 0, "ppc64el": 0, "riscv64": 0, "s390x": 1}
# (clone's flags, its other first two arguments' value, the answer)
CLONES = [(CLONE_NEWUSER | SIGCHLD, 0, refused(errno.EPERM)),
          (SIGCHLD, CLONE_NEWUSER, ALLOW),
          (CLONE_THREAD_FLAGS, 0, ALLOW)]
# (prlimit64's pid, the answer): the caller's own (0), or another's.
PRLIMITS = [(0, ALLOW), (1, refused(errno.EPERM)), (12345, refused(errno.EPERM))]

LOAD, AND, RETURN, JUMP_IF_EQUAL, JUMP_IF_AT_LEAST = 0x20, 0x54, 0x06, 0x15, 0x35


def answer(program, order, arch, number, arguments=()):
    """What a classic BPF seccomp filter (the struct sock_filter array,
    in byte order order) answers a call, as the kernel runs it."""
    data = struct.pack(order + "iIQ6Q", number, arch, 0, *(list(arguments) + [0] * 6)[:6])
    code = [struct.unpack_from(order + "HBBI", program, at) for at in range(0, len(program), 8)]
    accumulator, here = 0, 0
    while True:
        op, yes, no, k = code[here]
        here += 1
        if op == RETURN:
            return k
        if op == LOAD:
            accumulator = struct.unpack_from(order + "I", data, k)[0]
        elif op == AND:
            accumulator &= k
        else:
            taken = {JUMP_IF_EQUAL: accumulator == k, JUMP_IF_AT_LEAST: accumulator >= k}[op]
            here += yes if taken else no


# An architecture's filter, its interface (libseccomp's token, the
# kernel's AUDIT_ARCH_ value) and the byte order of both.
Interface = namedtuple("Interface", "program token arch order")


def interface_of(architecture):
    token = int(libseccomp.Arch(seccomp.ARCHITECTURES[architecture]))
    arch = token & 0xFFFFFFFF
    return Interface(seccomp.program_filter(architecture), token, arch, "<" if arch & 0x40000000 else ">")


def number(interface, name):
    """The call's number on the interface; below 0 where it lacks it."""
    return libseccomp.resolve_syscall(interface.token, name)


def answer_of(interface, name, arguments=(), arch=None):
    return answer(interface.program, interface.order, arch or interface.arch, number(interface, name),
                  arguments)


class ArchitecturesTest(unittest.TestCase):
    def test_each_call_is_answered(self):
        for architecture in seccomp.ARCHITECTURES:
            interface = interface_of(architecture)
            for name, expected in ANSWERS.items():
                if number(interface, name) >= 0:
                    with self.subTest(architecture=architecture, call=name):
                        self.assertEqual(answer_of(interface, name, (1, 2, 3)), expected)

    def test_the_text_names_each_refused_call_the_architecture_has(self):
        lacked = set()
        for architecture in seccomp.ARCHITECTURES:
            interface = interface_of(architecture)
            text = seccomp.text(architecture)
            for name, expected in ANSWERS.items():
                if expected == ALLOW:
                    continue
                with self.subTest(architecture=architecture, call=name):
                    if number(interface, name) >= 0:
                        # Where a call has a number of its own besides its
                        # multiplexer's (socket, shmget on i386), that one.
                        self.assertRegex(text, rf'# filter for syscall "{name}" \((\d+)\).*\n'
                                               rf' *if \(\$syscall == \1\)\n *action ERRNO\({expected & 0xFFFF}\);\n')
                    else:
                        lacked.add(name)
                        self.assertNotIn(f'"{name}"', text)
        # Some calls are lacked somewhere, so the case looks at some.
        self.assertTrue({"ipc", "socketcall", "memfd_secret"} <= lacked, lacked)

    def test_clone_with_a_user_namespace_is_refused(self):
        for architecture, flags_at in CLONE_FLAGS.items():
            interface = interface_of(architecture)
            for flags, other, expected in CLONES:
                arguments = [other, other]
                arguments[flags_at] = flags
                with self.subTest(architecture=architecture, arguments=arguments):
                    self.assertEqual(answer_of(interface, "clone", arguments), expected)

    def test_prlimit64_on_another_process_is_refused(self):
        for architecture in seccomp.ARCHITECTURES:
            interface = interface_of(architecture)
            for pid, expected in PRLIMITS:
                with self.subTest(architecture=architecture, pid=pid):
                    self.assertEqual(answer_of(interface, "prlimit64", (pid, 7, 0, 0)), expected)

    def test_another_interface_is_refused(self):
        x86_64, i386 = (int(libseccomp.Arch(name)) & 0xFFFFFFFF for name in ("x86_64", "x86"))
        for architecture in seccomp.ARCHITECTURES:
            interface = interface_of(architecture)
            foreign = x86_64 if interface.arch == i386 else i386
            with self.subTest(architecture=architecture):
                self.assertEqual(answer_of(interface, "getpid", arch=foreign), refused(errno.EPERM))
        # x32's calls have x86-64's AUDIT_ARCH_, and numbers of their own.
        amd64 = interface_of("amd64")
        x32 = libseccomp.resolve_syscall(libseccomp.Arch.X32, "getpid")
        self.assertEqual(answer(amd64.program, amd64.order, amd64.arch, x32), refused(errno.EPERM))

    def test_without_python3_seccomp_no_filter_is_made(self):
        saved = sys.modules.get("seccomp")
        sys.modules["seccomp"] = None
        try:
            with self.assertRaisesRegex(seccomp.FilterUnavailable, "^python3-seccomp is not installed$"):
                seccomp.program_filter()
        finally:
            sys.modules["seccomp"] = saved


# Prints what the calls that it tries answer.
HELPER = """
import errno, os, socket, threading
def attempt(call):
    try:
        call()
        return "done"
    except OSError as error:
        return errno.errorcode[error.errno]
print("socket", attempt(lambda: socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)))
print("memfd_create", attempt(lambda: os.memfd_create("held")))
print("open", attempt(lambda: os.close(os.open("/", os.O_RDONLY))))
thread = threading.Thread(target=print, args=("thread started",))
thread.start()
thread.join()
child = os.fork()
if child == 0:
    os._exit(7)
print("child", os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))
"""
HELPER_SAYS = "socket EPERM\nmemfd_create EPERM\nopen done\nthread started\nchild 7\n"


class LoadedTest(unittest.TestCase):
    def test_bubblewrap_loads_the_filter(self):
        bubblewrap = shutil.which("bwrap")
        command = [bubblewrap, "--ro-bind", "/", "/", "--dev", "/dev"]
        if bubblewrap is None or subprocess.run(command + ["true"], capture_output=True).returncode != 0:
            self.skipTest("bubblewrap cannot make a sandbox here")
        with tempfile.TemporaryFile() as file:
            file.write(seccomp.program_filter())
            file.seek(0)
            done = subprocess.run(command + ["--seccomp", str(file.fileno()), sys.executable, "-I", "-S",
                                             "-c", HELPER],
                                  pass_fds=(file.fileno(),), capture_output=True, text=True, timeout=60)
        self.assertEqual((done.stdout, done.stderr, done.returncode), (HELPER_SAYS, "", 0))


class WithoutLibraryTest(unittest.TestCase):
    """./check where python3-seccomp is missing: a module of that name
    that cannot be imported stands for it."""

    def test_check(self):
        source = os.path.join(ROOT, "checker", "fixtures", "whole", "Temperatur.cpp")
        runs = [([], 3, "python3-seccomp is not installed.\ncheck: nothing was built or run. To confine them:\n"
                         "  - install python3-seccomp, as root: apt-get install python3-seccomp;\n"),
                (["--unconfined"], 1, None)]
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "seccomp.py"), "w", encoding="utf-8") as file:
                file.write("raise ImportError('python3-seccomp is missing')\n")
            environment = dict(os.environ, PYTHONPATH=folder, CHECK_BUILD=os.path.join(folder, "build"))
            for options, status, says in runs:
                with self.subTest(options=options):
                    done = subprocess.run([os.path.join(ROOT, "check")] + options + [source], cwd=ROOT,
                                          env=environment, capture_output=True, text=True, timeout=300)
                    self.assertEqual(done.returncode, status, done.stderr)
                    if says is None:
                        self.assertNotIn("seccomp", done.stderr)
                    else:
                        self.assertIn(says, done.stderr)
                        self.assertEqual(done.stdout, "")


if __name__ == "__main__":
    unittest.main()
