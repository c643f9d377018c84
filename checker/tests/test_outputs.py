"""Where ./check writes what its user names (learnercheck/outputs.py): a
link or a hard link that another user left at the name is replaced, never
written through, and a folder of reports, or a file, on a way that
another may change is refused, judged by who may write each folder on
the way, in a user namespace too."""

import atexit
import functools
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from types import SimpleNamespace

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
from learnercheck import outputs, users  # noqa: E402


def read(path):
    with open(path, "rb") as file:
        return file.read()


class Write(unittest.TestCase):
    def test_what_stands_at_the_name(self):
        # (what the name is before, by a function of the folder and the
        # victim's path; the words of the refusal, or None where the name
        # becomes the results)
        table = [
            ("nothing", lambda folder, victim: None, None),
            ("a file of the user's", lambda folder, victim: open(os.path.join(folder, "out"), "wb").close(), None),
            ("a link to another file", lambda folder, victim: os.symlink(victim, os.path.join(folder, "out")),
             "it is a link"),
            ("a link to nowhere", lambda folder, victim: os.symlink(victim + ".none", os.path.join(folder, "out")),
             "it is a link"),
            ("a hard link to another file", lambda folder, victim: os.link(victim, os.path.join(folder, "out")),
             "a file of other names too"),
            ("a folder", lambda folder, victim: os.mkdir(os.path.join(folder, "out")), "it is a folder"),
        ]
        for name, prepare, words in table:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                victim = os.path.join(folder, "victim")
                with open(victim, "wb") as file:
                    file.write(b"the victim's own\n")
                prepare(folder, victim)
                before = sorted(os.listdir(folder))
                path = os.path.join(folder, "out")
                if words is None:
                    self.assertIsNone(outputs.writable(path))
                    outputs.write(path, b"the results\n")
                    self.assertEqual(read(path), b"the results\n")
                    self.assertEqual(sorted(os.listdir(folder)), ["out", "victim"])
                else:
                    self.assertIn(words, outputs.writable(path))
                    with self.assertRaisesRegex(outputs.OutputError, words):
                        outputs.write(path, b"the results\n")
                    self.assertEqual(sorted(os.listdir(folder)), before)
                self.assertEqual(read(victim), b"the victim's own\n")
                self.assertFalse(os.path.exists(victim + ".none"))

    def test_a_device_is_written_as_it_is(self):
        outputs.write("/dev/null", b"nothing\n")
        self.assertEqual(os.stat("/dev/null").st_rdev, os.makedev(1, 3))
        if os.path.exists("/dev/full"):
            with self.assertRaisesRegex(outputs.OutputError, "No space left on device"):
                outputs.write("/dev/full", b"the results\n")
            self.assertEqual(os.stat("/dev/full").st_rdev, os.makedev(1, 7))

    def test_another_users_pipe(self):
        if os.geteuid() != 0:
            self.skipTest("only root can give a pipe to another user")
        with tempfile.TemporaryDirectory() as folder:
            pipe = os.path.join(folder, "pipe")
            os.mkfifo(pipe)
            os.chown(pipe, 12345, 12345)
            self.assertIn("of another user's", outputs.writable(pipe))

    def test_a_name_as_long_as_a_name_may_be(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "\u20ac" * 83 + ".txt")
            outputs.write(path, b"the results\n")
            self.assertEqual(read(path), b"the results\n")

    def test_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            self.assertIn("No such file or directory", outputs.writable(os.path.join(folder, "nosuch", "out")))
            self.assertIsNone(outputs.writable(os.path.join(folder, "new.csv")))


# The test's user other than root, where there is one.
TEST_USER = os.environ.get("CHECK_TEST_USER", "check-test")


def test_user():
    """The test's ordinary user (pwd entry), or None where there is none or
    the test is not root's."""
    if os.geteuid() != 0:
        return None
    try:
        return pwd.getpwnam(TEST_USER)
    except KeyError:
        return None


@functools.lru_cache(maxsize=None)
def reachable_checker():
    """A copy of learnercheck in a folder of /tmp that any user reaches,
    whatever the modes of the folders above the collection (a clone in a
    folder of mode 0700), and which goes at the end: the folder to import
    it from."""
    folder = tempfile.mkdtemp(dir="/tmp")
    atexit.register(shutil.rmtree, folder, True)
    os.chmod(folder, 0o755)
    copy = os.path.join(folder, "learnercheck")
    shutil.copytree(os.path.join(ROOT, "checker", "learnercheck"), copy, ignore=shutil.ignore_patterns("__pycache__"))
    # The copy takes the modes of the collection's folders, which may be 0700.
    os.chmod(copy, 0o755)
    return folder


