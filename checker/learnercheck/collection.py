"""The collection's cases and how it builds its programs, as ./check
reads them: a folder in one layout, which configuring the collection
writes (<build>/check-cases/) and which is installed as it is
(<prefix>/share/console-collection/cases/):

  cases.tsv                  a case a line: program, group, name, the
                             folder of its expected data (relative to the
                             folder), description; tab-separated
  programs                   the programs in the collection's order
  check-flags                the compiler, then a flag a line
  check-program-flags.tsv    a program and the flags it adds, a line each
  version                    the collection's version
  <program>.<case>/          each case's expected data
  mistakes.tsv               the error model: program, mistake, its
                             source (relative), what the report says of it
  mistakes/                  each mistake's source (cmake/mistakes.py)

In the collection's folder, ./check configures the collection for them
once, and again only when a file that configuring reads has changed."""

import hashlib
import os
import shutil
import subprocess
import tempfile
from collections import namedtuple

# One case of a program: its group (exercise, sound or rounding), its name,
# the folder of its expected data, and the line that describes it.
Case = namedtuple("Case", "program group name expected description")

# The programs in the collection's order, each program's cases, the
# compiler with the flags that build a program as the collection does, and
# the flags that one program adds, the collection's version, and each
# program's error model: {program: [Mistake]}.
Collection = namedtuple("Collection", "programs cases compiler flags program_flags version mistakes")
# A mistake of the error model: its program and name, the source that
# makes it, and what the report says of it ("with `<=` in place of ...").
Mistake = namedtuple("Mistake", "program name source says")

# The folders of the collection that configuring does not read: built
# things, Git's, and the check's own code and fixtures (whose cases it
# configures without). Nor does it read a source file of C++ or Python,
# which a learner may keep in the collection's folder, but for the
# collection's own sources that the error model edits (<program>.mistakes).
_UNREAD_FOLDERS = {".git", "build", "checker"}
_UNREAD_ENDINGS = (".cpp", ".hpp", ".h", ".py", ".pyc")


class CollectionError(Exception):
    """The collection could not be configured or read."""


def _lines(path):
    """The lines of a file that are not empty."""
    with open(path, encoding="utf-8") as file:
        return [line.rstrip("\n") for line in file if line.strip()]


def read(folder):
    """The collection as its folder of cases describes it."""
    try:
        programs = _lines(os.path.join(folder, "programs"))
        compiler, *flags = _lines(os.path.join(folder, "check-flags"))
        cases = {program: [] for program in programs}
        for line in _lines(os.path.join(folder, "cases.tsv")):
            program, group, name, expected, description = line.split("\t")
            cases[program].append(Case(program, group, name, os.path.join(folder, expected), description))
        program_flags = {}
        for line in _lines(os.path.join(folder, "check-program-flags.tsv")):
            program, *more = line.split("\t")
            program_flags[program] = more
        version = _lines(os.path.join(folder, "version"))[0]
        mistakes = {program: [] for program in programs}
        for line in _lines(os.path.join(folder, "mistakes.tsv")):
            program, name, source, says = line.split("\t")
            mistakes[program].append(Mistake(program, name, os.path.join(folder, source), says))
    except (OSError, ValueError, KeyError) as error:
        raise CollectionError(f"the collection's cases cannot be read: {error}") from error
    return Collection(programs, cases, compiler, flags, program_flags, version, mistakes)


def stamp(root):
    """What the files that configuring the collection of root reads are
    now: each one's path, size and time of change, hashed."""
    found = hashlib.sha256()
    for folder, folders, files in os.walk(root):
        if folder == root:
            folders[:] = [name for name in folders if name not in _UNREAD_FOLDERS]
        folders.sort()
        for name in sorted(files):
            # A source of the error model is read, as its mistakes are
            # made of it.
            if name.endswith(_UNREAD_ENDINGS) and name[:-len(".cpp")] + ".mistakes" not in files:
                continue
            path = os.path.join(folder, name)
            try:
                about = os.lstat(path)
            except OSError:
                continue
            found.update(f"{os.path.relpath(path, root)}\0{about.st_size}\0{about.st_mtime_ns}\0".encode(
                "utf-8", "surrogateescape"))
    return found.hexdigest()[:16]


def configured(root, work):
    """The collection of root, configured into work/collection/<stamp>/ the
    first time, and read from there while its files stay as they are.
    Another ./check may configure it at the same time: the first to be
    done stays."""
    store = os.path.join(work, "collection")
    folder = os.path.join(store, stamp(root))
    if not os.path.isdir(folder):
        os.makedirs(store, exist_ok=True)
        making = tempfile.mkdtemp(prefix="making-", dir=store)
        try:
            done = subprocess.run(
                ["cmake", "-S", root, "-B", making, "-DCMAKE_BUILD_TYPE=Debug", "-DCHECK_TESTS=OFF"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
            if done.returncode != 0:
                raise CollectionError("configuring the collection failed:\n" +
                                      done.stdout.decode("utf-8", "replace"))
            try:
                os.rename(os.path.join(making, "check-cases"), folder)
            except OSError:
                if not os.path.isdir(folder):
                    raise
        finally:
            shutil.rmtree(making, ignore_errors=True)
    return read(folder)


def work_folder(root, installed_work=None):
    """Where ./check works: the folder that CHECK_BUILD names; installed,
    the user's cache that the check names; in the collection's folder,
    build/check, or, for a user who may not write there (the collection
    is another's), the user's cache, as an installed check does."""
    named = os.environ.get("CHECK_BUILD") or installed_work
    if named:
        return os.path.abspath(named)
    folder = os.path.join(root, "build", "check")
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError:
        pass
    if os.access(folder, os.W_OK | os.X_OK):
        return os.path.abspath(folder)
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(cache, "console-collection")


def cases(root, installed_cases, work):
    """The collection's cases. Installed, or told where a build wrote them
    (CHECK_CASES), they are read as they are; in the collection's folder,
    configured once into the work folder."""
    given = installed_cases or os.environ.get("CHECK_CASES")
    if given:
        return read(given)
    return configured(root, work)
