"""A control group for each sandbox, where the kernel counts the memory
and the processes of all its runs together: their pages, their files in
memory and the kernel's caches of their files and folders, which no limit
of a single process counts.

The group is made beside the check's own group in the hierarchy that has
the memory controller, and in the one that has the pids controller: the
same for cgroup v2, two for cgroup v1. It needs the right to make one
there: root has it, and so has an ordinary user to whom the machine
delegates a subtree of cgroup v2 (systemd does, to a user's session). Where
there is none, make() says why, and the runs are bounded by their
processes' own limits alone.

A run joins the group itself: the runner writes into the group's
cgroup.procs, through a descriptor opened here, in the child that then
becomes the program, before it starts. The runner itself stays out of
it, so that only the program's memory counts.
"""

import os
import secrets
import shutil
import signal
import subprocess
import time
from collections import namedtuple

CONTROLLERS = ("memory", "pids")

# A hierarchy of control groups: its version (1 or 2), the folder of the
# check's own group in it, and the folder where the check makes its
# groups (the check's own for cgroup v1; for cgroup v2, whose groups with
# controllers hold no process of their own, the one above it).
Hierarchy = namedtuple("Hierarchy", "version own parent")
# A sandbox's group: its folders, the descriptors of their cgroup.procs
# for a run to join (writable), and of the file that counts the times
# that the memory limit made the kernel end a process (readable).
Group = namedtuple("Group", "folders joins kills")


class Unavailable(Exception):
    """No group can be made here; the words say why."""


def _mounts(mountinfo):
    """(mount point, root of the mount, file system type, super options) of
    each mount of a control group file system, from /proc/self/mountinfo."""
    found = []
    for line in mountinfo.splitlines():
        fields = line.split()
        if "-" not in fields:
            continue
        dash = fields.index("-")
        kind = fields[dash + 1]
        if kind in ("cgroup", "cgroup2"):
            found.append((fields[4].replace("\\040", " "), fields[3], kind, fields[dash + 3].split(",")))
    return found


def _under(path, root):
    """path, a group's path in its hierarchy, relative to the root of a
    mount of that hierarchy; None where the mount does not show it."""
    if root == "/":
        return path.lstrip("/")
    if path == root or path.startswith(root.rstrip("/") + "/"):
        return path[len(root):].lstrip("/")
    return None


def hierarchies(mountinfo, own_groups):
    """For each controller of CONTROLLERS, the Hierarchy that has it, from
    the texts of /proc/self/mountinfo and /proc/self/cgroup; a controller
    that no mount shows is missing. A controller is found in cgroup v1
    where a v1 hierarchy has it, else in cgroup v2 (whose folder must then
    list it in cgroup.controllers: Hierarchy.version tells the caller to
    look)."""
    paths = {}
    for line in own_groups.splitlines():
        number, _, rest = line.partition(":")
        names, _, path = rest.partition(":")
        if number == "0" and names == "":
            paths["cgroup2"] = path
        for name in names.split(","):
            paths[name] = path
    found = {}
    mounts = _mounts(mountinfo)
    for controller in CONTROLLERS:
        for point, root, kind, options in mounts:
            if kind == "cgroup" and controller in options and controller in paths:
                relative = _under(paths[controller], root)
                if relative is not None:
                    own = os.path.join(point, relative) if relative else point
                    found[controller] = Hierarchy(1, own, own)
                    break
        else:
            for point, root, kind, _ in mounts:
                if kind == "cgroup2" and "cgroup2" in paths:
                    relative = _under(paths["cgroup2"], root)
                    if relative is not None:
                        own = os.path.join(point, relative) if relative else point
                        found[controller] = Hierarchy(2, own, own if own == point else os.path.dirname(own))
                        break
    return found


def _write(path, text):
    with open(path, "w", encoding="ascii") as file:
        file.write(text)


def _read(path):
    with open(path, encoding="ascii") as file:
        return file.read()


def _settings(hierarchy, controllers, memory, processes):
    """The files of a group to write, with their values, in order."""
    settings = []
    if "memory" in controllers:
        if hierarchy.version == 1:
            # memsw is memory and swap together: with both the same, no swap.
            settings += [("memory.limit_in_bytes", str(memory)), ("memory.memsw.limit_in_bytes", str(memory))]
        else:
            settings += [("memory.max", str(memory)), ("memory.swap.max", "0")]
    if "pids" in controllers:
        settings.append(("pids.max", str(processes)))
    return settings


def _make_one(hierarchy, controllers, name, memory, processes):
    """Makes the group in one hierarchy and sets its limits; returns its
    folder."""
    folder = os.path.join(hierarchy.parent, name)
    os.mkdir(folder, 0o755)
    try:
        if hierarchy.version == 2:
            there = _read(os.path.join(folder, "cgroup.controllers")).split()
            lacking = [c for c in controllers if c not in there]
            if lacking:
                raise Unavailable(f"the group above the check's gives no {' or '.join(lacking)} controller")
        for setting, value in _settings(hierarchy, controllers, memory, processes):
            path = os.path.join(folder, setting)
            # Without swap on the machine, v1 has no memsw file, nor v2 a
            # swap.max: no swap to bound.
            if setting.endswith(("memsw.limit_in_bytes", "swap.max")) and not os.path.exists(path):
                continue
            _write(path, value)
    except BaseException:
        _remove_folder(folder)
        raise
    return folder


