"""Builds a learner's sources as the collection builds its programs, with
the compiler confined: a learner's sources are compiled one after another
as the runs of one job of the supervisor's (supervisor.py), with the
compiler's limits (limits.py), and the compiler sees the system's headers
and libraries and the sources, read-only, and nothing else of the
machine's or the user's. What is kept for later checks (precompiled
headers, the choice of linker) is kept for each confinement apart
(confinement.Setting.key)."""

import concurrent.futures
import functools
import hashlib
import os
import shutil
import stat
import subprocess
import tempfile
from collections import namedtuple

from . import limits, outputs, sandbox, sources, supervisor

# A source larger than this is no learner's exercise.
SOURCE_LIMIT = 1024 * 1024
# How much of what the compiler prints is kept: its first errors, which
# are the ones to read, and few enough that a class's page, JUnit file and
# kept results stay small however much a source makes it say.
LOG_LIMIT = 16 * 1024

SANITIZE_FLAGS = ["-fsanitize=address,undefined,float-cast-overflow",
                  "-fno-sanitize-recover=all", "-fno-omit-frame-pointer"]
# What every check adds, so that undefined behaviour does not pass in
# silence: an index past an array's end ends the program with the
# sanitizer's words, and a variable read before it is given a value holds
# a pattern, not the 0 that an unused stack happens to hold (with "zero"
# in its place, the second build that witnesses such a read, witness.py).
CHECKS = {"pattern": ["-ftrivial-auto-var-init=pattern", "-fsanitize=bounds", "-fno-sanitize-recover=bounds"],
          "zero": ["-ftrivial-auto-var-init=zero", "-fsanitize=bounds", "-fno-sanitize-recover=bounds"]}
COMPILER_ENVIRONMENT = {"LC_ALL": "C", "TMPDIR": "/tmp"}
# What a precompiled header is written as until the compiler is done with
# it: a name that no compiler looks for.
PART = ".part"
# The kind of the folders of precompiled headers, in their key: a folder
# made before each header was whole or none, which may hold one cut short,
# is made again.
HEADERS_KIND = "whole"
# The linker that links in a third of the default's time, where it does.
GOLD = ["-fuse-ld=gold"]

# What became of building one source: "built", "does not compile", "not
# taken" (the source, refused unread) or "could not be checked"; the
# compiler's words, or why the source was not taken; the program built;
# and the copy of the source that the compiler read, which a second build
# reads again, never the learner's file.
Built = namedtuple("Built", "outcome log program copy", defaults=[None])

# Where a compiler runs: the folder it works and writes in, as the
# compiler sees it, and what its sandbox shows besides the system.
Place = namedtuple("Place", "folder mounts")


def run_compilers(setting, lines, place, uids, files=None):
    """Runs compilers' command lines, one after another, as the cases of
    one job, each with its output and error output together and its user
    id; files ({name: bytes} for each line) are put in the folder before
    it. What one leaves in the folder stays for the next. Returns, for
    each line, (status, the first LOG_LIMIT bytes of what it printed, and
    why it could not be run, the checker's or the machine's fault, or
    None), where the status is None where its time ran out; or, of more
    than one line, None for each that the runner never reported, its
    sandbox ended."""
    job = {"command": lines[0], "folder": place.folder, "keep": True,
           "environment": dict(COMPILER_ENVIRONMENT, PATH=sandbox.PATH),
           "cases": [{"command": line, "stdin": b"", "input": None, "merged": True, "uid": uid,
                      "files": (files or {}).get(number, {})}
                     for number, (line, uid) in enumerate(zip(lines, uids))]}
    results, words = supervisor.run(setting, job, limits.COMPILER, place.mounts)
    found = []
    for outcome in results:
        if outcome.failure:
            found.append((None, b"", outcome.failure))
            continue
        log = outcome.stdout[:LOG_LIMIT]
        if len(outcome.stdout) > LOG_LIMIT:
            log += f"\n[... {len(outcome.stdout) - LOG_LIMIT} more bytes that the compiler printed]\n".encode()
        if outcome.out_of_memory:
            log += (f"\nThe compiler used more than its limit of {limits.COMPILER.memory // limits.MIB} MiB"
                    " of memory.\n").encode()
        found.append(((None if outcome.timed_out else outcome.code), log, None))
    missing = len(lines) - len(found)
    if missing and len(lines) == 1:
        return [(None, b"", words or "its runner ended before the compiler did")]
    return found + [None] * missing


def run_compiler(setting, line, place, uid):
    """Runs one compiler's command line, as run_compilers() does."""
    return run_compilers(setting, [line], place, [uid])[0]


def _compiler_place(setting, folder, inside, readonly=()):
    """Where a compiler runs: confined, in its sandbox at inside, where
    folder (the machine's) is writable, with a /tmp of its own; else in
    folder itself."""
    if not setting.bubblewrapped:
        return Place(folder, supervisor.Mounts())
    return Place(inside, supervisor.Mounts(writable=[(folder, inside)], readonly=readonly,
                                           tmpfs=[("/tmp", limits.COMPILER.folder)]))


