"""Which learners there are and which of their files are the sources of
which programs. A name is data: it is kept as the file system gives it
and never becomes part of a command or of code."""

import difflib
import os
from collections import namedtuple

# A learner: the name (None for the one learner of a plain ./check), the
# sources as (program, path, path as shown), the files named like no
# program as (path as shown, the program it seems meant for or None), and
# the sources not taken as (program, path, reason); and, in a class, the
# class's folder, which holds the learner's folder.
Learner = namedtuple("Learner", "name sources ignored refused within", defaults=[None])


class UsageError(Exception):
    """A call that cannot be carried out, told before anything runs."""


def program_of(filename, programs):
    """The program a file name names (Temperatur.cpp: Temperatur), or None."""
    stem, dot, extension = filename.rpartition(".")
    if dot and extension == "cpp" and stem in programs:
        return stem
    return None


def meant_for(filename, programs):
    """The program that a source named like none seems meant for:
    temperatur.cpp, Temperature.cpp and Temperatur.cc are Temperatur's."""
    stem = filename.rsplit(".", 1)[0].lower()
    lowered = {program.lower(): program for program in programs}
    close = difflib.get_close_matches(stem, list(lowered), n=1, cutoff=0.8)
    return lowered[close[0]] if close else None


def _inside(path, folder):
    real = os.path.realpath(path)
    top = os.path.realpath(folder)
    return real == top or real.startswith(top.rstrip("/") + "/")


def _folder_sources(folder, shown_folder, programs, links=True):
    """The sources in a folder: (sources, ignored, refused). A link that
    leads out of the folder is not followed: a learner's hand-in could
    otherwise make the checker read a file of whoever runs it. Without
    links, no link is."""
    sources, ignored, refused = [], [], []
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        shown = os.path.join(shown_folder, entry)
        if os.path.isdir(path):
            continue
        program = program_of(entry, programs)
        if program is None:
            guess = meant_for(entry, programs)
            if entry.endswith(".cpp") or guess is not None and entry.endswith((".cc", ".cxx", ".C", ".c++")):
                ignored.append((shown, guess))
        elif not links and os.path.islink(path):
            refused.append((program, shown, "a link: a learner's sources are files of their folder"))
        elif not _inside(path, folder):
            refused.append((program, shown, "a link that leads out of its folder"))
        else:
            sources.append((program, path, shown))
    return sources, ignored, refused


def from_paths(paths, programs):
    """The one learner of ./check PATH...: each PATH a source or a folder."""
    sources, ignored, refused = [], [], []
    for path in paths:
        if os.path.isfile(path):
            program = program_of(os.path.basename(path), programs)
            if program is None:
                names = " ".join(f"{p}.cpp" for p in programs)
                guess = meant_for(os.path.basename(path), programs)
                hint = f" (is it {guess}.cpp?)" if guess else ""
                raise UsageError(f"{path} is named like no program of the collection{hint};"
                                 f" a source is one of: {names}")
            sources.append((program, path, path))
        elif os.path.isdir(path):
            found = _folder_sources(path, path, programs)
            sources += found[0]
            ignored += found[1]
            refused += found[2]
        else:
            raise UsageError(f"{path} does not exist")
    if not sources and not refused:
        hints = [f"{shown} (is it {guess}.cpp?)" for shown, guess in ignored if guess]
        raise UsageError("no source named like a program in: " + " ".join(paths) +
                         ("; " + ", ".join(hints) if hints else ""))
    seen = {}
    for program, _, shown in sources:
        if program in seen:
            raise UsageError(f"one program given twice: {program}, as {seen[program]} and {shown}")
        seen[program] = shown
    return [Learner(None, sources, ignored, refused)]


def from_class(folder, programs):
    """The learners of ./check --class FOLDER: each sub-folder is one,
    named by the folder; a hidden one (.git) is none."""
    if not os.path.isdir(folder):
        raise UsageError(f"{folder} is not a folder")
    learners = []
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        if entry.startswith(".") or not os.path.isdir(path):
            continue
        if os.path.islink(path):
            learners.append(Learner(entry, [], [], [(None, path, "a link, not a folder of the learner's own")],
                                    folder))
            continue
        sources, ignored, refused = _folder_sources(path, path, programs, links=False)
        learners.append(Learner(entry, sources, ignored, refused, folder))
    if not learners:
        raise UsageError(f"{folder} holds no folder of a learner")
    return learners
