"""Which learners there are and which of their files are the sources of
which programs, and the one open of each source. A name is data: it is
kept as the file system gives it and never becomes part of a command or
of code.

Listing a folder only finds names. Whether a source is taken is decided
once, when it is opened to be read (open_source): relative to its folder,
without following a link and, started by root, only where the folder's
owner could have read it; what build.py reads from that one descriptor is
what the compiler is given. A learner who swaps a source for a link after
it was listed so gets nothing."""

import difflib
import errno
import os
import stat
from collections import namedtuple

from .names import order, shown

# A learner: the name (None for the one learner of a plain ./check), the
# sources as (program, path, path as shown), the files named like no
# program as (path as shown, the program it seems meant for or None), and
# what was not taken as a whole, a folder, as (None, path, reason); and,
# in a class, the class's folder, which holds the learner's folder.
Learner = namedtuple("Learner", "name sources ignored refused within", defaults=[None])

# How many links the way to a folder may follow, as the kernel's own limit.
MAX_LINKS = 40

# Why a source is not taken.
A_LINK = "a link: a learner's sources are files of their folder"
A_LINKED_FOLDER = "a link, not a folder of the learner's own"
NOT_THE_OWNERS = "it belongs to another user than its folder does"
SHARED_LINK = "a hard link, in a folder that others than its owner may write"


class UsageError(Exception):
    """A call that cannot be carried out, told before anything runs."""


class NotTaken(Exception):
    """A source, or a folder, that is not read; the reason is the text."""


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


def owner_refusal(checker, folder_owner, folder_mode, file_owner, links):
    """Why a file of a folder is not taken for who owns it, or None.

    checker is the user id that runs ./check. Another user than root reads
    only what it may read anyway, and takes every file. Root takes a file
    that the folder's owner could have made readable to root alone: one
    that the folder's owner owns. A hard link in a learner's folder to a
    file of another user's, or of root's, belongs to that other one, and is
    refused.

    A file of the folder's owner with more than one link is the owner's
    own wherever its other links lie: a learner may link their own files,
    and root's links in root's folders are root's. It is taken where the
    folder may be written by its owner alone. Where others may write the
    folder too (the group or all: a shared drop folder, /tmp), any of them
    could have linked the owner's file in: a file of root's that they
    cannot read, in a folder of root's that they may write, would be read
    for them. A file with one link there was made in the folder, or moved
    into it, by someone who may write it and the file's own folder alike,
    which is the owner's doing."""
    if checker != 0:
        return None
    if file_owner != folder_owner:
        return NOT_THE_OWNERS
    if links > 1 and folder_mode & (stat.S_IWGRP | stat.S_IWOTH):
        return SHARED_LINK
    return None


def _walk(path):
    """A descriptor of the folder path, as root opens it: a link on the
    way is followed where root owns it, for no other user can have made
    it lead anywhere; another user's link is refused (NotTaken). A
    learner's link to a folder of someone else's would otherwise make root
    read that folder for them."""
    walked = "/" if path.startswith("/") else ""
    current = os.open(walked or ".", os.O_PATH | os.O_DIRECTORY)
    pending, links = path.split("/"), 0
    try:
        while pending:
            name = pending.pop(0)
            if name in ("", "."):
                continue
            following = os.open(name, os.O_PATH | os.O_NOFOLLOW, dir_fd=current)
            found = os.fstat(following)
            if not stat.S_ISLNK(found.st_mode):
                os.close(current)
                current, walked = following, os.path.join(walked, name)
                continue
            try:
                if found.st_uid != 0:
                    raise NotTaken("the way to it goes through a link that is not root's: "
                                   + shown(os.path.join(walked, name)))
                links += 1
                if links > MAX_LINKS:
                    raise OSError(errno.ELOOP, os.strerror(errno.ELOOP))
                # The link that was opened, read through its descriptor: the
                # same one, even where another has taken its place meanwhile.
                target = os.readlink("", dir_fd=following)
            finally:
                os.close(following)
            if target.startswith("/"):
                top = os.open("/", os.O_PATH | os.O_DIRECTORY)
                os.close(current)
                current, walked = top, "/"
            pending = target.split("/") + pending
        return os.open(".", os.O_RDONLY | os.O_DIRECTORY, dir_fd=current)
    finally:
        os.close(current)


def open_folder(path):
    """A descriptor of the folder path, to read: started by root, on a way
    that no other user's link leads (NotTaken); otherwise as the user
    opens any folder. OSError where it cannot be opened."""
    if os.geteuid() == 0:
        return _walk(path or ".")
    return os.open(path or ".", os.O_RDONLY | os.O_DIRECTORY)


def _open_within(top, name):
    """A descriptor of the folder name in the folder top (a descriptor), to
    read, where name is no link (NotTaken where it is one)."""
    handle = os.open(name, os.O_PATH | os.O_NOFOLLOW, dir_fd=top)
    try:
        if stat.S_ISLNK(os.fstat(handle).st_mode):
            raise NotTaken(A_LINKED_FOLDER)
        return os.open(".", os.O_RDONLY | os.O_DIRECTORY, dir_fd=handle)
    finally:
        os.close(handle)


def _open_learner_folder(path, within):
    """A descriptor of the folder that holds the source path; within, the
    class's folder, which holds the learner's folder."""
    folder = os.path.dirname(path)
    if within is None:
        return open_folder(folder)
    top = open_folder(within)
    try:
        return _open_within(top, os.path.basename(folder))
    finally:
        os.close(top)


