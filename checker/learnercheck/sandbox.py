"""The command lines that confine an untrusted program: a learner's
compiler run and each run of a learner's program.

Confined (the default), bubblewrap gives the command a root of its own:
the system's /usr (and /bin, /lib, ... where they are folders of their
own) read-only, a /dev with null, zero, full, random and urandom alone,
read-only, and no other file of the machine's; no network, no other
process, no terminal, an empty environment but for PATH. Only the folders
that a caller names are writable, each a bounded tmpfs or a folder of the
caller's. The limits are set inside the sandbox, once its namespaces
exist, so that they count the run's own processes alone:

- started by root, the command runs as a user id of its own, which no
  account and no other run uses (root's sandbox needs no user namespace,
  so it confines even where ordinary users may not make one);
- started by another user, it runs as that user inside a user namespace
  of its own, where the process limit counts the namespace's processes.

Unconfined (--unconfined), only the limits, the empty environment and a
session without a terminal hold; started by root, a user id of its own
still does.

The compiler runs through checker/sandbox, which opens a marker file as
descriptor 9: the sandbox writes a line into it just before it starts the
compiler, and closes it. An empty marker after the run says that the
sandbox, not the learner's source, failed. A program's cases start the
runner of runner.py instead, which reports on each run itself.
"""

import os
import shutil
import socket
import subprocess

PATH = "/usr/bin:/bin"
# The bubblewrap to run: another one only for ./check's own tests.
BUBBLEWRAP = os.environ.get("CHECK_BUBBLEWRAP") or "bwrap"

# Written by a shell that then closes the marker and becomes the untrusted
# command, once the user, the limits and the environment are set: an empty
# marker tells that the sandbox or its tools failed, and whatever follows
# the mark is the command's own.
_MARK = 'unset PWD OLDPWD; echo started >&9 && exec 9>&- 8<&- && exec "$@"'

# Folders of the root that a compiler and a program need, read-only.
_SYSTEM = ("/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32")


def limits(cpu, memory, output, processes):
    """prlimit's options: CPU seconds, address space in bytes (None: not
    bounded, for the sanitizers), bytes in any file written, processes."""
    options = [f"--cpu={cpu}:{cpu + 1}", f"--fsize={output}",
               f"--nproc={processes}", "--core=0"]
    if memory is not None:
        options.append(f"--as={memory}")
    return options


def as_user(uid):
    if uid is None:
        return []
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups",
            "--inh-caps=-all", "--bounding-set=-all", "--"]


def _inside(command, limit_options, uid, environment, before=()):
    """What runs inside the sandbox: the user, the limits, the
    environment, the marker and the command; before, a command line that
    runs first, as the sandbox's own."""
    settings = [f"{name}={value}" for name, value in sorted(environment.items())]
    return (list(before) + as_user(uid) + ["prlimit"] + limit_options +
            ["--", "env", "-i", f"PATH={PATH}"] + settings +
            ["/bin/sh", "-c", _MARK, "sh"] + command)


def _system(path):
    return any(path == top or path.startswith(top + "/") for top in _SYSTEM)


def _folders_above(target, made):
    """The folders above a place, which bubblewrap would otherwise make for
    its own user alone, readable by all."""
    args = []
    above = os.path.dirname(target)
    ancestors = []
    while above not in ("/", "") and above not in made and not _system(above):
        ancestors.append(above)
        made.add(above)
        above = os.path.dirname(above)
    for ancestor in reversed(ancestors):
        args += ["--perms", "0755", "--dir", ancestor]
    return args


def _system_mounts(hidden):
    """The system's folders, read-only; each folder in hidden (the
    collection's own files, wherever they lie) becomes an empty one."""
    args = []
    for path in _SYSTEM:
        if os.path.islink(path):
            args += ["--symlink", os.readlink(path), path]
        elif os.path.isdir(path):
            args += ["--ro-bind", path, path]
    args += ["--perms", "0755", "--dir", "/etc",
             "--ro-bind-try", "/etc/ld.so.cache", "/etc/ld.so.cache"]
    for path in hidden:
        if _system(path) and os.path.isdir(path):
            args += ["--perms", "0000", "--size", "4096", "--tmpfs", path,
                     "--remount-ro", path]
    # A /dev of its own, with the harmless devices alone, read-only.
    args += ["--perms", "0755", "--size", "4096", "--tmpfs", "/dev"]
    for device in ("null", "zero", "full", "random", "urandom"):
        args += ["--dev-bind-try", f"/dev/{device}", f"/dev/{device}"]
    args += ["--remount-ro", "/dev"]
    return args


