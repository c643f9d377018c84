"""Runs a program on cases, one after another, each in a fresh folder of
its own, and tells what each run did: its exit status, whether its time
ran out, and what it wrote.

checker/run-case runs one case with run(). ./check runs this file as a
script, inside a program's sandbox, with a batch of the program's cases
on standard input (batch() tells its form); it is then the sandbox's
first process (PID 1), which no process of the sandbox can signal or
trace, and it makes sure that no run can see what an earlier one wrote
or left:

- each run gets standard input and output of its own, files in its
  folder that no path leads to, and its folder, the sandbox's only
  writable one, otherwise empty;
- after each run, every other process of the sandbox is killed, every
  System V IPC object removed (its limits let a run make no message
  queue of POSIX's), and the folder emptied and given back as it was:
  its owner, modes, flags, times and extended attributes;
- each run joins the sandbox's control group, where there is one, before
  it starts (the runner itself stays out of it), and its result tells
  whether the group's memory limit ended one of its processes.

./check runs its compiler the same way, as a batch of one case: the
compiler is a program like any other here, with limits of its own.

Where bubblewrap cannot confine, ./check runs this file as the user, with
no sandbox, and the job tells how each run confines itself instead
(landlock.py): the child enforces the Landlock ruleset that the
supervisor made, and loads the seccomp filter, last before it becomes the
program, so that the runner stays outside the run's domain. Where the
kernel's Landlock cannot hold signals to the run's own processes, the
filter puts each call that sends one to the runner, which lets it through
only to a process of the run's own process group. A run's processes
cannot leave that group (the filter refuses setsid and setpgid), and
after the run the runner, not PID 1 here but their subreaper, kills the
group and reaps all of it.

It is one file of Python's standard library alone, so that a sandbox
needs nothing else of the checker's.
"""

import errno
import fcntl
import marshal
import os
import resource
import select
import struct
import sys
import time

# The signal module's own core, without the enumerations that its wrapper
# builds on import: a runner starts for every compile and every program,
# and that import would be most of its start.
import _signal as signal

# A run that has outlived its time gets the polite signal, and this many
# seconds later the deadly one.
GRACE_SECONDS = 1
# The longest that emptying a run's folder for the next may take: a batch
# whose run left more stops there, and its later cases run elsewhere.
RESET_SECONDS = 5
# Run by an emulator or a sanitizer, a program keeps signals of its own:
# the runner's are the system's defaults.
_DEFAULT_SIGNALS = ("SIGPIPE", "SIGXFSZ", "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT")
# The process group of the run that runs now, which a runner told to stop
# ends (_terminated).
_RUNNING = []

_PR_SET_DUMPABLE, _PR_SET_NO_NEW_PRIVS, _PR_CAPBSET_DROP = 4, 38, 24
_PR_SET_CHILD_SUBREAPER, _PR_SET_SECCOMP, _SECCOMP_MODE_FILTER = 36, 22, 2
# landlock_add_rule and landlock_restrict_self, the same on every
# architecture, and the kind of rule that gives rights beneath a folder;
# seccomp's operation that loads a filter, and its flag that makes a
# listener.
_LANDLOCK_ADD_RULE, _LANDLOCK_RESTRICT_SELF, _RULE_PATH_BENEATH = 445, 446, 1
_SECCOMP_SET_MODE_FILTER, _SECCOMP_FILTER_FLAG_NEW_LISTENER = 1, 8
# A listener's requests: take a call (struct seccomp_notif, 80 bytes), and
# answer it (struct seccomp_notif_resp, 24 bytes); and the answer's flag
# that lets the call through.
_NOTIF_RECEIVE, _NOTIF_SEND, _NOTIF_CONTINUE = 0xC0502100, 0xC0182101, 1
# System V IPC's calls: for each kind, (its ctl, the command that tells
# the highest index in use, the command that finds an object by index
# whatever its modes, the number of arguments before the command).
_IPC_RMID = 0
# fallocate's flag that reserves room without growing the file.
_FALLOC_FL_KEEP_SIZE = 1
_IPC_KINDS = (("shmctl", 14, 15, 1), ("msgctl", 12, 13, 1), ("semctl", 19, 20, 2))


