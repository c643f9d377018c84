"""Builds a learner's source as the collection builds its programs, with
the compiler confined: it sees the system's headers and libraries and the
source, read-only, and nothing else of the machine's or the user's."""

import concurrent.futures
import hashlib
import os
import shutil
import signal
import stat
import subprocess
import threading
from collections import namedtuple

from . import sandbox

# A source larger than this is no learner's exercise.
SOURCE_LIMIT = 1024 * 1024
# What the compiler may use: CPU and wall seconds, address space, bytes in
# a file it writes, processes, its /tmp; and how much of what it prints is
# kept.
COMPILE_SECONDS = 60
COMPILE_LIMITS = sandbox.limits(COMPILE_SECONDS, 2 * 1024**3, 64 * 1024**2, 16)
COMPILE_TMP = 512 * 1024**2
LOG_LIMIT = 64 * 1024

SANITIZE_FLAGS = ["-fsanitize=address,undefined,float-cast-overflow",
                  "-fno-sanitize-recover=all", "-fno-omit-frame-pointer"]
COMPILER_ENVIRONMENT = {"LC_ALL": "C", "TMPDIR": "/tmp"}
# The linker that links in a third of the default's time, where it does.
GOLD = ["-fuse-ld=gold"]

# What became of building one source: "built", "does not compile" or "could
# not be checked"; the compiler's words; the program built.
Built = namedtuple("Built", "outcome log program")

# How one ./check runs its sandboxes: confined or not, the path of
# checker/sandbox, the folders that no sandbox may see, the file of the
# seccomp filter of a program's runs (None where there is none), and the
# path of checker/compare-case, which reports a difference.
Setting = namedtuple("Setting", "confined script hidden seccomp renderer")


def run_bounded(command, timeout, cap=LOG_LIMIT, cwd=None):
    """Runs a command line with no input; returns its status (None when its
    time ran out and it was killed) and the first cap bytes of its output,
    standard error merged."""
    with subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, env={"PATH": sandbox.PATH},
                          start_new_session=True, cwd=cwd) as process:
        fired = []

        def kill():
            fired.append(True)
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

        timer = threading.Timer(timeout, kill)
        timer.start()
        output = bytearray()
        try:
            for chunk in iter(lambda: process.stdout.read(65536), b""):
                output += chunk[:max(0, cap - len(output))]
            status = process.wait()
        finally:
            timer.cancel()
    return (None if fired else status), bytes(output)


def _confined(setting, uid, line, folder, writable=(), readonly=(), copy=None):
    """The command line that runs a compiler's line, with its limits."""
    if not setting.confined:
        return sandbox.unconfined(line, limit_options=COMPILE_LIMITS, uid=uid,
                                  environment=COMPILER_ENVIRONMENT, copy=copy)
    return sandbox.bubblewrap(
        line, folder=folder, writable=writable, readonly=readonly,
        tmpfs=[("/tmp", COMPILE_TMP)], hidden=setting.hidden, uid=uid,
        limit_options=COMPILE_LIMITS, environment=COMPILER_ENVIRONMENT)


def _full(folder):
    """Whether the file system of a folder has no room left: the machine's
    fault, whatever the compiler says."""
    try:
        room = os.statvfs(folder)
    except OSError:
        return False
    return room.f_bavail * room.f_frsize < 1024 * 1024


def _give(path, uid):
    """Started by root: a folder that the sandbox's user id writes into."""
    if uid is not None:
        os.chown(path, uid, uid)


def _linker_probe(making, inside, compiler, flags):
    """The source and the command line that try gold, a faster linker: a
    program that it links as the default linker would, without a word."""
    with open(os.path.join(making, "probe.cpp"), "w", encoding="ascii") as file:
        file.write("int main() {}\n")
    return [compiler] + flags + GOLD + ["-o", f"{inside}/probe", f"{inside}/probe.cpp"]


