"""The files that ./check writes where its user says: the CSV, JUnit and
HTML files, and the folder of a class's reports with what it holds.

Another user may have prepared the place first: a link where a file is to
go, a hard link to a file of root's, a folder of theirs to put the reports
in. So a file is never opened where it is named: it is written whole, as
a new file beside the name (O_EXCL, no link followed), and then takes the
place of what the name was, where that is nothing or a file of the
user's own alone. A link, or a file of another's or of other names too,
is refused; a device or a pipe that the user names (/dev/stdout's target,
/dev/null) is written as it is, for no other user can make one. Started by root, the folder is reached as sources.open_folder()
reaches a learner's: through no link but root's. The reports' folder is
./check's own: one it makes, or one of its user's that no one else may
write."""

import os
import secrets
import stat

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
        return "device"
    return "it is a folder" if stat.S_ISDIR(about.st_mode) else "it is no file"


def _replace(folder, name, data):
    """Writes data as a new file beside name, which then takes its place."""
    temporary = f".{name[:200]}.{secrets.token_hex(6)}.new"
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
        if kind not in ("replace", "device"):
            raise OutputError(f"cannot write {shown(path)}: {kind}")
        try:
            if kind == "replace":
                _replace(folder, name, data)
                return
            descriptor = os.open(name, os.O_WRONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=folder)
            with os.fdopen(descriptor, "wb") as file:
                file.write(data)
        except OSError as error:
            raise OutputError(f"cannot write {shown(path)}: {error.strerror}") from None
    finally:
        os.close(folder)


def writable(path):
    """Why path cannot be written, told before anything runs; None where
    it can."""
    try:
        folder = _folder(path)
    except OutputError as error:
        return str(error)
    try:
        name = os.path.basename(path)
        kind = "it names a folder" if name in ("", ".", "..") else _kind(folder, name)
        if kind not in ("replace", "device"):
            return f"cannot write {shown(path)}: {kind}"
        if kind == "replace" and not os.access(".", os.W_OK, dir_fd=folder):
            return f"cannot write {shown(path)}: its folder is not writable"
    finally:
        os.close(folder)
    return None


def own_folder(path):
    """Makes the folder path for ./check's own files, or takes it where it
    is a folder of the user's that no one else may write; OutputError
    otherwise."""
    path = os.path.normpath(path)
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
