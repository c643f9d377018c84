"""Landlock: the second way to confine the runs of a job, where bubblewrap
cannot (it is missing, or the machine refuses it the user namespace that
it needs, as Ubuntu 24.04 does an ordinary user).

Landlock (Linux 5.13 and later) lets any process give up, for itself and
all it starts, access to the machine's files, without privilege or
namespace. For each job, the supervisor makes a ruleset here, and the
runner's child enforces it on itself before it becomes the compiler or the
program, so that the runner stays outside the run's domain. A run may:

- read and execute beneath the folders that every sandbox shows
  (sandbox.SHOWN), less any folder of the collection's that lies there and
  its command; read the dynamic linker's cache; read and write the harmless
  devices (null, zero, full, random, urandom), as it may in a sandbox;
- do anything with files and folders beneath the run's own folder but make
  devices or sockets;
- read what the job's command lines name of the check's own: the program
  built, the precompiled headers;
- under --sanitize, read its own process's folder of /proc, where the
  sanitizers read their own maps, and no other process's: the child adds
  that folder to the ruleset last before it enforces it (runner.py);
- where no control group counts what a run keeps in its folder, only
  read its folder: its output goes to the files it is given, whose room
  the runner reserves, and it makes no file that could fill the machine.

Nothing else: no home, no /tmp, no file of the collection's. The kernel's
Landlock has more with each version of its interface (its ABI), which is
taken from the kernel, and capped for tests by CHECK_LANDLOCK_ABI: TCP's
bind and connect are refused from ABI 4 (Linux 6.7); signals to processes
outside the run, and abstract unix sockets, from ABI 6 (Linux 6.12).

The runs share the machine with the user's own processes, which bubblewrap
hides, so their seccomp filter (filter_rules()) refuses more than the
sandbox's (seccomp.py): what Landlock does not govern of the user's files
(their modes, owners, times and extended attributes, and truncating them
by name), System V IPC and POSIX message queues, watching files, leaving
the run's process group (setsid, setpgid), a signal that a file sends its
owner (F_SETOWN, F_SETSIG), and another process's priority, scheduling or
processors. Where the ABI has no signal scoping (below 6), every call
that sends a signal is put to the runner (the filter's user
notification), which lets it through only to a process of the run's own
process group; pidfd_send_signal, whose target the runner cannot see, is
refused.

Where neither bubblewrap nor Landlock confines, situation() tells what the
machine lacks, for the refusal's advice.
"""

import ctypes
import errno
import os
import stat
import struct
from collections import namedtuple

from . import seccomp, sandbox

# Landlock's rights on files and folders (LANDLOCK_ACCESS_FS_*).
EXECUTE, WRITE_FILE, READ_FILE, READ_DIR = 1 << 0, 1 << 1, 1 << 2, 1 << 3
REMOVE_DIR, REMOVE_FILE, MAKE_CHAR, MAKE_DIR = 1 << 4, 1 << 5, 1 << 6, 1 << 7
MAKE_REG, MAKE_SOCK, MAKE_FIFO, MAKE_BLOCK, MAKE_SYM = 1 << 8, 1 << 9, 1 << 10, 1 << 11, 1 << 12
REFER, TRUNCATE, IOCTL_DEV = 1 << 13, 1 << 14, 1 << 15
# The rights that a rule on a file, not a folder, may hold.
FILE_RIGHTS = EXECUTE | WRITE_FILE | READ_FILE | TRUNCATE | IOCTL_DEV
# TCP's (LANDLOCK_ACCESS_NET_*), and the scopes (LANDLOCK_SCOPE_*).
BIND_TCP, CONNECT_TCP = 1 << 0, 1 << 1
ABSTRACT_UNIX_SOCKET, SIGNAL = 1 << 0, 1 << 1

# The ABI that brought each right: what a ruleset of a lower one cannot hold.
FS_RIGHTS = {1: (1 << 13) - 1, 2: REFER, 3: TRUNCATE, 5: IOCTL_DEV}
NET_RIGHTS = {4: BIND_TCP | CONNECT_TCP}
SCOPES = {6: ABSTRACT_UNIX_SOCKET | SIGNAL}
# The ABI whose scopes hold a run's signals to its own processes.
SIGNALS_ABI = 6

# What a run may do where: the system's folders, the devices, its own
# folder, and the check's own files that its command lines name.
SYSTEM = READ_FILE | READ_DIR | EXECUTE
DEVICE = READ_FILE | WRITE_FILE | IOCTL_DEV
OWN = (EXECUTE | WRITE_FILE | READ_FILE | READ_DIR | REMOVE_DIR | REMOVE_FILE | MAKE_DIR | MAKE_REG |
       MAKE_FIFO | MAKE_SYM | REFER | TRUNCATE)