def _libc():
    """The C library, for the kernel's calls that os lacks: imported only
    where a run needs them."""
    import ctypes
    return ctypes, ctypes.CDLL(None, use_errno=True)


def _drop_privileges(uid, libc):
    """In a child started by root: the user id of its own, with no
    capability and no group, for good."""
    for capability in range(64):
        if libc.prctl(_PR_CAPBSET_DROP, capability, 0, 0, 0) != 0:
            break
    os.setgroups([])
    os.setresgid(uid, uid, uid)
    os.setresuid(uid, uid, uid)
    libc.prctl(_PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0)


def _child(command, folder, streams, environment, limits, uid, failed, joins, confinement, to_runner):
    """What the child does before it becomes the program; it never returns.
    A failure to set the run up goes to the pipe failed, which the exec
    closes; a program that cannot be started is told on its standard
    error, with the status a shell gives (126, or 127 for no such file).
    joins are descriptors of control groups' cgroup.procs, which the child
    joins first; the exec closes them. confinement is the job's, which it
    enforces last (_confine)."""
    try:
        for descriptor in joins:
            os.write(descriptor, b"0")
        os.setsid()
        for target, descriptor in enumerate(streams):
            os.dup2(descriptor, target)
        os.chdir(folder)
        for name in _DEFAULT_SIGNALS:
            signal.signal(getattr(signal, name), signal.SIG_DFL)
        if uid is not None:
            _drop_privileges(uid, _libc()[1])
        for name, (soft, hard) in (limits or {}).items():
            resource.setrlimit(getattr(resource, name), (soft, hard))
        if confinement:
            _confine(confinement, to_runner)
    except BaseException as error:
        try:
            os.write(failed, str(error).encode("utf-8", "replace") or b"the run could not be set up")
        finally:
            os._exit(125)
    try:
        os.execvpe(command[0], command, environment)
    except BaseException as error:
        try:
            words = error.strerror if isinstance(error, OSError) and error.strerror else str(error)
            os.write(2, f"{command[0]}: {words}\n".encode("utf-8", "replace"))
        finally:
            os._exit(127 if isinstance(error, FileNotFoundError) else 126)


def _failed(ctypes, what):
    error = ctypes.get_errno()
    return OSError(error, f"{what} ({os.strerror(error)})")


