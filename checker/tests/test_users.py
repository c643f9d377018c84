"""users.reserve: the folder of its locks is taken only where root alone
can write it, and a range is held by one check at a time."""
import os
import shutil
import stat
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
sys.dont_write_bytecode = True
from learnercheck import users  # noqa: E402

ROOT_ONLY = unittest.skipUnless(os.geteuid() == 0, "only root's check holds user ids")


def status(kind, mode, uid):
    """An os.lstat result of a kind of file, with its modes and owner."""
    return os.stat_result((kind | mode, 1, 1, 1, uid, 0, 0, 0, 0, 0))


class Refusal(unittest.TestCase):
    def test_folders(self):
        table = [
            ("root's, 0700", status(stat.S_IFDIR, 0o700, 0), None),
            ("root's, 0755", status(stat.S_IFDIR, 0o755, 0), None),
            ("root's, group may write", status(stat.S_IFDIR, 0o770, 0), "written by others"),
            ("root's, others may write", status(stat.S_IFDIR, 0o702, 0), "written by others"),
            ("root's, like /tmp", status(stat.S_IFDIR, 0o1777, 0), "written by others"),
            ("another user's, 0700", status(stat.S_IFDIR, 0o700, 1000), "owned by user 1000"),
            ("a link to a folder", status(stat.S_IFLNK, 0o777, 0), "a link"),
            ("a file", status(stat.S_IFREG, 0o600, 0), "no folder"),
        ]
        for name, given, wanted in table:
            with self.subTest(name):
                found = users.refusal(given)
                if wanted is None:
                    self.assertIsNone(found)
                else:
                    self.assertIn(wanted, found or "")

    def test_ranges(self):
        for number, first in ((0, 1 << 30), (1, (1 << 30) + 65536), (16383, (1 << 31) - 65536)):
            with self.subTest(number):
                self.assertEqual(users.first_id(number), first)


@ROOT_ONLY
class Reserve(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        os.chmod(self.top, 0o755)
        self.folder = os.path.join(self.top, "locks")
        self.addCleanup(shutil.rmtree, self.top)

    def reserved(self):
        first, holder = users.reserve(self.folder)
        self.addCleanup(holder.close)
        return first

    def test_made_where_missing(self):
        first = self.reserved()
        self.assertEqual((first - users.FIRST) % users.SIZE, 0)
        self.assertTrue(0 <= (first - users.FIRST) // users.SIZE < users.RANGES)
        made = os.lstat(self.folder)
        self.assertEqual((stat.S_ISDIR(made.st_mode), stat.S_IMODE(made.st_mode), made.st_uid, made.st_gid),
                         (True, 0o700, 0, 0))
        lock = os.lstat(os.path.join(self.folder, users.lock_name((first - users.FIRST) // users.SIZE)))
        self.assertEqual((stat.S_ISREG(lock.st_mode), stat.S_IMODE(lock.st_mode)), (True, 0o600))

    def test_one_holder_a_range(self):
        with mock.patch.object(users, "RANGES", 2):
            first, holder = users.reserve(self.folder)
            second = self.reserved()
            self.assertEqual({first, second}, {users.first_id(0), users.first_id(1)})
            # Freed, a range is held again.
            holder.close()
            self.assertEqual(self.reserved(), first)

    def test_every_range_held(self):
        with mock.patch.object(users, "RANGES", 2):
            self.reserved()
            self.reserved()
            with self.assertRaisesRegex(users.UsersError, "every range of user ids is held"):
                users.reserve(self.folder)

    def test_refused_folders(self):
        good = os.path.join(self.top, "good")
        os.mkdir(good, 0o700)

        def writable(mode):
            os.mkdir(self.folder, mode)
            os.chmod(self.folder, mode)

        def owned(uid):
            os.mkdir(self.folder, 0o700)
            os.chown(self.folder, uid, uid)

        table = [
            ("others may write it", lambda: writable(0o1777), "written by others"),
            ("its group may write it", lambda: writable(0o770), "written by others"),
            ("another user's", lambda: owned(12345), "owned by user 12345"),
            ("a link to root's folder", lambda: os.symlink(good, self.folder), "a link"),
            ("a file", lambda: open(self.folder, "w").close(), "no folder"),
        ]
        for name, make, wanted in table:
            with self.subTest(name):
                make()
                try:
                    with self.assertRaisesRegex(users.UsersError, wanted):
                        users.reserve(self.folder)
                    self.assertEqual(os.listdir(good), [])
                finally:
                    if os.path.isdir(self.folder) and not os.path.islink(self.folder):
                        os.rmdir(self.folder)
                    else:
                        os.unlink(self.folder)

    def test_lock_file_no_link(self):
        os.mkdir(self.folder, 0o700)
        target = os.path.join(self.top, "target")
        with mock.patch.object(users, "RANGES", 2):
            for number in range(users.RANGES):
                os.symlink(target, os.path.join(self.folder, users.lock_name(number)))
            with self.assertRaisesRegex(users.UsersError, "cannot be locked"):
                users.reserve(self.folder)
        self.assertFalse(os.path.lexists(target))

    def test_not_root(self):
        with mock.patch("os.geteuid", return_value=1000):
            self.assertEqual(users.reserve(self.folder), (None, None))
        self.assertFalse(os.path.lexists(self.folder))

    def test_namespace_without_the_ids(self):
        with mock.patch.object(users, "switches", return_value=False):
            self.assertEqual(users.reserve(self.folder), (None, None))
        self.assertFalse(os.path.lexists(self.folder))


class MappedTest(unittest.TestCase):
    """Root gives its runs ids of their own only where its namespace holds
    them all."""

    def test_maps(self):
        end = users.FIRST + users.SIZE * users.RANGES
        cases = [
            ("         0          0 4294967295\n", True),      # the machine's own
            ("0 1000 1\n", False),                             # bubblewrap's root
            ("0 100000 65536\n", False),                       # a container's
            (f"0 0 {end}\n", True),
            (f"0 0 {end - 1}\n", False),
            (f"0 0 1000\n{users.FIRST} 200000 {end - users.FIRST}\n", True),
            (f"{users.FIRST + 1} 0 {end}\n", False),
            ("", False),
            ("garbage\n", False),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(users.mapped(users.user_ids(text)), expected)


if __name__ == "__main__":
    unittest.main()