def bubblewrap(command, *, folder, writable=(), readonly=(), tmpfs=(), hidden=(),
               limit_options=(), uid=None, proc=False, environment=None, seccomp=None, runner=False):
    """The command line that runs command confined, in folder.

    writable: (host folder, path inside) pairs, writable;
    readonly: (host path, path inside) pairs, read-only;
    tmpfs: (path inside, bytes) pairs, fresh and writable;
    uid: the user id to run as (started by root), else None;
    proc: a /proc of the sandbox's own (the sanitizers read it);
    seccomp: the descriptor from which bubblewrap reads a seccomp
    filter, or None;
    runner: command is a runner of programs (checker/learnercheck/
    runner.py), the sandbox's first process, which sets the user, the
    limits and the environment of each run itself."""
    args = [BUBBLEWRAP, "--die-with-parent", "--new-session", "--clearenv",
            "--setenv", "PATH", PATH,
            "--unshare-ipc", "--unshare-pid", "--unshare-net", "--unshare-uts",
            "--unshare-cgroup-try"]
    if uid is None:
        # Without root, the namespaces come with a user namespace, and the
        # program may make no further one.
        args += ["--unshare-user", "--disable-userns"]
    if runner:
        args += ["--as-pid-1"]
    if seccomp is not None:
        args += ["--seccomp", str(seccomp)]
    args += _system_mounts(hidden)
    if proc:
        args += ["--proc", "/proc"]
    mounts = ([["--perms", "0755" if runner else "1777", "--size", str(size), "--tmpfs", path]
               for path, size in tmpfs] +
              [["--bind", source, target] for source, target in writable] +
              [["--ro-bind", source, target] for source, target in readonly])
    made = set()
    for mount in mounts:
        args += _folders_above(mount[-1], made) + mount
        if "--tmpfs" in mount:
            # What was made below it is hidden now.
            made = {path for path in made if not path.startswith(mount[-1] + "/")}
    args += ["--remount-ro", "/", "--chdir", folder, "--"]
    if runner:
        return args + command
    return args + _inside(command, limit_options, uid, environment or {})


# Unconfined, a user id of its own reaches no folder of the checker's: the
# file it needs is copied into the current folder, which becomes its own.
_HAND_OVER = 'cp -- "$1" "$2" && chown -R "$3:$3" . && shift 3 && exec "$@"'


def unconfined(command, *, limit_options, uid=None, environment=None, copy=None):
    """The command line that runs command with the limits alone, in the
    current folder. Started by root, copy is (file, name): the file that
    command needs, copied into the current folder as name."""
    if uid is None:
        return _inside(command, limit_options, uid, environment or {})
    source, name = copy
    return _inside(command, limit_options, uid, environment or {},
                   ["/bin/sh", "-c", _HAND_OVER, "sh", source, name, str(uid)])


def wrapped(sandbox_script, marker, command_line):
    """The command line that runs a sandbox's command line with its
    marker, which it makes anew, empty."""
    with open(marker, "w", encoding="ascii"):
        pass
    return [sandbox_script, marker] + command_line


def started(marker):
    """Whether the sandbox started its command."""
    try:
        with open(marker, "rb") as file:
            return file.read(1) != b""
    except OSError:
        return False


def reserve_users():
    """Started by root: a range of 65536 user ids, above every account's
    and every range that useradd gives for containers, which no other
    ./check running at the same time holds. The range is held by a socket
    in the abstract namespace, which the kernel frees when this process
    ends. Returns (first id, socket); (None, None) for another user."""
    if os.geteuid() != 0:
        return None, None
    first_range = os.getpid() % 16384
    for step in range(16384):
        number = (first_range + step) % 16384
        holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            holder.bind(f"\0console-collection-check-users-{number}")
        except OSError:
            holder.close()
            continue
        return (1 << 30) + number * 65536, holder
    raise RuntimeError("every range of user ids is held by another ./check")


def trial(sandbox_script, folder):
    """Whether bubblewrap confines a command here: None when it does,
    else the reason in the words of what failed."""
    if shutil.which(BUBBLEWRAP, path=PATH) is None:
        return "bubblewrap is not installed (there is no bwrap command)"
    marker = os.path.join(folder, "trial.marker")
    uid, holder = reserve_users()
    command = bubblewrap(["true"], folder="/", limit_options=limits(1, None, 1024, 8),
                         uid=uid)
    try:
        done = subprocess.run(wrapped(sandbox_script, marker, command),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env={"PATH": PATH},
                              timeout=30, start_new_session=True)
    except subprocess.TimeoutExpired:
        return "bubblewrap did not start a program within 30 seconds"
    finally:
        if holder is not None:
            holder.close()
    words = done.stdout.decode("utf-8", "replace").strip()
    if done.returncode == 0 and started(marker):
        return None
    return words.splitlines()[0] if words else f"bwrap ended with status {done.returncode}"
