"""Where ./check writes what its user names (learnercheck/outputs.py): a
link or a hard link that another user left at the name is replaced, never
written through, and a folder of reports that another may write is
refused."""

import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
from learnercheck import outputs  # noqa: E402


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