NAMED = READ_FILE | READ_DIR | EXECUTE
READ = READ_FILE | READ_DIR
DEVICES = ("/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom")
LINKER_CACHE = "/etc/ld.so.cache"

# A ruleset: the rights that it governs (files and folders, TCP), its
# scopes, and its rules, each a path and the rights beneath it.
Ruleset = namedtuple("Ruleset", "handled_fs handled_net scoped rules")
Rule = namedtuple("Rule", "path rights")

# The kernel's calls; their numbers are the same on every architecture
# that Debian releases.
_CREATE_RULESET, _ADD_RULE = 444, 445
_CREATE_RULESET_VERSION = 1
_RULE_PATH_BENEATH = 1


def handled(abi):
    """The rights and scopes that a ruleset governs at an ABI level: (files
    and folders, TCP, scopes)."""
    def upto(table):
        found = 0
        for level, rights in table.items():
            if level <= abi:
                found |= rights
        return found
    return upto(FS_RIGHTS), upto(NET_RIGHTS), upto(SCOPES)


def _libc():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.syscall.restype = ctypes.c_long
    return libc


def kernel_abi():
    """The kernel's Landlock ABI, and why there is none (0)."""
    libc = _libc()
    level = libc.syscall(ctypes.c_long(_CREATE_RULESET), None, ctypes.c_size_t(0),
                         ctypes.c_uint32(_CREATE_RULESET_VERSION))
    if level > 0:
        return level, None
    error = ctypes.get_errno()
    if error == errno.ENOSYS:
        return 0, "this kernel has no Landlock (Linux 5.13 and later have it)"
    if error == errno.EOPNOTSUPP:
        return 0, "Landlock is not enabled in this kernel (its boot option lsm= leaves it out)"
    return 0, f"Landlock cannot be used here ({os.strerror(error)})"


def abi():
    """The ABI level that the check uses, and why it is 0 where it is: the
    kernel's, capped by CHECK_LANDLOCK_ABI."""
    level, reason = kernel_abi()
    cap = os.environ.get("CHECK_LANDLOCK_ABI", "")
    if cap.isdigit() and int(cap) < level:
        level = int(cap)
        if level == 0:
            reason = "Landlock is turned off (CHECK_LANDLOCK_ABI=0)"
    return level, reason


def named(lines, own):
    """The paths that command lines name in the check's own folders (own):
    each absolute argument that lies beneath one of them."""
    found = []
    tops = [os.path.normpath(top) for top in own]
    for line in lines:
        for argument in line:
            if not argument.startswith("/"):
                continue
            path = os.path.normpath(argument)
            if any(path.startswith(top + "/") for top in tops) and path not in found:
                found.append(path)
    return found


def _excluded(shown, hidden, commands):
    """What no run may reach in the shown folders: each hidden folder that
    lies in one, and the collection's command where it is there."""
    tops = [path for path, link in shown if link is None]

    def within(path):
        return any(path == top or path.startswith(top + "/") for top in tops)
    return sorted({path for path in list(hidden) + list(commands) if within(path)})


def _beneath_except(top, excluded, entries):
    """The paths that together hold all that top holds but the excluded
    paths: top itself where none lies in it, else its entries, each alike.
    entries(folder) lists a folder's (name, whether it is a folder and no
    link); a link among them is left out, for Landlock governs where it
    leads."""
    inside = [path for path in excluded if path == top or path.startswith(top + "/")]
    if not inside:
        return [top]
    if top in inside:
        return []
    found = []
    for name, is_folder in sorted(entries(top)):
        path = os.path.join(top, name)
        if is_folder:
            found += _beneath_except(path, excluded, entries)
        elif is_folder is not None and path not in excluded:
            found.append(path)
    return found


def _entries(folder):
    """A folder's entries: (name, True for a folder, False for a file, None
    for a link)."""
    found = []
    with os.scandir(folder) as listed:
        for entry in listed:
            kind = None if entry.is_symlink() else entry.is_dir(follow_symlinks=False)
            found.append((entry.name, kind))
    return found