def python_as(user, code, *arguments, bubblewrap=False):
    """Runs code (Python, with learnercheck importable) as user (None: as
    the test's own), inside a user namespace of bubblewrap's where asked,
    which maps the user to its root; returns what it printed."""
    found = os.path.join(ROOT, "checker") if user is None else reachable_checker()
    line = [sys.executable, "-B", "-c", f"import sys; sys.path.insert(0, {found!r}); {code}", *arguments]
    if bubblewrap:
        line = ["bwrap", "--unshare-user", "--uid", "0", "--gid", "0", "--bind", "/", "/", "--"] + line
    if user is not None:
        line = ["runuser", "-u", user.pw_name, "--"] + line
    done = subprocess.run(line, capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise AssertionError(f"{line} failed: {done.stderr}")
    return done.stdout


class Way(unittest.TestCase):
    def test_who_may_change_a_folder(self):
        # Table-driven: a folder's lstat result as a process sees it in its
        # user namespace, and whether another user than root and the user
        # could change it. (the namespace's /proc/self/uid_map, the user's
        # id there, the folder's owner and mode, the words of the refusal
        # or None)
        first = "0 0 4294967295"
        # An ordinary user (1001) in a namespace of their own, as their
        # root: root's folders show as the overflow id.
        own = "0 1001 1"
        # Root in a namespace of its own: another user's folders show as
        # the overflow id.
        roots = "0 0 1"
        # A container's namespace that maps a range, 65534 among it.
        ranged = "0 1001 1\n1 100000 65536"
        directory, link = stat.S_IFDIR, stat.S_IFLNK
        table = [
            (first, 1000, 1000, directory | 0o755, None),
            (first, 1000, 0, directory | 0o755, None),
            (first, 1000, 0, directory | 0o1777, None),
            (first, 1000, 0, link | 0o777, None),
            (first, 1000, 1002, directory | 0o755, "on its way is another user's"),
            (first, 1000, 1002, directory | 0o700, "on its way is another user's"),
            (first, 1000, 1002, directory | 0o1777, "on its way is another user's"),
            (first, 1000, 65534, directory | 0o755, "on its way is another user's"),
            (first, 1000, 0, directory | 0o777, "others may write in"),
            (first, 1000, 0, directory | 0o775, "others may write in"),
            (first, 1000, 1000, directory | 0o757, "others may write in"),
            (first, 0, 0, directory | 0o755, None),
            (first, 0, 1002, directory | 0o755, "on its way is another user's"),
            (own, 0, 0, directory | 0o755, None),
            (own, 0, 65534, directory | 0o755, None),
            (own, 0, 65534, directory | 0o1777, None),
            (own, 0, 65534, link | 0o777, None),
            (own, 0, 65534, directory | 0o777, "others may write in"),
            (own, 0, 65534, directory | 0o775, "others may write in"),
            (own, 0, 0, directory | 0o770, "others may write in"),
            (roots, 0, 0, directory | 0o755, None),
            (roots, 0, 65534, directory | 0o755, "on its way is another user's"),
            (roots, 0, 65534, directory | 0o1777, "on its way is another user's"),
            (ranged, 0, 65534, directory | 0o755, "on its way is another user's"),
            (ranged, 0, 0, directory | 0o755, None),
        ]
        for uid_map, me, owner, mode, words in table:
            with self.subTest(uid_map=uid_map, me=me, owner=owner, mode=oct(mode)):
                about = SimpleNamespace(st_uid=owner, st_mode=mode)
                found = outputs.step_refusal("/way/folder", about, me, users.user_ids(uid_map + "\n"))
                if words is None:
                    self.assertIsNone(found)
                else:
                    self.assertIn(words, found)
                    self.assertIn("/way/folder", found)

    def test_user_ids(self):
        self.assertEqual(users.user_ids("         0          0 4294967295\n"), ((0, 0, 4294967295),))
        self.assertEqual(users.user_ids("0 1001 1\n1 100000 65536\n"), ((0, 1001, 1), (1, 100000, 65536)))

    def test_files_in_a_folder_on_a_way_that_others_may_change(self):
        # A file that the user names goes only where the reports' folder
        # may, with the same words.
        def in_mode(mode):
            return lambda folder: os.chmod(folder, mode)

        table = [
            ("the user's folder", lambda folder: None, None),
            ("a sticky folder that all may write", in_mode(0o1777), None),
            ("a folder that all may write", in_mode(0o777), "others may write in"),
            ("a folder that its group may write", in_mode(0o775), "others may write in"),
        ]
        if os.geteuid() == 0:
            table.append(("another user's folder", lambda folder: os.chown(folder, 12345, 12345),
                          "on its way is another user's"))
        for name, prepare, words in table:
            with self.subTest(name), tempfile.TemporaryDirectory() as top:
                folder = os.path.join(top, "folder")
                os.mkdir(folder, 0o755)
                prepare(folder)
                for path in (os.path.join(folder, "class.csv"), os.path.join(folder, "deeper", "class.csv")):
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    found = outputs.writable(path)
                    if words is None:
                        self.assertIsNone(found)
                    else:
                        self.assertIn(f"cannot write {path}: ", found)
                        self.assertIn(words, found)
                    reports = os.path.join(os.path.dirname(path), "reports")
                    if words is None:
                        outputs.own_folder(reports)
                    else:
                        with self.assertRaisesRegex(outputs.OutputError, words):
                            outputs.own_folder(reports)

    def test_an_ordinary_user_in_another_users_folder(self):
        # An ordinary user's own folder, in a folder of another user's, who
        # could swap it for one of theirs.
        user = test_user()
        if user is None:
            self.skipTest(f"needs root and the user {TEST_USER}")
        top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, top)
        os.chmod(top, 0o755)
        others = os.path.join(top, "another's")
        mine = os.path.join(others, "mine")
        os.makedirs(mine)
        os.chown(others, 12345, 12345)
        os.chown(mine, user.pw_uid, user.pw_gid)
        code = "from learnercheck import outputs; print(outputs.writable(sys.argv[1]))"
        self.assertIn(f"{others} on its way is another user's",
                      python_as(user, code, os.path.join(mine, "class.csv")))
        os.chown(others, 0, 0)
        self.assertEqual(python_as(user, code, os.path.join(mine, "class.csv")), "None\n")