def open_source(path, within=None):
    """Opens a learner's source path, the one time it is read: its folder
    first (within, the class's folder, which holds the learner's), then the
    file in it, without following a link and without waiting (a named pipe
    cannot stall it). Returns the descriptor of what is taken, which the
    caller holds to be a regular file of bounded size; else raises
    NotTaken with the reason."""
    try:
        folder = _open_learner_folder(path, within)
    except OSError as error:
        raise NotTaken(f"it cannot be read ({error.strerror})") from None
    try:
        descriptor = os.open(os.path.basename(path),
                             os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW | os.O_NOCTTY, dir_fd=folder)
    except OSError as error:
        os.close(folder)
        if error.errno == errno.ELOOP:
            raise NotTaken(A_LINK) from None
        raise NotTaken(f"it cannot be read ({error.strerror})") from None
    try:
        found, holder = os.fstat(descriptor), os.fstat(folder)
        reason = owner_refusal(os.geteuid(), holder.st_uid, holder.st_mode, found.st_uid, found.st_nlink)
    finally:
        os.close(folder)
    if reason is not None:
        os.close(descriptor)
        raise NotTaken(reason)
    return descriptor


def _folder_sources(folder, path, programs):
    """The names in the folder (a descriptor) that are sources, found and
    not yet opened: (sources, ignored). path is the folder's path, which
    each source's path begins with."""
    sources, ignored = [], []
    for entry in sorted(os.listdir(folder)):
        try:
            kind = os.stat(entry, dir_fd=folder, follow_symlinks=False).st_mode
        except OSError:
            continue
        if stat.S_ISDIR(kind):
            continue
        full = os.path.join(path, entry)
        program = program_of(entry, programs)
        if program is None:
            guess = meant_for(entry, programs)
            if entry.endswith(".cpp") or guess is not None and entry.endswith((".cc", ".cxx", ".C", ".c++")):
                ignored.append((full, guess))
        else:
            sources.append((program, full, full))
    return sources, ignored


def _listed(path, programs):
    """A folder named on the command line: (sources, ignored, refused)."""
    try:
        folder = open_folder(path)
    except NotTaken as refusal:
        return [], [], [(None, path, str(refusal))]
    except OSError as error:
        return [], [], [(None, path, f"it cannot be read ({error.strerror})")]
    try:
        sources, ignored = _folder_sources(folder, path, programs)
    finally:
        os.close(folder)
    return sources, ignored, []


def from_paths(paths, programs):
    """The one learner of ./check PATH...: each PATH a source or a folder."""
    sources, ignored, refused = [], [], []
    for path in paths:
        if os.path.isdir(path):
            found = _listed(path, programs)
            sources += found[0]
            ignored += found[1]
            refused += found[2]
        elif os.path.lexists(path):
            program = program_of(os.path.basename(path), programs)
            if program is None:
                names = " ".join(f"{p}.cpp" for p in programs)
                guess = meant_for(os.path.basename(path), programs)
                hint = f" (is it {guess}.cpp?)" if guess else ""
                raise UsageError(f"{shown(path)} is named like no program of the collection{hint};"
                                 f" a source is one of: {names}")
            sources.append((program, path, path))
        else:
            raise UsageError(f"{shown(path)} does not exist")
    if not sources and not refused:
        hints = [f"{shown(path)} (is it {guess}.cpp?)" for path, guess in ignored if guess]
        raise UsageError("no source named like a program in: " + " ".join(shown(p) for p in paths) +
                         ("; " + ", ".join(hints) if hints else ""))
    seen = {}
    for program, _, path in sources:
        if program in seen:
            raise UsageError(f"one program given twice: {program}, as {shown(seen[program])} and {shown(path)}")
        seen[program] = path
    return [Learner(None, sources, ignored, refused)]


def _learner(top, folder, entry, programs):
    """The learner of the entry of a class's folder (top, a descriptor), or
    None where the entry is no folder. A learner's folder is opened with
    no link followed: a link to a folder is a learner not taken."""
    path = os.path.join(folder, entry)
    try:
        own = _open_within(top, entry)
    except NotTaken as refusal:
        try:
            linked = stat.S_ISDIR(os.stat(entry, dir_fd=top).st_mode)
        except OSError:
            linked = False
        return Learner(entry, [], [], [(None, path, str(refusal))], folder) if linked else None
    except OSError as error:
        if error.errno in (errno.ENOTDIR, errno.ENOENT):
            return None
        return Learner(entry, [], [], [(None, path, f"it cannot be read ({error.strerror})")], folder)
    try:
        sources, ignored = _folder_sources(own, path, programs)
    finally:
        os.close(own)
    return Learner(entry, sources, ignored, [], folder)


def from_class(folder, programs):
    """The learners of ./check --class FOLDER: each sub-folder is one,
    named by the folder; a hidden one (.git) is none."""
    if not os.path.isdir(folder):
        raise UsageError(f"{shown(folder)} is not a folder")
    try:
        top = open_folder(folder)
    except NotTaken as refusal:
        raise UsageError(f"{shown(folder)} is not taken: {refusal}") from None
    except OSError as error:
        raise UsageError(f"{shown(folder)} cannot be read: {error.strerror}") from None
    try:
        found = [_learner(top, folder, entry, programs)
                 for entry in sorted(os.listdir(top), key=order) if not entry.startswith(".")]
    finally:
        os.close(top)
    learners = [learner for learner in found if learner is not None]
    if not learners:
        raise UsageError(f"{shown(folder)} holds no folder of a learner")
    return learners