def _confine(confinement, to_runner):
    """In the child, last before the program: enforces the Landlock
    ruleset (a descriptor) and loads the seccomp filter (struct sock_filter
    bytes) of the job; where the runner judges signals, the filter comes
    with a listener, which goes to the runner through to_runner, a unix
    socket."""
    ctypes, libc = _libc()
    libc.syscall.restype = ctypes.c_long
    if libc.prctl(_PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0:
        raise _failed(ctypes, "the run cannot give up privileges")
    ruleset = confinement.get("landlock")
    if ruleset is not None and confinement.get("proc"):
        _own_process_folder(ctypes, libc, ruleset, confinement["proc"])
    if ruleset is not None and libc.syscall(ctypes.c_long(_LANDLOCK_RESTRICT_SELF), ctypes.c_int(ruleset),
                                            ctypes.c_uint32(0)) != 0:
        raise _failed(ctypes, "Landlock cannot confine the run")
    code = confinement.get("filter")
    if code is None:
        return
    instructions = ctypes.create_string_buffer(code, len(code))
    program = ctypes.create_string_buffer(struct.pack("@HP", len(code) // 8, ctypes.addressof(instructions)))
    listen = confinement.get("listen")
    if listen is None:
        if libc.prctl(_PR_SET_SECCOMP, _SECCOMP_MODE_FILTER, program, 0, 0) != 0:
            raise _failed(ctypes, "the seccomp filter cannot be loaded")
        return
    listener = libc.syscall(ctypes.c_long(listen["call"]), ctypes.c_uint(_SECCOMP_SET_MODE_FILTER),
                            ctypes.c_uint(_SECCOMP_FILTER_FLAG_NEW_LISTENER), program)
    if listener < 0:
        raise _failed(ctypes, "the seccomp filter cannot be loaded")
    import _socket
    to_runner.sendmsg([b"l"], [(_socket.SOL_SOCKET, _socket.SCM_RIGHTS, struct.pack("i", listener))])
    os.close(listener)


def _own_process_folder(ctypes, libc, ruleset, rights):
    """Adds to the job's ruleset the rights to read the child's own folder
    of /proc (the sanitizers read their maps there), and no other
    process's. The rule holds that folder itself, not its number: once
    the child has ended, a later process with the same number is not
    given it."""
    folder = os.open(f"/proc/{os.getpid()}", os.O_PATH | os.O_CLOEXEC)
    try:
        attribute = ctypes.create_string_buffer(struct.pack("=Qi", rights, folder), 12)
        if libc.syscall(ctypes.c_long(_LANDLOCK_ADD_RULE), ctypes.c_int(ruleset),
                        ctypes.c_int(_RULE_PATH_BENEATH), attribute, ctypes.c_uint32(0)) != 0:
            raise _failed(ctypes, "Landlock cannot let the run read its own process's files")
    finally:
        os.close(folder)


def _listener(from_child):
    """The listener that the child sent, or None where it sent none."""
    import _socket
    _, ancillary, _, _ = from_child.recvmsg(1, _socket.CMSG_SPACE(4), _socket.MSG_CMSG_CLOEXEC)
    for level, kind, data in ancillary:
        if level == _socket.SOL_SOCKET and kind == _socket.SCM_RIGHTS and len(data) >= 4:
            return struct.unpack("i", data[:4])[0]
    return None


def signal_refusal(call, arguments, group, group_of=os.getpgid):
    """Why a run's call that sends a signal is refused (an error number),
    or 0 where it goes through: only to a process of the run's own process
    group, the group itself, or (for kill) the caller's group, which is
    the run's. call is the call's name, arguments its arguments as the
    kernel holds them, group the run's; group_of(pid) tells a process's
    group."""
    target = arguments[0] & 0xFFFFFFFF
    target -= (target & 0x80000000) << 1
    if call == "kill" and target <= 0:
        return 0 if target in (0, -group) else errno.EPERM
    if call not in ("kill", "tkill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo") or target <= 0:
        return errno.EPERM
    try:
        return 0 if group_of(target) == group else errno.EPERM
    except ProcessLookupError:
        return errno.ESRCH
    except OSError:
        return errno.EPERM


def _answer_signal_call(judged):
    """Answers one call that a run put to its runner: judged is the
    listener, the run's process group, and the calls that send a signal
    by number."""
    listener, group, calls = judged
    asked = bytearray(80)
    try:
        fcntl.ioctl(listener, _NOTIF_RECEIVE, asked)
    except OSError:
        # The caller was ended meanwhile.
        return
    ident, _, _, number, _, _, *arguments = struct.unpack("=QIIiIQ6Q", asked)
    error = signal_refusal(calls.get(number), arguments, group)
    answer = struct.pack("=QqiI", ident, 0, -error, 0 if error else _NOTIF_CONTINUE)
    try:
        fcntl.ioctl(listener, _NOTIF_SEND, answer)
    except OSError:
        pass


def _wait(pid, timeout, judged=None):
    """Waits up to timeout seconds for a child; its wait status and the
    seconds of CPU time that it and what it waited for used, or None.
    judged, where the runner judges the run's signals, is what _answer_signal_call()
    takes, whose calls it answers meanwhile."""
    try:
        handle = os.pidfd_open(pid)
    except OSError:
        handle = None
    if handle is not None:
        try:
            poll = select.poll()
            poll.register(handle, select.POLLIN)
            if judged:
                poll.register(judged[0], select.POLLIN)
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                events = dict(poll.poll(max(0.0, deadline - time.monotonic()) * 1000))
                if not events or handle in events:
                    break
                if events[judged[0]] & select.POLLIN:
                    _answer_signal_call(judged)
                else:
                    # No process of the run is left to call.
                    poll.unregister(judged[0])
        finally:
            os.close(handle)
        done, wait_status, usage = os.wait4(pid, os.WNOHANG)
        return (wait_status, usage.ru_utime + usage.ru_stime) if done else None
    # No pidfd (a kernel before 5.3): ask every tenth of a second.
    for _ in range(int(timeout * 10) + 1):
        done, wait_status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            return wait_status, usage.ru_utime + usage.ru_stime
        select.select([], [], [], 0.1)
    return None


def kill_group(pid, sig):
    try:
        os.killpg(pid, sig)
    except OSError:
        pass


def _end_group(group):
    """Ends every process of a run's process group, and reaps those that
    were the runner's children or became so; gives up after
    RESET_SECONDS."""
    deadline = time.monotonic() + RESET_SECONDS
    while time.monotonic() < deadline:
        try:
            os.killpg(group, signal.SIGKILL)
        except OSError:
            return
        try:
            while os.waitid(os.P_PGID, group, os.WEXITED | os.WNOHANG) is not None:
                pass
        except ChildProcessError:
            pass
        select.select([], [], [], 0.001)


def run(command, folder, streams, *, timeout, environment, limits=None, uid=None, joins=(), confinement=None):
    """Runs command in folder, with streams (standard input, output and
    error, descriptors) and the environment, for at most timeout seconds;
    limits are resource limits by name ({"RLIMIT_CPU": (soft, hard)}), uid
    the user id to run as (started by root), joins the control groups to
    run in (descriptors of their cgroup.procs), confinement the job's
    Landlock ruleset and seccomp filter (batch() tells their form), where
    no sandbox confines. The run is its own process group, and all of it
    has ended when run() returns (but in a sandbox, whose first process
    ends all after each run). Returns (code, timed_out, failure, cpu): code
    as os.waitstatus_to_exitcode gives it, a signal's number negated; cpu
    the seconds of CPU time that the run used; failure
    is why the run could not be set up (the runner's fault, not the
    program's), else None."""
    failed, failing = os.pipe()
    sockets = None
    if confinement and confinement.get("listen"):
        import _socket
        sockets = _socket.socketpair(_socket.AF_UNIX, _socket.SOCK_STREAM)
    pid = os.fork()
    if pid == 0:
        os.close(failed)
        _child(command, folder, streams, environment, limits, uid, failing, joins, confinement,
               sockets and sockets[1])
    _RUNNING[:] = [pid]
    os.close(failing)
    listener = None
    try:
        with os.fdopen(failed, "rb") as pipe:
            failure = pipe.read().decode("utf-8", "replace")
        if sockets:
            sockets[1].close()
            listener = _listener(sockets[0])
        judged = None if listener is None else (listener, pid, confinement["listen"]["signals"])
        waited = _wait(pid, timeout, judged)
        timed_out = waited is None
        if timed_out:
            kill_group(pid, signal.SIGTERM)
            waited = _wait(pid, GRACE_SECONDS, judged)
            if waited is None:
                kill_group(pid, signal.SIGKILL)
                _, wait_status, usage = os.wait4(pid, 0)
                waited = wait_status, usage.ru_utime + usage.ru_stime
    finally:
        if listener is not None:
            os.close(listener)
        if sockets:
            sockets[0].close()
            sockets[1].close()
    if os.getpid() != 1:
        _end_group(pid)
    _RUNNING[:] = []
    return os.waitstatus_to_exitcode(waited[0]), timed_out, failure or None, waited[1]


def _pending(here, deadline):
    """Removes what a folder (here, a descriptor) holds but folders, and
    returns the folders' names."""
    with os.scandir(here) as entries:
        found = [(entry.name, entry.is_dir(follow_symlinks=False)) for entry in entries]
    folders = []
    for name, is_folder in found:
        if deadline is not None and time.monotonic() > deadline:
            raise TimeoutError
        if is_folder:
            folders.append(name)
        else:
            os.unlink(name, dir_fd=here)
    return folders


def empty(folder, deadline=None):
    """Empties folder, whatever modes a program gave what it made there and
    however deep it nested folders: it goes down a folder at a time by the
    folder's own name, holding a descriptor of one folder alone, never by
    a path that grows with the depth; it reads each folder once, keeps no
    more than names, and changes no process's current folder. TimeoutError
    where it is not done by deadline (time.monotonic(), or None for no
    deadline)."""
    here = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    try:
        # The names of the folders on the way down, and those still to
        # empty in each folder on it.
        below, left = [], [_pending(here, deadline)]
        while True:
            if left[-1]:
                name = left[-1].pop()
                os.chmod(name, 0o700, dir_fd=here)
                down = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=here)
                os.close(here)
                here = down
                below.append(name)
                left.append(_pending(here, deadline))
            elif below:
                left.pop()
                up = os.open("..", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC, dir_fd=here)
                os.close(here)
                here = up
                os.rmdir(below.pop(), dir_fd=here)
            else:
                return
    finally:
        os.close(here)


def _clear_flags(folder):
    """Clears the inode flags that a program may set on its folder (such as
    no-dump), where the file system has them."""
    request = (1 << 30) | (struct.calcsize("l") << 16) | (ord("f") << 8) | 2  # FS_IOC_SETFLAGS
    descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.ioctl(descriptor, request, struct.pack("i", 0))
    except OSError:
        pass
    finally:
        os.close(descriptor)


def _clear_ipc():
    """Removes every System V IPC object of the sandbox's own namespace."""
    ctypes, libc = _libc()
    buffer = ctypes.create_string_buffer(1024)
    for name, info, find, before in _IPC_KINDS:
        control = getattr(libc, name)
        highest = control(*([0] * before), info, buffer)
        for index in range(highest + 1):
            identifier = control(index, *([0] * (before - 1)), find, buffer)
            if identifier >= 0:
                control(identifier, *([0] * (before - 1)), _IPC_RMID, None)


def _end_processes(uid):
    """After a run: ends every process of the sandbox but this one, waits
    for each and removes the IPC objects they made."""
    if os.getpid() == 1:
        try:
            os.kill(-1, signal.SIGKILL)
        except ProcessLookupError:
            pass
        while True:
            try:
                os.waitpid(-1, 0)
            except ChildProcessError:
                break
        _clear_ipc()
    elif uid is not None:
        # Unconfined, started by root: the run's own user ends what it left.
        killer = os.fork()
        if killer == 0:
            try:
                os.setresuid(uid, uid, uid)
                os.kill(-1, signal.SIGKILL)
            finally:
                os._exit(0)
        os.waitpid(killer, 0)


def _reset(folder, uid, deadline):
    """Before the next run: empties the folder, taking back what a program
    changed of the folder itself. TimeoutError where it is not done by
    deadline."""
    if uid is not None:
        os.lchown(folder, os.getuid(), os.getgid())
    os.chmod(folder, 0o700)
    empty(folder, deadline)
    _clear_flags(folder)
    for name in os.listxattr(folder):
        os.removexattr(folder, name)
    os.utime(folder, (0, 0))


def _unnamed_file(folder, data=b""):
    """A file in folder that has no name, so that no path leads to it, with
    data in it; in memory where the folder's file system cannot hold
    such a file (a program's seccomp filter refuses files in memory, but
    the runs on the machine's disk have none)."""
    try:
        descriptor = os.open(folder, os.O_TMPFILE | os.O_RDWR, 0o600)
    except OSError:
        descriptor = os.memfd_create("stream")
    os.write(descriptor, data)
    os.lseek(descriptor, 0, os.SEEK_SET)
    return descriptor


def _read_all(descriptor):
    os.lseek(descriptor, 0, os.SEEK_SET)
    chunks = []
    while True:
        chunk = os.read(descriptor, 1 << 20)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def _memory_kills(descriptors):
    """How many times the memory limit of the sandbox's control group made
    the kernel end a process: the oom_kill line of memory.events (cgroup
    v2) or memory.oom_control (v1)."""
    count = 0
    for descriptor in descriptors:
        for line in os.pread(descriptor, 4096, 0).decode("ascii", "replace").splitlines():
            name, _, value = line.partition(" ")
            if name == "oom_kill" and value.strip().isdigit():
                count += int(value)
    return count


def _reserve(descriptor, size):
    """Reserves room for size bytes in a file that a run writes, without
    growing it, so that no other process on the machine can take that
    room from the run meanwhile: True where it is reserved, False where
    the file system, or the sandbox's filter, reserves none. OSError
    (ENOSPC) where there is not that much room."""
    ctypes, libc = _libc()
    if libc.fallocate(descriptor, _FALLOC_FL_KEEP_SIZE, ctypes.c_long(0), ctypes.c_long(size)) == 0:
        return True
    error = ctypes.get_errno()
    if error in (errno.EOPNOTSUPP, errno.ENOSYS, errno.EPERM):
        return False
    raise OSError(error, os.strerror(error))


def _room_left(folder):
    """The bytes that an ordinary user may still write where folder lies."""
    found = os.statvfs(folder)
    return found.f_bavail * found.f_frsize


def _setup_failure(error):
    """Why a run could not be set up, an OSError, in words: the machine's
    fault, or the checker's, never the program's."""
    if error.errno in (errno.ENOSPC, errno.EDQUOT, errno.ENOMEM):
        return f"the machine had no room for the run's files ({error.strerror})"
    return f"the run could not be set up ({error.strerror or error})"


def _prepare(job, case, folder, uid):
    """Puts what a case is given in the run's folder; returns the command
    line."""
    for name, data in case.get("files", {}).items():
        with open(os.path.join(folder, name), "wb") as file:
            file.write(data)
    given = case.get("input")
    if given == "folder":
        os.mkdir(os.path.join(folder, "input.dat"))
    elif given is not None:
        path = os.path.join(folder, "input.dat")
        with open(path, "wb") as file:
            file.write(given)
        os.chmod(path, 0o444)
    command = case.get("command") or job["command"]
    if case.get("copy"):
        # A program that its own user could not reach where it lies is
        # copied into the run's folder.
        with open(case["copy"], "rb") as source, open(os.path.join(folder, ".program"), "wb") as copy:
            copy.write(source.read())
        os.chmod(os.path.join(folder, ".program"), 0o555)
        command = ["./.program"] + command[1:]
    # The folder is the run's; what the runner put in it is not.
    os.chmod(folder, 0o700)
    if uid is not None:
        os.lchown(folder, uid, uid)
    return command


def _streams(job, case, folder):
    """The run's standard input, output and error, and whether the room
    for all that its output may take is reserved: a compiler's is not, a
    program's where the file system can."""
    opened = []
    try:
        opened.append(_unnamed_file(folder, case["stdin"]))
        if case.get("stdout_full"):
            opened.append(os.open("/dev/full", os.O_WRONLY))
        else:
            opened.append(_unnamed_file(folder))
        opened.append(opened[1] if case.get("merged") else _unnamed_file(folder))
        reserved = False
        if not job.get("keep"):
            size = job["limits"]["RLIMIT_FSIZE"][0]
            writes = [] if case.get("stdout_full") else [opened[1]]
            writes += [] if case.get("merged") else [opened[2]]
            reserved = all([_reserve(descriptor, size) for descriptor in writes])
    except BaseException:
        for descriptor in set(opened):
            os.close(descriptor)
        raise
    return opened, reserved


def _own_group_kills():
    """Where the runner itself starts in the job's group (a scope of
    systemd's, cgroup v2), the descriptor of the file that counts the
    group's ends by its memory limit."""
    try:
        with open("/proc/self/cgroup", encoding="ascii") as file:
            for line in file:
                if line.startswith("0::"):
                    path = "/sys/fs/cgroup" + line[3:].strip() + "/memory.events"
                    return [os.open(path, os.O_RDONLY | os.O_CLOEXEC)]
    except OSError:
        pass
    return []


def _run_one(job, case):
    """Runs one case of a batch in the sandbox; returns its header and
    what it wrote on standard output and error."""
    folder = job["folder"]
    uid = case.get("uid")
    if case.get("stdout_full") and not os.path.exists("/dev/full"):
        return {"skip": True}, b"", b""
    try:
        command = _prepare(job, case, folder, uid)
        (stdin, stdout, stderr), reserved = _streams(job, case, folder)
    except OSError as error:
        return {"code": 0, "cpu": 0.0, "timed_out": False, "out_of_memory": False,
                "failure": _setup_failure(error)}, b"", b""
    kills = job.get("kills", [])
    try:
        before = _memory_kills(kills)
        code, timed_out, failure, cpu = run(command, folder, (stdin, stdout, stderr),
                                         timeout=job["timeout"], environment=job["environment"],
                                         limits={name: tuple(pair) for name, pair in job["limits"].items()},
                                         uid=uid, joins=job.get("joins", []), confinement=job.get("confinement"))
        # What a run left running writes nothing more once it has ended.
        _end_processes(uid)
        out_of_memory = _memory_kills(kills) > before
        out = b"" if case.get("stdout_full") else _read_all(stdout)
        err = b"" if case.get("merged") else _read_all(stderr)
        if not (reserved or job.get("keep") or failure or os.getpid() == 1) and \
                _room_left(folder) < 2 * job["limits"]["RLIMIT_FSIZE"][0]:
            # Its output may have been cut short by a machine whose room
            # ran out, through no fault of its own. (A sandbox's folder is
            # its own, and what fills it the run's doing.)
            failure = "the machine's room for the run's output ran out while it ran"
    finally:
        for descriptor in {stdin, stdout, stderr}:
            os.close(descriptor)
    header = {"code": code, "cpu": cpu, "timed_out": timed_out, "out_of_memory": out_of_memory, "failure": failure}
    return header, out, err


def header(result, out, err):
    """The line that begins a result: "skip", or the code (the exit status,
    or a signal's number negated), the milliseconds of CPU time it used,
    1 or 0 for
    whether the time ran out, 1 or 0 for whether the memory limit of the
    control group ended a process, and the lengths of standard output,
    error and the failure, which follow it in that order."""
    if result.get("skip"):
        return b"skip 0 0 0 0 0\n", b""
    failure = (result["failure"] or "").encode("utf-8", "replace")
    line = (f"{result['code']} {int(result['cpu'] * 1000)} {int(result['timed_out'])} {int(result['out_of_memory'])}"
            f" {len(out)} {len(err)} {len(failure)}\n")
    return line.encode("ascii"), failure


def batch(source, sink):
    """Runs a batch: source holds a dictionary, written by marshal, and
    sink takes each case's result in turn, a header() line and the bytes
    it announces. The dictionary names:

    command      the program's command line, the same for every case
    environment  the program's environment
    timeout      seconds a run may take
    limits       resource limits by name, {"RLIMIT_CPU": (soft, hard)}
    folder       the runs' folder, empty, which each run gets emptied
    joins        descriptors of the cgroup.procs of the control groups
                 that each run joins (none where there is no group)
    kills        descriptors of the files that count the group's ends
                 by its memory limit
    own_group    when true, the runner itself runs in the job's group
                 (a scope of systemd's), whose file that counts those
                 ends it opens itself
    keep         when true, the folder is not emptied between runs
                 (a learner's compilers, one after another)
    confinement  where no sandbox confines the runs, how each confines
                 itself: {"landlock": the descriptor of a Landlock ruleset,
                 "filter": a seccomp filter (struct sock_filter bytes),
                 "proc": the rights of the run beneath its own folder
                 of /proc, or 0,
                 "listen": None, or where the runner judges the run's
                 signals, {"call": the number of the call seccomp, "signals":
                 {number: name} of the calls that send one}}
    cases        a list of {"stdin": bytes, "input": None, "folder" or
                 bytes, "files": {name: bytes} put in the folder,
                 "stdout_full": bool, "merged": bool, "uid": a user id
                 or None, "command": the case's own command line, in
                 place of the job's, "copy": when given, the program's
                 file, copied into the run's folder for a user id that
                 could not reach it}

    With keep, what the last run leaves in the folder stays there: a
    compiler's program, for one. Without, the folder is emptied after the
    last run too where it is the machine's, not a sandbox's, whose folders
    go with it: what a run left, however deep, is gone before the checker
    removes the folder.
    """
    job = marshal.loads(source.read())
    if job.get("own_group"):
        job["kills"] = _own_group_kills()
    for number, case in enumerate(job["cases"]):
        result, out, err = _run_one(job, case)
        line, failure = header(result, out, err)
        sink.write(line + out + err + failure)
        sink.flush()
        if (number + 1 < len(job["cases"]) or os.getpid() != 1) and not job.get("keep"):
            try:
                _reset(job["folder"], case.get("uid"), time.monotonic() + RESET_SECONDS)
            except TimeoutError:
                sys.stderr.write(f"a run left more in its folder than could be removed in {RESET_SECONDS}"
                                 " seconds\n")
                return


def _terminated(number, frame):
    """The check was told to stop: the run that runs now ends, all of its
    process group, and then the runner, as the signal would have ended it."""
    if _RUNNING:
        _end_group(_RUNNING[0])
    os._exit(128 + number)


def _start(keep):
    """As the sandbox's first process: no signal from inside the sandbox
    reaches it (none has a handler) and no process there can trace it or
    read its memory; no descriptor but its streams and those in keep (its
    control groups') is open, and none of those passes to a program."""
    for name in _DEFAULT_SIGNALS:
        signal.signal(getattr(signal, name), signal.SIG_DFL)
    highest = os.sysconf("SC_OPEN_MAX") if os.sysconf("SC_OPEN_MAX") > 0 else 1024
    bounds = [2] + sorted(keep) + [highest]
    for low, high in zip(bounds, bounds[1:]):
        os.closerange(low + 1, high)
    for descriptor in keep:
        os.set_inheritable(descriptor, False)
    libc = _libc()[1]
    libc.prctl(_PR_SET_DUMPABLE, 0, 0, 0, 0)
    if os.getpid() != 1:
        # What a run leaves, orphaned, becomes the runner's to reap; and
        # where a check that is told to stop tells its runner, the runner
        # ends its run first, whose processes no sandbox ends with it.
        # (A sandbox's first process takes no signal from its runs.)
        libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        for name in ("SIGTERM", "SIGINT", "SIGHUP"):
            signal.signal(getattr(signal, name), _terminated)


if __name__ == "__main__":
    # The arguments name the descriptors that the job's joins and kills,
    # and its Landlock ruleset, are.
    _start({int(argument) for argument in sys.argv[1:]})
    batch(sys.stdin.buffer, sys.stdout.buffer)