def _full(folder):
    """Whether the file system of a folder has no room left: the machine's
    fault, whatever the compiler says."""
    try:
        room = os.statvfs(folder)
    except OSError:
        return False
    return room.f_bavail * room.f_frsize < 1024 * 1024


def _linker_probe(making, inside, compiler, flags):
    """The source and the command line that try gold, a faster linker: a
    program that it links as the default linker would, without a word."""
    with open(os.path.join(making, "probe.cpp"), "w", encoding="ascii") as file:
        file.write("int main() {}\n")
    return [compiler] + flags + GOLD + ["-o", f"{inside}/probe", f"{inside}/probe.cpp"]


@functools.lru_cache(maxsize=None)
def version(compiler):
    """What the compiler says of its version, asked once a run."""
    return subprocess.run([compiler, "--version"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, env={"PATH": sandbox.PATH}, check=False).stdout


def checks(compiler, store, init="pattern"):
    """The flags of CHECKS[init] where the compiler takes them, else none:
    tried on a program of the check's own, and a yes kept in store for
    every ./check to come. A no is tried again next time: it may be the
    machine's passing fault (a full disk), and kept, it would turn the
    checks off for good."""
    flags = CHECKS[init]
    key = hashlib.sha256("\0".join([compiler] + flags).encode() + b"\0" + version(compiler)).hexdigest()[:16]
    answer = os.path.join(store, f"checks-{key}")
    try:
        with open(answer, encoding="ascii") as file:
            if file.read() == "yes":
                return flags
    except OSError:
        pass
    with tempfile.TemporaryDirectory() as folder:
        taken = subprocess.run([compiler, "-x", "c++", "-", "-o", os.path.join(folder, "probe")] + flags,
                               input=b"int main() {}\n", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env={"PATH": sandbox.PATH, "TMPDIR": folder}, check=False).returncode == 0
    if not taken:
        return []
    os.makedirs(store, exist_ok=True)
    outputs.write(answer, b"yes")
    return flags


def headers(setting, compiler, flags, store, scratch, uid):
    """Most of compiling a learner's source is compiling the standard
    headers it begins with: <iostream> and <fstream> are compiled once, with
    the same flags, into precompiled headers that GCC takes in their place
    where a source begins with one of them; the program it builds is the
    same. Most of the rest is linking, which gold, where the machine has
    it, does in a third of the time of the default linker, again to the
    same program. They are kept in store, a folder for each compiler and
    set of flags, for every ./check to come, whole or not at all. Returns
    the flags that use them, and the folders that the compiler's sandbox
    needs for them."""
    if not setting.bubblewrapped and uid is not None:
        # Root's compilers, each with a user id of its own and no sandbox
        # to show them the headers, may not reach them where the work
        # folder lies (under /root, whose mode is 0700).
        return [], []
    key = hashlib.sha256("\0".join([setting.key, HEADERS_KIND, compiler] + flags).encode() + b"\0"
                         + version(compiler))
    folder = os.path.join(store, key.hexdigest()[:16])
    if not os.path.isdir(folder):
        _make_headers(setting, compiler, flags, store, folder, scratch, uid)
    if not os.path.isdir(folder):
        return [], []
    extra = GOLD if os.path.exists(os.path.join(folder, "gold")) else []
    if setting.bubblewrapped:
        return ["-I", "/pch"] + extra, [(folder, "/pch")]
    return ["-I", folder] + extra, []


# The standard headers that are precompiled.
HEADERS = ("iostream", "fstream")


def _whole(making, header, outcome):
    """Whether the compiler made the precompiled header whole: it ended
    with status 0 (outcome, from run_compiler()), and what it wrote under
    the name PART is a file that holds something. Only then does it take
    the header's name, which the compiler looks for."""
    part = os.path.join(making, header + ".gch" + PART)
    try:
        about = os.lstat(part)
    except FileNotFoundError:
        return False
    if outcome[0] != 0 or not stat.S_ISREG(about.st_mode) or about.st_size == 0:
        return False
    os.rename(part, os.path.join(making, header + ".gch"))
    return True


def _make_headers(setting, compiler, flags, store, folder, scratch, uid):
    """Makes the precompiled headers, and tries gold, all at once, in a
    folder of this run's own, which takes its place in store only where
    each header is whole: a compiler that the disk's end, or its limits,
    cut short may leave part of a header, which every later check would
    take. Each is written under a name that no compiler looks for, which it
    takes only once whole; where one is not, nothing is kept, and the next
    check makes them again."""
    making = os.path.join(scratch, "headers")
    os.makedirs(making)
    # The headers are made where they are used: /pch in the sandbox.
    inside = "/pch" if setting.bubblewrapped else making
    lines = {}
    for header in HEADERS:
        with open(os.path.join(making, header + ".hpp"), "w", encoding="ascii") as file:
            file.write(f"#include <{header}>\n")
        lines[header] = [compiler] + flags + ["-x", "c++-header", "-o", f"{inside}/{header}.gch{PART}",
                                              f"{inside}/{header}.hpp"]
    lines["probe"] = _linker_probe(making, inside, compiler, flags)

    def make(name):
        return run_compiler(setting, lines[name], _compiler_place(setting, making, inside), uid)
    with concurrent.futures.ThreadPoolExecutor(len(lines)) as pool:
        done = dict(zip(lines, pool.map(make, lines)))
    status, words, _ = done["probe"]
    for name in ("probe", "probe.cpp"):
        if os.path.exists(os.path.join(making, name)):
            os.unlink(os.path.join(making, name))
    # Each is judged, and what is not whole removed, before any is kept.
    whole = [_whole(making, header, done[header]) for header in HEADERS]
    if not all(whole):
        shutil.rmtree(making, ignore_errors=True)
        return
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


def _copy_source(path, copy, within=None):
    """Copies a learner's source, a regular file of bounded size, read
    once from the one descriptor that sources.open_source gives, into
    copy, which is what the compiler reads; returns None, or why it is
    not taken."""
    try:
        descriptor = sources.open_source(path, within)
    except sources.NotTaken as refusal:
        return str(refusal)
    with os.fdopen(descriptor, "rb") as file:
        if not stat.S_ISREG(os.fstat(descriptor).st_mode):
            return "it is not a regular file"
        try:
            data = file.read(SOURCE_LIMIT + 1)
        except OSError as error:
            return f"it cannot be read ({error.strerror})"
    if len(data) > SOURCE_LIMIT:
        return f"it is larger than {SOURCE_LIMIT} bytes"
    with open(copy, "wb") as file:
        file.write(data)
    os.chmod(copy, 0o644)
    return None


# One source to build: its program, its path, the compiler's flags for
# it, and the user id of its compiler.
Source = namedtuple("Source", "program path flags uid")


def compile_sources(setting, compiler, pch, given, folder, within=None):
    """Builds a learner's sources (Source), one after another in one
    sandbox, into folder/out/<program>; within, the class's folder that
    holds the learner's. Returns a Built for each, in their order. No
    other learner's source is ever in the same sandbox; a source whose
    compiler the sandbox never reported is built again in one of its own."""
    source_folder = os.path.join(folder, "source")
    out = os.path.join(folder, "out")
    os.makedirs(source_folder, exist_ok=True)
    os.makedirs(out, exist_ok=True)
    built = [None] * len(given)
    taken = []
    for number, source in enumerate(given):
        copy = os.path.join(source_folder, source.program + ".cpp")
        refused = _copy_source(source.path, copy, within)
        if refused:
            built[number] = Built("not taken", refused, None)
        else:
            taken.append((number, copy))
    pch_flags, pch_binds = pch
    lines, files, readonly = [], {}, list(pch_binds)
    for place, (number, copy) in enumerate(taken):
        program, path, flags = given[number].program, given[number].path, given[number].flags
        if setting.bubblewrapped:
            # The source is seen where it lies, so that the compiler's
            # words name it as the learner knows it.
            seen = os.path.abspath(path)
            readonly.append((copy, seen))
            lines.append([compiler] + flags + pch_flags + ["-o", f"/out/{program}", seen])
        else:
            # Unconfined, it compiles its copy, in the folder it is given.
            with open(copy, "rb") as file:
                files[place] = {program + ".cpp": file.read()}
            lines.append([compiler] + flags + pch_flags + ["-o", program, program + ".cpp"])
    if not taken:
        return built
    outcomes = run_compilers(setting, lines, _compiler_place(setting, out, "/out", readonly),
                             [given[number].uid for number, _ in taken], files)
    for (number, copy), outcome in zip(taken, outcomes):
        if outcome is None:
            built[number] = compile_sources(setting, compiler, pch, [given[number]],
                                            os.path.join(folder, f"again-{number}"), within)[0]
        else:
            built[number] = _built(given[number].program, out, *outcome)._replace(copy=copy)
    return built


def _built(program, out, status, output, failure):
    """What became of one source, from its compiler's run."""
    log = output.decode("utf-8", "replace")
    if failure is not None:
        return Built("could not be checked", "The compiler's sandbox failed: " + failure, None)
    if status != 0 and _full(out):
        return Built("could not be checked", "The disk is full: " + log, None)
    binary = os.path.join(out, program)
    if status == 0 and os.path.isfile(binary):
        os.chmod(binary, 0o755)
        return Built("built", log, binary)
    if status is None:
        log += f"\nThe compiler did not finish within its limit of {limits.COMPILER.wall} seconds.\n"
    return Built("does not compile", log, None)
