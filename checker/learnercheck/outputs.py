"""The files that ./check writes where its user says: the CSV, JUnit and
HTML files, and the folder of a class's reports with what it holds.

Another user may have prepared the place first: a link where a file is to
go, a hard link to a file of root's, a folder of theirs to put the reports
in. So a file is never opened where it is named: it is written whole, as
a new file beside the name (O_EXCL, no link followed), and then takes the
place of what the name was, where that is nothing or a file of the
user's own alone. A link, or a file of another's or of other names too,
is refused; a device or a pipe of root's or the user's own that the user
names (/dev/stdout's target, /dev/null) is written as it is. Started by
root, the folder is reached as sources.open_folder() reaches a learner's:
through no link but root's. The reports' folder is ./check's own: one it
makes, or one of its user's that no one else may write, on a way that no
one else may change, so that what it reads there later is what it
wrote. A file that the user names (--csv, --junit, --html) goes only
where the reports' folder may: on a way that no other user may change
(way_refusal), so that no one swaps a folder of theirs in on its way.

Who may change a folder is judged by its owner and its mode: the user
and root may, and so may others where its group or all may write it, but
for a sticky folder (/tmp), where none moves what is another's. In a user
namespace, an owner that it does not map shows as its overflow id
(65534), whoever that is outside: where the namespace maps no id to the
root outside it, root's own folders (/, /tmp) show so, and such an owner
is taken for root's; where it maps root, an owner that it does not map is
another user. Either way, its mode must keep the others out."""

import os
import secrets
import stat

from . import users
from .names import shown
from .sources import NotTaken, open_folder


class OutputError(Exception):
    """A place where ./check will not write; the words say why."""


def _folder(path):
    """A descriptor of the folder that a file named path goes into."""
    try:
        return open_folder(os.path.dirname(path) or ".")
    except NotTaken as refusal:
        raise OutputError(f"cannot write {shown(path)}: {refusal}") from None
    except OSError as error:
        raise OutputError(f"cannot write {shown(path)}: {error.strerror}") from None


def _kind(folder, name):
    """What stands at name in folder now: None (nothing), "replace" (a file
    of this user's alone, or nothing), "device" (a device or a pipe, which
    is written as it is), or the reason it is not written."""
    try:
        about = os.stat(name, dir_fd=folder, follow_symlinks=False)
    except FileNotFoundError:
        return "replace"
    if stat.S_ISLNK(about.st_mode):
        return "it is a link, and ./check writes through none"
    if stat.S_ISREG(about.st_mode):
        if about.st_uid != os.geteuid() or about.st_nlink != 1:
            return "it is a file of another user's, or a file of other names too"
        return "replace"
    if stat.S_ISCHR(about.st_mode) or stat.S_ISBLK(about.st_mode) or stat.S_ISFIFO(about.st_mode):
        if about.st_uid not in (0, os.geteuid()):
            return "it is a pipe or a device of another user's"
        return "device" if not stat.S_ISFIFO(about.st_mode) else "pipe"
    if stat.S_ISSOCK(about.st_mode):
        return "it is a socket"
    return "it is a folder" if stat.S_ISDIR(about.st_mode) else "it is no file"


def _replace(folder, name, data):
    """Writes data as a new file beside name, which then takes its place."""
    # Not named after name, which may be as long as a name may be.
    temporary = f".check-{secrets.token_hex(8)}.new"
    descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                         0o644, dir_fd=folder)
    try:
        with os.fdopen(descriptor, "wb") as file:
            file.write(data)
        os.rename(temporary, name, src_dir_fd=folder, dst_dir_fd=folder)
    except BaseException:
        try:
            os.unlink(temporary, dir_fd=folder)
        except OSError:
            pass
        raise


def write(path, data):
    """Writes data (bytes) as the file path: a new file that takes the place
    of this user's own, or the device or pipe that path names; anything
    else is refused (OutputError)."""
    folder = _folder(path)
    name = os.path.basename(path)
    try:
        kind = "it names a folder" if name in ("", ".", "..") else _kind(folder, name)
        if kind not in ("replace", "device", "pipe"):
            raise OutputError(f"cannot write {shown(path)}: {kind}")
        try:
            if kind == "replace":
                _replace(folder, name, data)
                return
            # A pipe of the user's own waits for its reader, as a shell's
            # redirection does; a device is opened without waiting.
            waits = 0 if kind == "pipe" else os.O_NONBLOCK
            descriptor = os.open(name, os.O_WRONLY | os.O_NOFOLLOW | waits | os.O_CLOEXEC, dir_fd=folder)
            os.set_blocking(descriptor, True)
            with os.fdopen(descriptor, "wb") as file:
                file.write(data)
        except OSError as error:
            raise OutputError(f"cannot write {shown(path)}: {error.strerror}") from None
    finally:
        os.close(folder)


