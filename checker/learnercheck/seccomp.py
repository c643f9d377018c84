"""A seccomp filter, for bubblewrap's --seccomp, that refuses a program the
few calls of the kernel that would let it past its limits or out of its
run, none of which a console program needs:

- fallocate: a file's size limit (RLIMIT_FSIZE) does not hold for the
  space that fallocate reserves without growing the file, so a program
  could otherwise reserve gigabytes in the files that take its output;
- the kernel's keyrings (add_key, request_key, keyctl): a program would
  share the keyring of the session that started ./check, and keys that
  outlive its run;
- memory that counts toward no limit of the program's, and may outlive
  its run: System V IPC's objects (shmget, msgget, semget, and ipc, which
  makes them on some interfaces), files in memory (memfd_create,
  memfd_secret), and a user namespace of its own, where it could mount a
  file system in memory (unshare, and clone with CLONE_NEWUSER; clone3,
  whose flags a filter cannot read, is said not to exist, and the C
  library falls back to clone);
- prlimit64 on any process but the caller's own, such as the runner's;
- sockets (socket, socketpair, and socketcall, which makes them on some
  interfaces) and io_uring (io_uring_setup, io_uring_enter,
  io_uring_register), whose work the kernel does apart from the calls
  that the filter sees.

Every other call is allowed. A call through an interface of the kernel
other than the machine's own (i386's int 0x80 or x32 on x86-64, 32-bit
ARM on arm64) is refused, whatever it is.

libseccomp (python3-seccomp) builds the filter: it knows each
architecture's numbers of the calls, and leaves out a call that an
architecture lacks. It is imported only when a filter is built, so that
./check starts without it, and says why it cannot confine a program."""

import errno
import tempfile

# Debian's released architectures, each by libseccomp's name of its
# interface: the filter of one can be built on any machine.
ARCHITECTURES = {"amd64": "x86_64", "arm64": "aarch64", "armhf": "arm", "i386": "x86",
                 "ppc64el": "ppc64le", "riscv64": "riscv64", "s390x": "s390x"}

# The calls refused whatever their arguments, each with the error that it
# answers: EPERM, but ENOSYS for clone3, so that the C library falls back
# to clone. socketcall is refused whole, not by its first argument, which
# says what it does: on a 64-bit interface the kernel reads only the low
# half of that argument, and libseccomp's test of it the whole.
REFUSED = {name: errno.EPERM for name in (
    "fallocate", "add_key", "request_key", "keyctl", "shmget", "msgget", "semget", "ipc",
    "memfd_create", "memfd_secret", "unshare", "socket", "socketpair", "socketcall",
    "io_uring_setup", "io_uring_enter", "io_uring_register")}
REFUSED["clone3"] = errno.ENOSYS
# fallocate answers that the file system cannot reserve space: the C
# library's posix_fallocate then writes the space out, and a linker
# (gold) grows its file instead, both within the file's size limit.
REFUSED["fallocate"] = errno.EOPNOTSUPP

# The calls refused only with some arguments: clone with this flag, and
# prlimit64 on a process other than the caller (pid 0).
CLONE_NEWUSER = 0x10000000
# The interfaces whose clone takes its flags as its second argument, not
# its first.
_CLONE_FLAGS_SECOND = ("s390", "s390x")


class FilterUnavailable(Exception):
    """No filter can be built here; the message says why, in plain words."""


def library():
    """python3-seccomp's module. The import is absolute: it finds the
    library, never this module of the learnercheck package."""
    try:
        import seccomp as module
    except ImportError:
        raise FilterUnavailable("python3-seccomp is not installed") from None
    return module


def _interface(library, architecture):
    """libseccomp's interface of an architecture of ARCHITECTURES, or of
    this machine (None)."""
    try:
        if architecture is None:
            return library.Arch()
        return library.Arch(ARCHITECTURES[architecture])
    except ValueError:
        raise FilterUnavailable(f"libseccomp does not know the calls of "
                                f"{architecture or 'this machine'}") from None


def rules(architecture=None):
    """The filter, as libseccomp's SyscallFilter, for this machine's own
    interface, or for an architecture of ARCHITECTURES by its name."""
    libseccomp = library()
    interface = _interface(libseccomp, architecture)
    built = libseccomp.SyscallFilter(libseccomp.ALLOW)
    if architecture is not None:
        # A new filter holds the machine's own interface: it goes first, as
        # the interfaces of one filter must have the same byte order.
        built.remove_arch(libseccomp.Arch())
        built.add_arch(interface)
    flags = 1 if int(interface) in [int(libseccomp.Arch(name)) for name in _CLONE_FLAGS_SECOND] else 0
    tests = {"clone": [libseccomp.Arg(flags, libseccomp.MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER)],
             "prlimit64": [libseccomp.Arg(0, libseccomp.NE, 0)]}
    for name, error in [*REFUSED.items(), ("clone", errno.EPERM), ("prlimit64", errno.EPERM)]:
        # A call that the interface lacks is left out.
        if libseccomp.resolve_syscall(int(interface), name) >= 0:
            built.add_rule(libseccomp.ERRNO(error), name, *tests.get(name, []))
    built.set_attr(libseccomp.Attr.ACT_BADARCH, libseccomp.ERRNO(errno.EPERM))
    return built


def written(export):
    """What one of libseccomp's exports writes to a file."""
    with tempfile.TemporaryFile() as file:
        export(file)
        file.seek(0)
        return file.read()


def program_filter(architecture=None):
    """The filter as bubblewrap's --seccomp reads it: the array of struct
    sock_filter that the kernel loads, in the interface's byte order.
    Raises FilterUnavailable where none can be built."""
    return written(rules(architecture).export_bpf)


def text(architecture=None):
    """The filter in libseccomp's pseudo filter code, to read."""
    return written(rules(architecture).export_pfc).decode("ascii")