class UserNamespace(unittest.TestCase):
    """A real run in a user namespace of bubblewrap's, where the user is
    root and root's folders show as the overflow id."""

    def setUp(self):
        if shutil.which("bwrap") is None:
            self.skipTest("bubblewrap is not installed")
        self.user = test_user()
        if os.geteuid() == 0 and self.user is None:
            self.skipTest(f"needs the user {TEST_USER}")
        try:
            python_as(self.user, "pass", bubblewrap=True)
        except AssertionError as error:
            self.skipTest(f"bubblewrap cannot make a user namespace here: {error}")
        self.top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.top)
        os.chmod(self.top, 0o755)
        if self.user is not None:
            os.chown(self.top, self.user.pw_uid, self.user.pw_gid)

    def test_the_users_own_folder(self):
        # An ordinary user: root's folders show as the overflow id, and
        # the user's own as root's.
        code = ("from learnercheck import outputs; outputs.own_folder(sys.argv[1]);"
                " print(outputs.writable(sys.argv[2]))")
        reports, csv_file = os.path.join(self.top, "reports"), os.path.join(self.top, "class.csv")
        self.assertEqual(python_as(self.user, code, reports, csv_file, bubblewrap=True), "None\n")
        self.assertTrue(os.path.isdir(reports))

    def test_another_users_folder_as_root(self):
        # Root, in a namespace that maps root alone: the test user's folder
        # shows as the overflow id, and is another user's.
        if os.geteuid() != 0:
            self.skipTest("needs root")
        mine = os.path.join(self.top, "root's")
        os.mkdir(mine, 0o755)
        code = ("from learnercheck import outputs\ntry: outputs.own_folder(sys.argv[1])\n"
                "except outputs.OutputError as error: print(error)\nprint(outputs.writable(sys.argv[2]))")
        found = python_as(None, code, os.path.join(mine, "reports"), os.path.join(mine, "class.csv"),
                          bubblewrap=True)
        self.assertEqual(found.count(f"{self.top} on its way is another user's"), 2, found)
        self.assertFalse(os.path.exists(os.path.join(mine, "reports")))


class OwnFolder(unittest.TestCase):
    def test_table(self):
        def others_write(path):
            os.mkdir(path)
            os.chmod(path, 0o777)

        def a_link(path):
            os.mkdir(path + ".elsewhere")
            os.symlink(path + ".elsewhere", path)

        def a_file(path):
            open(path, "wb").close()

        def another_owns(path):
            os.mkdir(path, 0o755)
            os.chown(path, 12345, 12345)

        def in_mode(mode):
            return lambda path: os.chmod(os.path.dirname(path), mode)

        def on_another_users_way(path):
            os.chown(os.path.dirname(path), 12345, 12345)

        table = [
            ("made anew", lambda path: None, None),
            ("the user's own", lambda path: os.mkdir(path, 0o755), None),
            ("one that others may write", others_write, "may write in it"),
            ("a link to a folder", a_link, "it is a link or a file"),
            ("a file", a_file, "it is a link or a file"),
            # Another user could move the folder away after it is taken.
            ("in a folder that others may write", in_mode(0o777), "others may write in"),
            ("in a sticky folder that others may write", in_mode(0o1777), None),
        ]
        if os.geteuid() == 0:
            table.append(("another user's", another_owns, "another user owns it"))
            table.append(("in another user's folder", on_another_users_way, "on its way is another user's"))
        for name, prepare, words in table:
            with self.subTest(name), tempfile.TemporaryDirectory() as top:
                path = os.path.join(top, "reports")
                prepare(path)
                if words is None:
                    outputs.own_folder(path + "/")
                    self.assertTrue(os.path.isdir(path) and not os.path.islink(path))
                else:
                    with self.assertRaisesRegex(outputs.OutputError, words):
                        outputs.own_folder(path)


if __name__ == "__main__":
    unittest.main()
