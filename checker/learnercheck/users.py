"""The user ids that root's check gives its sandboxes: a range of 65536,
above every account's and every range that useradd gives for
containers, which no other ./check running at the same time holds.

A range is held by a lock on a file of its own in a folder that only root
can write (/run/console-collection-check): no ordinary user can take a
range first, nor make root's check take the wrong one. The kernel frees
the lock when the process that holds it ends, however it ends; no process
that it starts inherits the lock's file."""

import errno
import fcntl
import functools
import os
import stat

# Where the locks lie: a folder of root's alone, which is made where
# missing.
FOLDER = "/run/console-collection-check"
# The ranges: RANGES of SIZE ids each, the first at FIRST.
FIRST = 1 << 30
SIZE = 65536
RANGES = 16384


class UsersError(Exception):
    """No range of user ids can be held: the checker's fault, or the
    machine's, never a learner's."""


def first_id(number):
    """The first user id of a range."""
    return FIRST + number * SIZE


def lock_name(number):
    """The file whose lock holds a range."""
    return f"users-{number}"


def refusal(status):
    """Why a folder, as os.lstat gives it, cannot hold the locks: None for
    a real folder owned by root that no group and no other user may
    write."""
    if stat.S_ISLNK(status.st_mode):
        return "is a link, not a folder"
    if not stat.S_ISDIR(status.st_mode):
        return "is no folder"
    if status.st_uid != 0:
        return f"is owned by user {status.st_uid}, not by root"
    if status.st_mode & (stat.S_IWGRP | stat.S_IWOTH):
        return f"may be written by others than root (mode {stat.S_IMODE(status.st_mode):04o})"
    return None


def _open_folder(folder):
    """The folder of the locks, open, once it is found to be root's alone
    both before and after it is opened; made, 0700 and root's, where
    missing."""
    where = f"{folder}, where root's check holds its user ids,"
    try:
        os.mkdir(folder, 0o700)
        os.chown(folder, 0, 0, follow_symlinks=False)
    except FileExistsError:
        pass
    except OSError as error:
        raise UsersError(f"{where} cannot be made: {error.strerror}") from None
    try:
        reason = refusal(os.lstat(folder))
        if reason is not None:
            raise UsersError(f"{where} {reason}")
        descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError as error:
        raise UsersError(f"{where} cannot be opened: {error.strerror}") from None
    reason = refusal(os.fstat(descriptor))
    if reason is not None:
        os.close(descriptor)
        raise UsersError(f"{where} {reason}")
    return descriptor


def _held(folder_descriptor, number):
    """The lock file of a range, open and locked; None where another
    process holds it."""
    descriptor = os.open(lock_name(number), os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC,
                         0o600, dir_fd=folder_descriptor)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as error:
        os.close(descriptor)
        if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            return None
        raise
    return os.fdopen(descriptor, "rb", buffering=0)


# The user namespace of a process that is in none but the first: every
# user id is itself.
FIRST_NAMESPACE = ((0, 0, 2 ** 32 - 1),)


def user_ids(text):
    """The ranges of user ids that a user namespace maps, as
    /proc/self/uid_map gives them: (first id inside, first id outside,
    how many)."""
    return tuple(tuple(int(number) for number in line.split()) for line in text.splitlines()
                 if len(line.split()) == 3 and all(field.isdigit() for field in line.split()))


@functools.lru_cache(maxsize=None)
def namespace():
    """This process's user namespace's ranges of user ids (user_ids()); the
    first namespace's where /proc does not tell. Read once: a process
    keeps its namespace, and the check asks for each job."""
    try:
        with open("/proc/self/uid_map", encoding="ascii") as file:
            return user_ids(file.read()) or FIRST_NAMESPACE
    except OSError:
        return FIRST_NAMESPACE


def mapped(ids, first=FIRST, count=SIZE * RANGES):
    """Whether a user namespace's ranges (user_ids()) hold the user ids from
    first on, count of them: the first namespace holds every id, a
    container's or bubblewrap's often a few alone."""
    return any(inside <= first and first + count <= inside + length for inside, _, length in ids)


def switches():
    """Whether this check gives its runs user ids of their own: started by
    root, in a namespace that holds the ids. Root of a user namespace that
    holds no more than its own few is, for the runs, an ordinary user."""
    return os.geteuid() == 0 and mapped(namespace())


def reserve(folder=FOLDER):
    """Started by root: (the first user id of a range, its holder, which
    frees it when closed); (None, None) for another user, and for root of a
    user namespace that holds no range (switches())."""
    if not switches():
        return None, None
    folder_descriptor = _open_folder(folder)
    try:
        first_range = os.getpid() % RANGES
        for step in range(RANGES):
            number = (first_range + step) % RANGES
            try:
                holder = _held(folder_descriptor, number)
            except OSError as error:
                raise UsersError(f"{os.path.join(folder, lock_name(number))}, which holds a range of"
                                 f" user ids, cannot be locked: {error.strerror}") from None
            if holder is not None:
                return first_id(number), holder
    finally:
        os.close(folder_descriptor)
    raise UsersError(f"every range of user ids is held by another ./check (the locks in {folder})")
