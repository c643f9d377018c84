"""The files that ./check writes where its user says: the CSV, JUnit and
HTML files, and the folder of a class's reports with what it holds.

Another user may have prepared the place first: a link where a file is to
go, a hard link to a file of root's, a folder of theirs to put the reports
in. So a file is never opened where it is named: it is written whole, as
a new file beside the name (O_EXCL, no link followed), and then takes the
name's place, which replaces whatever the name was, never what a link
leads to. Started by root, the folder is reached as sources.open_folder()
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


def write(path, data):
    """Writes data (bytes) as the file path, in place of whatever path
    names now."""
    folder = _folder(path)
    name = os.path.basename(path)
    if name in ("", ".", ".."):
        os.close(folder)
        raise OutputError(f"cannot write {shown(path)}: it names a folder")
    temporary = f".{name[:200]}.{secrets.token_hex(6)}.new"
    try:
        try:
            descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                                 0o644, dir_fd=folder)
        except OSError as error:
            raise OutputError(f"cannot write {shown(path)}: {error.strerror}") from None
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
        try:
            about = os.stat(os.path.basename(path), dir_fd=folder, follow_symlinks=False)
        except FileNotFoundError:
            about = None
        if about is not None and stat.S_ISDIR(about.st_mode) or os.path.basename(path) in ("", ".", ".."):
            return f"cannot write {shown(path)}: it is a folder"
        if not os.access(".", os.W_OK, dir_fd=folder):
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