def rules(abi_level, folder, named_paths=(), shown=(), hidden=(), commands=(), entries=_entries, writable=True):
    """The ruleset of a job's runs at an ABI level: folder is the run's
    own, which it may change where writable, else only read; named_paths
    the check's own files that its command lines name; shown the folders
    that every sandbox shows ((path, link target or None) pairs, as
    sandbox.shown_folders() gives them), less the hidden folders and the
    collection's commands that lie in them."""
    fs, net, scoped = handled(abi_level)
    excluded = _excluded(shown, [os.path.realpath(path) for path in hidden], commands)
    found = []
    for path, link in shown:
        if link is None:
            found += [Rule(each, SYSTEM) for each in _beneath_except(path, excluded, entries)]
    found.append(Rule(LINKER_CACHE, READ_FILE))
    found += [Rule(device, DEVICE) for device in DEVICES]
    found.append(Rule(folder, OWN if writable else NAMED))
    found += [Rule(path, NAMED) for path in named_paths]
    return Ruleset(fs, net, scoped, [Rule(path, rights & fs) for path, rights in found if rights & fs])


def job_rules(abi_level, folder, lines, hidden, writable=True):
    """The ruleset of a job on this machine: its folder, writable or not,
    its command lines, the check's own folders (hidden)."""
    commands = [os.path.join(place, sandbox.COMMAND) for place in ("/usr/bin", "/bin")
                if os.path.lexists(os.path.join(place, sandbox.COMMAND))]
    return rules(abi_level, folder, named(lines, hidden), sandbox.shown_folders(), hidden, commands,
                 writable=writable)


def ruleset(given):
    """The kernel's ruleset of a Ruleset, as a descriptor, which the runner
    passes its runs. A path that the machine lacks has no rule; a rule on
    a file holds the rights that a file may have."""
    libc = _libc()
    # The smallest structure that holds all that is governed: a kernel of
    # a lower ABI knows no larger one.
    size = 24 if given.scoped else 16 if given.handled_net else 8
    attributes = struct.pack("=QQQ", given.handled_fs, given.handled_net, given.scoped)[:size]
    descriptor = libc.syscall(ctypes.c_long(_CREATE_RULESET), ctypes.c_char_p(attributes),
                              ctypes.c_size_t(size), ctypes.c_uint32(0))
    if descriptor < 0:
        error = ctypes.get_errno()
        raise OSError(error, f"Landlock makes no ruleset ({os.strerror(error)})")
    try:
        for path, rights in given.rules:
            _add(libc, descriptor, path, rights)
    except BaseException:
        os.close(descriptor)
        raise
    return descriptor


def _add(libc, descriptor, path, rights):
    """Adds the rule that gives rights beneath path."""
    try:
        place = os.open(path, os.O_PATH | os.O_CLOEXEC)
    except FileNotFoundError:
        return
    try:
        if not stat.S_ISDIR(os.fstat(place).st_mode):
            rights &= FILE_RIGHTS
        attribute = struct.pack("=Qi", rights, place)
        if libc.syscall(ctypes.c_long(_ADD_RULE), ctypes.c_int(descriptor), ctypes.c_int(_RULE_PATH_BENEATH),
                        ctypes.c_char_p(attribute), ctypes.c_uint32(0)) != 0:
            error = ctypes.get_errno()
            raise OSError(error, f"Landlock takes no rule for {path} ({os.strerror(error)})")
    finally:
        os.close(place)


# What the runs' filter refuses besides the sandbox's (seccomp.REFUSED),
# whatever the arguments, for the runs share the machine with the user's
# own processes.
REFUSED = {name: errno.EPERM for name in (
    # What Landlock does not govern of a file: its modes, owner, times,
    # extended attributes and inode flags, and truncating it by its name
    # (before ABI 3).
    "chmod", "fchmodat", "fchmodat2", "chown", "chown32", "lchown", "lchown32", "fchownat",
    "utime", "utimes", "futimesat", "utimensat", "utimensat_time64",
    "setxattr", "lsetxattr", "removexattr", "lremovexattr", "setxattrat", "removexattrat",
    "file_setattr", "truncate", "truncate64",
    # The user's System V IPC objects and POSIX message queues, which the
    # run shares: it can make none of its own.
    "shmat", "shmdt", "shmctl", "msgsnd", "msgrcv", "msgctl", "semop", "semtimedop", "semtimedop_time64",
    "semctl", "mq_open", "mq_unlink", "mq_timedsend", "mq_timedsend_time64", "mq_timedreceive",
    "mq_timedreceive_time64", "mq_notify", "mq_getsetattr",
    # Watching the user's files.
    "inotify_init", "inotify_init1", "fanotify_init",
    # Leaving the run's process group, whose processes all end with it.
    "setsid", "setpgid")}
