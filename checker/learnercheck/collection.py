"""The collection's cases and how it builds its programs, as ./check
takes them from configuring the collection: <build>/cases.tsv,
<build>/programs.txt and <build>/check-flags.txt."""

import os
import subprocess
from collections import namedtuple

# One case of a program: its group (exercise, sound or rounding), its name,
# the folder of its expected data, and the line that describes it.
Case = namedtuple("Case", "program group name expected description")

# The programs in the collection's order, each program's cases, the
# compiler with the flags that build a program as the collection does, and
# the flags that one program adds.
Collection = namedtuple("Collection", "programs cases compiler flags program_flags")


class CollectionError(Exception):
    """The collection could not be configured or read."""


def configure(root, folder):
    """Configures the collection of root into folder (its programs are not
    built) and reads what ./check needs from it."""
    done = subprocess.run(
        ["cmake", "-S", root, "-B", folder, "-DCMAKE_BUILD_TYPE=Debug", "-DCHECK_TESTS=OFF"],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise CollectionError("configuring the collection failed:\n" +
                              done.stdout.decode("utf-8", "replace"))
    return read(folder)


def _lines(path):
    """The lines of a file that are not empty. An installed collection
    names its lists without the .txt of a build's."""
    if not os.path.exists(path) and path.endswith(".txt"):
        path = path[:-len(".txt")]
    with open(path, encoding="utf-8") as file:
        return [line.rstrip("\n") for line in file if line.strip()]


def read(folder):
    """The collection as a configured build folder describes it; an
    expected-data folder may be named relative to folder."""
    try:
        programs = _lines(os.path.join(folder, "programs.txt"))
        compiler, *flags = _lines(os.path.join(folder, "check-flags.txt"))
        cases = {program: [] for program in programs}
        for line in _lines(os.path.join(folder, "cases.tsv")):
            program, group, name, expected, description = line.split("\t")
            expected = os.path.join(folder, expected)
            cases[program].append(Case(program, group, name, expected, description))
        program_flags = {}
        for line in _lines(os.path.join(folder, "check-program-flags.tsv")):
            program, *more = line.split("\t")
            program_flags[program] = more
    except (OSError, ValueError, KeyError) as error:
        raise CollectionError(f"the collection's cases cannot be read: {error}") from error
    return Collection(programs, cases, compiler, flags, program_flags)