def make(memory, processes, mountinfo=None, own_groups=None):
    """A new group for one sandbox, with a limit on memory (bytes) and on
    processes. Unavailable, with the reason, where none can be made."""
    try:
        if mountinfo is None:
            mountinfo = _read("/proc/self/mountinfo")
        if own_groups is None:
            own_groups = _read("/proc/self/cgroup")
    except OSError as error:
        raise Unavailable(f"the machine's control groups cannot be read ({error.strerror})") from None
    found = hierarchies(mountinfo, own_groups)
    missing = [controller for controller in CONTROLLERS if controller not in found]
    if missing:
        raise Unavailable(f"the machine gives no {' or '.join(missing)} controller of control groups")
    by_folder = {}
    for controller in CONTROLLERS:
        by_folder.setdefault(found[controller], []).append(controller)
    name = f"console-collection-check-{os.getpid()}-{secrets.token_hex(4)}"
    folders, joins, kills = [], [], []
    try:
        for hierarchy, controllers in by_folder.items():
            folder = _make_one(hierarchy, controllers, name, memory, processes)
            folders.append(folder)
            joins.append(os.open(os.path.join(folder, "cgroup.procs"), os.O_WRONLY | os.O_CLOEXEC))
            if "memory" in controllers:
                events = "memory.oom_control" if hierarchy.version == 1 else "memory.events"
                kills.append(os.open(os.path.join(folder, events), os.O_RDONLY | os.O_CLOEXEC))
    except (OSError, Unavailable) as error:
        remove(Group(folders, joins, kills))
        if isinstance(error, Unavailable):
            raise
        raise Unavailable(f"no control group can be made in {found[controllers[0]].parent}"
                          f" ({error.strerror})") from None
    return Group(folders, joins, kills)


def _end_processes(folder):
    """Ends every process of a group."""
    kill = os.path.join(folder, "cgroup.kill")
    if os.path.exists(kill):
        _write(kill, "1")
        return
    for _ in range(100):
        pids = [int(pid) for pid in _read(os.path.join(folder, "cgroup.procs")).split()]
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.01)


def _remove_folder(folder):
    """Removes a group's folder, once its last process is gone."""
    deadline = time.monotonic() + 5
    while True:
        try:
            os.rmdir(folder)
            return
        except FileNotFoundError:
            return
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.01)


def remove(group):
    """Ends what a group still holds, and removes it."""
    for descriptor in group.joins + group.kills:
        os.close(descriptor)
    for folder in group.folders:
        try:
            _end_processes(folder)
        except OSError:
            pass
        _remove_folder(folder)


def trial():
    """Why no sandbox can have a group of its own here, or None where each
    can: a small group, made and removed."""
    try:
        remove(make(64 * 1024 * 1024, 8))
    except Unavailable as error:
        return str(error)
    return None


# Where no group can be made here, systemd may make one: a scope of the
# user's own service manager, in the subtree that it delegates to the
# user on cgroup v2, with limits on the memory and the processes of all
# that runs in it. A job's runner starts in a scope of its own
# (scope_command()), so that the runner's memory and the runner itself
# count too: the scope holds SCOPE_MEMORY and one process more.
SYSTEMD_RUN = "systemd-run"
SCOPE_MEMORY = 64 * 1024 * 1024
# What a scope tells of its limits, read inside it.
_SCOPE_LIMITS = ('own="/sys/fs/cgroup$(sed -n "s/^0:://p" /proc/self/cgroup)"; '
                 'cat "$own/memory.max" "$own/pids.max"')


def scope_command(memory, processes):
    """The command line that starts a command in a new scope of the user's
    service manager with limits on memory (bytes) and processes."""
    return [SYSTEMD_RUN, "--user", "--scope", "--quiet", "--collect",
            "-p", f"MemoryMax={memory + SCOPE_MEMORY}", "-p", "MemorySwapMax=0",
            "-p", f"TasksMax={processes + 1}", "--"]


def scope_environment(environment):
    """What systemd-run needs of the user's environment to reach the
    user's service manager."""
    return {name: environment[name] for name in ("XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS")
            if name in environment}


def scope_trial(environment, path, memory=64 * 1024 * 1024, processes=8):
    """Why no scope of the user's service manager holds a job's limits
    here, or None where one does: a scope is made, and its limits read
    back inside it (a manager that is not given the memory controller
    makes the scope, but without its limit)."""
    found = shutil.which(SYSTEMD_RUN, path=path)
    if found is None or os.geteuid() == 0:
        return "systemd-run is missing" if found is None else "root makes its own groups"
    line = [found] + scope_command(memory, processes)[1:] + ["/bin/sh", "-c", _SCOPE_LIMITS]
    try:
        done = subprocess.run(line, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=dict(scope_environment(environment), PATH=path), timeout=10, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"systemd-run made no scope ({error})"
    wanted = [str(memory + SCOPE_MEMORY), str(processes + 1)]
    if done.returncode != 0 or done.stdout.decode("ascii", "replace").split() != wanted:
        words = done.stderr.decode("utf-8", "replace").strip().splitlines()
        return "systemd's scopes hold no limits here" + (f" ({words[0]})" if words else "")
    return None