# Calls newer than some libseccomp, by their number, the same on every
# architecture of seccomp.ARCHITECTURES.
NUMBERS = {"fchmodat2": 452, "setxattrat": 463, "removexattrat": 466, "file_setattr": 469}
# The calls that send a signal, which the runner judges where Landlock
# cannot scope them; and the one whose target it cannot see.
SIGNALS = ("kill", "tkill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo")
UNSEEN_SIGNAL = "pidfd_send_signal"
# fcntl's commands that make a file signal its owner, and ioctl's.
F_SETOWN, F_SETSIG, F_SETOWN_EX = 8, 10, 15
FIOSETOWN, SIOCSPGRP = 0x8901, 0x8902


def filter_rules(abi_level, architecture=None):
    """The runs' filter at an ABI level, as libseccomp's SyscallFilter, for
    this machine's interface or an architecture of seccomp.ARCHITECTURES."""
    library = seccomp.library()
    built = seccomp.rules(architecture)
    interface = library.Arch(seccomp.ARCHITECTURES[architecture]) if architecture else library.Arch()
    refuse = library.ERRNO(errno.EPERM)

    def add(action, name, *tests):
        # A call that the interface lacks is left out; one newer than
        # libseccomp is added by its number, on this machine's.
        if library.resolve_syscall(int(interface), name) >= 0:
            built.add_rule(action, name, *tests)
        elif name in NUMBERS and architecture is None:
            built.add_rule(action, NUMBERS[name], *tests)
    for name, error in REFUSED.items():
        add(library.ERRNO(error), name)
    low = 0xFFFFFFFF
    for name in ("fcntl", "fcntl64"):
        for command in (F_SETOWN, F_SETSIG, F_SETOWN_EX):
            add(refuse, name, library.Arg(1, library.MASKED_EQ, low, command))
    for command in (FIOSETOWN, SIOCSPGRP):
        add(refuse, "ioctl", library.Arg(1, library.MASKED_EQ, low, command))
    # Another process's priority, scheduling or processors: only the
    # caller's own (0).
    for name in ("sched_setaffinity", "sched_setscheduler", "sched_setparam", "sched_setattr"):
        add(refuse, name, library.Arg(0, library.NE, 0))
    for name, own in (("setpriority", 0), ("ioprio_set", 1)):
        add(refuse, name, library.Arg(0, library.NE, own))
        add(refuse, name, library.Arg(1, library.NE, 0))
    if abi_level < SIGNALS_ABI:
        for name in SIGNALS:
            add(library.NOTIFY, name)
        add(refuse, UNSEEN_SIGNAL)
    return built


def program_filter(abi_level, architecture=None):
    """The runs' filter, as the kernel loads it: the array of struct
    sock_filter, for this machine or an architecture of
    seccomp.ARCHITECTURES. Raises seccomp.FilterUnavailable where none can
    be built."""
    return seccomp.written(filter_rules(abi_level, architecture).export_bpf)


def listening():
    """What the runner needs to judge a run's signals, on this machine:
    the number of the call that loads a filter with a listener, and the
    calls that send a signal, by number."""
    library = seccomp.library()
    interface = library.Arch()
    return {"call": library.resolve_syscall(int(interface), "seccomp"),
            "signals": {library.resolve_syscall(int(interface), name): name for name in SIGNALS
                        if library.resolve_syscall(int(interface), name) >= 0}}


# What the machine lacks where neither bubblewrap nor Landlock confines:
# was the check started by root; is bubblewrap installed; does AppArmor
# refuse ordinary users user namespaces (Ubuntu's, from 23.10), and is
# Ubuntu's profile that lets bwrap make them at hand (apparmor-profiles);
# the kernel's user.max_user_namespaces and kernel.unprivileged_userns_clone
# (None where it has none); the kernel's Landlock ABI (0: none).
Situation = namedtuple("Situation", "root bubblewrap apparmor profile max_user_namespaces userns_clone landlock")
PROFILE = "/usr/share/apparmor/extra-profiles/bwrap-userns-restrict"


def _setting(path):
    """A number that the kernel shows in /proc/sys, or None."""
    try:
        with open(path, encoding="ascii") as file:
            return int(file.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def situation(bubblewrap):
    """This machine's Situation; bubblewrap tells whether bwrap is there."""
    return Situation(os.geteuid() == 0, bubblewrap,
                     _setting("/proc/sys/kernel/apparmor_restrict_unprivileged_userns") == 1,
                     os.path.exists(PROFILE), _setting("/proc/sys/user/max_user_namespaces"),
                     _setting("/proc/sys/kernel/unprivileged_userns_clone"), kernel_abi()[0])