def writable(path):
    """Why path, a file that the user names, cannot be written, told
    before anything runs: what stands at its name, or a way that another
    user could change (way_refusal()); None where it can."""
    try:
        folder = _folder(path)
    except OutputError as error:
        return str(error)
    try:
        name = os.path.basename(path)
        kind = "it names a folder" if name in ("", ".", "..") else _kind(folder, name)
        if kind not in ("replace", "device", "pipe"):
            return f"cannot write {shown(path)}: {kind}"
        if kind == "replace" and not os.access(".", os.W_OK, dir_fd=folder):
            return f"cannot write {shown(path)}: its folder is not writable"
    finally:
        os.close(folder)
    try:
        way = way_refusal(path)
    except OSError as error:
        return f"cannot write {shown(path)}: {error.strerror}"
    if way is not None:
        return f"cannot write {shown(path)}: {way}"
    return None


def _may_be_roots(owner, ids):
    """Whether a file's owner, as this process sees it, may be root: root
    itself, or, in a user namespace that maps no id to the root outside
    it, an owner that it does not map, as root's files show there."""
    if owner == 0:
        return True
    maps_root = any(outside <= 0 < outside + count for _, outside, count in ids)
    return not users.mapped(ids, owner, 1) and not maps_root


def step_refusal(step, about, me, ids):
    """Why another user than root and the user (me) could change the
    folder step on a way, from its lstat result (about) and the user
    namespace's ranges of user ids (ids, users.user_ids()): its owner is another
    user, or others may write in it, and it is not sticky; None where none
    can."""
    if about.st_uid != me and not _may_be_roots(about.st_uid, ids):
        return f"{shown(step)} on its way is another user's"
    others = about.st_mode & (stat.S_IWGRP | stat.S_IWOTH)
    if stat.S_ISDIR(about.st_mode) and others and not about.st_mode & stat.S_ISVTX:
        return f"others may write in {shown(step)}, on its way"
    return None


def way_refusal(path):
    """Why ./check may not write at path, the one judgement for a file
    that the user names and for the reports' folder: another user could
    change the way to it, one of the folders it passes through as named
    and as they are (step_refusal()); None where none can. OSError where a
    folder on the way cannot be looked at."""
    me, ids = os.geteuid(), users.namespace()
    for start in (os.path.abspath(path), os.path.realpath(path)):
        step = start
        while step != os.path.dirname(step):
            step = os.path.dirname(step)
            refusal = step_refusal(step, os.lstat(step), me, ids)
            if refusal is not None:
                return refusal
    return None


def own_folder(path):
    """Makes the folder path for ./check's own files, or takes it where it
    is a folder of the user's that no one else may write, on a way that no
    other user may change; OutputError otherwise."""
    path = os.path.normpath(path)
    try:
        way = way_refusal(path)
    except OSError as error:
        raise OutputError(f"cannot make {shown(path)}: {error.strerror}") from None
    if way is not None:
        raise OutputError(f"{shown(path)} is no folder of ./check's: {way}")
    folder = _folder(path)
    name = os.path.basename(path)
    try:
        try:
            os.mkdir(name, 0o755, dir_fd=folder)
        except FileExistsError:
            pass
        except OSError as error:
            raise OutputError(f"cannot make {shown(path)}: {error.strerror}") from None
        about = os.stat(name, dir_fd=folder, follow_symlinks=False)
        if not stat.S_ISDIR(about.st_mode):
            raise OutputError(f"{shown(path)} is no folder of ./check's: it is a link or a file")
        if about.st_uid != os.geteuid() or about.st_mode & (stat.S_IWGRP | stat.S_IWOTH):
            raise OutputError(f"{shown(path)} is no folder of ./check's: another user owns it, or may write"
                              " in it")
    finally:
        os.close(folder)
