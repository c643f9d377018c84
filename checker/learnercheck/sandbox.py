"""The command line that confines the runner of untrusted runs (runner.py,
which supervisor.py starts): a learner's compiler, or the cases of a
learner's program.

bubblewrap gives the runner a root of its own, which shows only what a
compiler and a C++ program need, read-only: the system's programs, headers
and libraries (SHOWN), the dynamic linker's cache, and a /dev with null,
zero, full, random and urandom alone. Nothing else of the machine's is
there: no home, no /etc but that cache, no /usr/local, /opt or /usr/share,
so no installation of the collection either, wherever it lies; its own
command in /usr/bin, and any folder of the collection's that lies in a
shown one, is hidden besides. There is no network, no other process, no
terminal, and an empty environment but for PATH. Only the folders that a
caller names are writable, each a bounded tmpfs or a folder of the
caller's.

Started by root, bubblewrap needs no user namespace, so it confines even
where ordinary users may make none, and each run gets a user id of its own
(runner.py); started by another user, the runner runs as that user inside a
user namespace of its own, and may make no further one.
"""

import glob
import os

PATH = "/usr/bin:/bin"
# The bubblewrap to run: another one only for ./check's own tests.
BUBBLEWRAP = os.environ.get("CHECK_BUBBLEWRAP") or "bwrap"

# What a compiler and a program need of the machine, read-only: programs
# (the compiler, its assembler and linkers, Python for the runner, the
# sanitizers' symbolizer), headers, the compilers' own folders, and the
# libraries of every kind of machine that the system has, the dynamic
# linker among them. Patterns name the folders of each compiler's version.
SHOWN = ("/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
         "/usr/bin", "/usr/include", "/usr/lib32", "/usr/lib64", "/usr/libx32",
         "/usr/lib/*-linux-gnu*", "/usr/lib/gcc", "/usr/lib/gcc-cross", "/usr/libexec/gcc",
         "/usr/lib/llvm-*", "/usr/lib/clang", "/usr/lib/bfd-plugins", "/usr/lib/gold-ld",
         "/usr/lib/compat-ld", "/usr/lib/python3.*", "/usr/*-linux-gnu*")
# The collection's command, in a shown folder of programs.
COMMAND = "console-collection"


def shown_folders():
    """The folders that every sandbox shows, each with what it is on this
    machine: a link (where /lib leads to /usr/lib) or a folder."""
    found = []
    for pattern in SHOWN:
        for path in sorted(glob.glob(pattern)):
            if os.path.islink(path):
                found.append((path, os.readlink(path)))
            elif os.path.isdir(path):
                found.append((path, None))
    return found


def _system(path, shown):
    """Whether a path lies in a folder of shown, those that the sandboxes
    show."""
    real = os.path.realpath(path)
    return any(real == top or real.startswith(top + "/") for top, link in shown if link is None)


def _folders_above(target, made, shown):
    """The folders above a place, which bubblewrap would otherwise make for
    its own user alone, readable by all."""
    args = []
    above = os.path.dirname(target)
    ancestors = []
    while above not in ("/", "") and above not in made and not _system(above, shown):
        ancestors.append(above)
        made.add(above)
        above = os.path.dirname(above)
    for ancestor in reversed(ancestors):
        args += ["--perms", "0755", "--dir", ancestor]
    return args


def _system_mounts(shown, hidden):
    """The shown folders, read-only; each folder in hidden (the collection's
    own files, wherever they lie) that lies in one becomes an empty one,
    and the collection's command reads as an empty file."""
    args = []
    made = set()
    for path, link in shown:
        args += _folders_above(path, made, shown)
        if link is not None:
            args += ["--symlink", link, path]
        else:
            args += ["--ro-bind", path, path]
    args += ["--perms", "0755", "--dir", "/etc",
             "--ro-bind-try", "/etc/ld.so.cache", "/etc/ld.so.cache"]
    for path in hidden:
        if os.path.isdir(path) and _system(path, shown):
            args += ["--perms", "0000", "--size", "4096", "--tmpfs", os.path.realpath(path),
                     "--remount-ro", os.path.realpath(path)]
    for folder in ("/usr/bin", "/bin"):
        command = os.path.join(folder, COMMAND)
        if os.path.lexists(command) and not os.path.islink(folder):
            args += ["--ro-bind", "/dev/null", command]
    # A /dev of its own, with the harmless devices alone, read-only.
    args += ["--perms", "0755", "--size", "4096", "--tmpfs", "/dev"]
    for device in ("null", "zero", "full", "random", "urandom"):
        args += ["--dev-bind-try", f"/dev/{device}", f"/dev/{device}"]
    args += ["--remount-ro", "/dev"]
    return args


def bubblewrap(command, *, folder, writable=(), readonly=(), tmpfs=(), hidden=(), proc=False,
               seccomp=None):
    """The command line that runs command, a runner of runs (runner.py),
    confined, in folder, as the sandbox's first process.

    writable: (host folder, path inside) pairs, writable;
    readonly: (host path, path inside) pairs, read-only;
    tmpfs: (path inside, bytes) pairs, fresh and writable;
    hidden: folders of the collection's, which no sandbox may see;
    proc: a /proc of the sandbox's own (the sanitizers read it);
    seccomp: the descriptor from which bubblewrap reads a seccomp
    filter, or None."""
    args = [BUBBLEWRAP, "--die-with-parent", "--new-session", "--clearenv",
            "--setenv", "PATH", PATH,
            "--unshare-ipc", "--unshare-pid", "--unshare-net", "--unshare-uts",
            "--unshare-cgroup-try", "--as-pid-1"]
    if os.geteuid() != 0:
        # Without root, the namespaces come with a user namespace, and the
        # program may make no further one.
        args += ["--unshare-user", "--disable-userns"]
    if seccomp is not None:
        args += ["--seccomp", str(seccomp)]
    shown = shown_folders()
    args += _system_mounts(shown, hidden)
    if proc:
        args += ["--proc", "/proc"]
    mounts = ([["--perms", "0755", "--size", str(size), "--tmpfs", path] for path, size in tmpfs] +
              [["--bind", source, target] for source, target in writable] +
              [["--ro-bind", source, target] for source, target in readonly])
    made = set()
    for mount in mounts:
        args += _folders_above(mount[-1], made, shown) + mount
        if "--tmpfs" in mount:
            # What was made below it is hidden now.
            made = {path for path in made if not path.startswith(mount[-1] + "/")}
    return args + ["--remount-ro", "/", "--chdir", folder, "--"] + command