def headers(setting, compiler, flags, store, scratch, uid):
    """Most of compiling a learner's source is compiling the standard
    headers it begins with: <iostream> and <fstream> are compiled once, with
    the same flags, into precompiled headers that GCC takes in their place
    where a source begins with one of them; the program it builds is the
    same. Most of the rest is linking, which gold, where the machine has
    it, does in a third of the time of the default linker, again to the
    same program. They are kept in store, a folder for each compiler and
    set of flags, for every ./check to come. Returns the flags that use
    them, and the folders that the compiler's sandbox needs for them."""
    version = subprocess.run([compiler, "--version"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             env={"PATH": sandbox.PATH}, check=False).stdout
    key = hashlib.sha256("\0".join([compiler] + flags).encode() + b"\0" + version)
    folder = os.path.join(store, key.hexdigest()[:16])
    if not os.path.isdir(folder) and (setting.confined or uid is None):
        _make_headers(setting, compiler, flags, store, folder, scratch, uid)
    if not os.path.isdir(folder):
        return [], []
    extra = GOLD if os.path.exists(os.path.join(folder, "gold")) else []
    if setting.confined:
        return ["-I", "/pch"] + extra, [(folder, "/pch")]
    return ["-I", folder] + extra, []


def _make_headers(setting, compiler, flags, store, folder, scratch, uid):
    """Makes the precompiled headers, and tries gold, all at once."""
    making = os.path.join(scratch, "headers")
    os.makedirs(making)
    _give(making, uid)
    # The headers are made where they are used: /pch in the sandbox.
    inside = "/pch" if setting.confined else making
    lines = {}
    for header in ("iostream", "fstream"):
        with open(os.path.join(making, header + ".hpp"), "w", encoding="ascii") as file:
            file.write(f"#include <{header}>\n")
        lines[header] = [compiler] + flags + ["-x", "c++-header", "-o", f"{inside}/{header}.gch",
                                              f"{inside}/{header}.hpp"]
    lines["probe"] = _linker_probe(making, inside, compiler, flags)

    def make(name):
        command = _confined(setting, uid, lines[name], inside, writable=[(making, inside)])
        marker = os.path.join(scratch, name + ".marker")
        return run_bounded(sandbox.wrapped(setting.script, marker, command), COMPILE_SECONDS)
    with concurrent.futures.ThreadPoolExecutor(len(lines)) as pool:
        done = dict(zip(lines, pool.map(make, lines)))
    status, words = done["probe"]
    for name in ("probe", "probe.cpp"):
        if os.path.exists(os.path.join(making, name)):
            os.unlink(os.path.join(making, name))
    if status == 0 and not words:
        with open(os.path.join(making, "gold"), "w", encoding="ascii"):
            pass
    # Kept for later runs: the checker's, not the sandbox user's.
    os.chown(making, os.geteuid(), os.getegid())
    os.chmod(making, 0o755)
    for name in os.listdir(making):
        os.chown(os.path.join(making, name), os.geteuid(), os.getegid())
        os.chmod(os.path.join(making, name), 0o644)
    os.makedirs(store, exist_ok=True)
    try:
        # Another ./check may have made them meanwhile: the first stays.
        os.rename(making, folder)
    except OSError:
        shutil.rmtree(making, ignore_errors=True)


def _open_source(path, within):
    """Opens a learner's source without waiting (a named pipe cannot stall
    it). Within a class's folder, no link is followed on the way, so that
    a learner who swaps the source for a link meanwhile gets nothing."""
    flags = os.O_RDONLY | os.O_NONBLOCK
    if within is None:
        return os.open(path, flags)
    learner_folder, name = os.path.split(path)
    top = os.open(within, os.O_RDONLY | os.O_DIRECTORY)
    try:
        folder = os.open(os.path.basename(learner_folder), os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW,
                         dir_fd=top)
    finally:
        os.close(top)
    try:
        return os.open(name, flags | os.O_NOFOLLOW, dir_fd=folder)
    finally:
        os.close(folder)


def _copy_source(path, copy, within=None):
    """Copies a learner's source, a regular file of bounded size, or says
    why it cannot be taken."""
    try:
        descriptor = _open_source(path, within)
    except OSError as error:
        return f"it cannot be read ({error.strerror})"
    with os.fdopen(descriptor, "rb") as file:
        if not stat.S_ISREG(os.fstat(descriptor).st_mode):
            return "it is not a regular file"
        data = file.read(SOURCE_LIMIT + 1)
    if len(data) > SOURCE_LIMIT:
        return f"it is larger than {SOURCE_LIMIT} bytes"
    with open(copy, "wb") as file:
        file.write(data)
    os.chmod(copy, 0o644)
    return None


def compile_source(setting, compiler, flags, pch, path, folder, program, uid, within=None):
    """Builds the learner's source path into folder/out/program; within,
    the class's folder that holds the learner's."""
    source_folder = os.path.join(folder, "source")
    out = os.path.join(folder, "out")
    os.makedirs(source_folder)
    os.makedirs(out)
    copy = os.path.join(source_folder, program + ".cpp")
    refused = _copy_source(path, copy, within)
    if refused:
        return Built("does not compile", f"The source was not taken: {refused}.\n", None)
    _give(out, uid)
    pch_flags, pch_binds = pch
    if setting.confined:
        # The source is seen where it lies, so that the compiler's words
        # name it as the learner knows it.
        seen = os.path.abspath(path)
        line = [compiler] + flags + pch_flags + ["-o", f"/out/{program}", seen]
        command = _confined(setting, uid, line, os.path.dirname(seen),
                            writable=[(out, "/out")], readonly=[(copy, seen)] + pch_binds)
    elif uid is None:
        # A class's source is compiled from its copy, which no learner can
        # swap meanwhile.
        line = [compiler] + flags + pch_flags + ["-o", os.path.join(out, program),
                                                 copy if within else os.path.abspath(path)]
        command = _confined(setting, uid, line, out)
    else:
        # Its own user id compiles a copy, in the folder it is given.
        line = [compiler] + flags + ["-o", program, program + ".cpp"]
        command = _confined(setting, uid, line, out, copy=(copy, program + ".cpp"))
    marker = os.path.join(folder, "compile.marker")
    status, output = run_bounded(sandbox.wrapped(setting.script, marker, command), COMPILE_SECONDS,
                                 cwd=out)
    log = output.decode("utf-8", "replace")
    if not sandbox.started(marker):
        return Built("could not be checked", "The compiler's sandbox failed: " + log, None)
    if status != 0 and _full(out):
        return Built("could not be checked", "The disk is full: " + log, None)
    binary = os.path.join(out, program)
    if status == 0 and os.path.isfile(binary):
        os.chmod(binary, 0o755)
        return Built("built", log, binary)
    if status is None:
        log += f"\nThe compiler did not finish within its limit of {COMPILE_SECONDS} seconds.\n"
    return Built("does not compile", log, None)
