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
        # victim's path)
        table = [
            ("nothing", lambda folder, victim: None),
            ("a file", lambda folder, victim: open(os.path.join(folder, "out"), "wb").close()),
            ("a link to another file", lambda folder, victim: os.symlink(victim, os.path.join(folder, "out"))),
            ("a link to nowhere", lambda folder, victim: os.symlink(victim + ".none", os.path.join(folder, "out"))),
            ("a hard link to another file", lambda folder, victim: os.link(victim, os.path.join(folder, "out"))),
        ]
        for name, prepare in table:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                victim = os.path.join(folder, "victim")
                with open(victim, "wb") as file:
                    file.write(b"the victim's own\n")
                prepare(folder, victim)
                outputs.write(os.path.join(folder, "out"), b"the results\n")
                self.assertEqual(read(os.path.join(folder, "out")), b"the results\n")
                self.assertFalse(os.path.islink(os.path.join(folder, "out")))
                self.assertEqual(read(victim), b"the victim's own\n")
                self.assertFalse(os.path.exists(victim + ".none"))
                self.assertEqual(sorted(os.listdir(folder)), ["out", "victim"])

    def test_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "sub"))
            for path, words in [(os.path.join(folder, "nosuch", "out"), "No such file or directory"),
                                (os.path.join(folder, "sub"), "it is a folder")]:
                with self.subTest(path):
                    self.assertIn(words, outputs.writable(path))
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

        table = [
            ("made anew", lambda path: None, None),
            ("the user's own", lambda path: os.mkdir(path, 0o755), None),
            ("one that others may write", others_write, "may write in it"),
            ("a link to a folder", a_link, "it is a link or a file"),
            ("a file", a_file, "it is a link or a file"),
        ]
        if os.geteuid() == 0:
            table.append(("another user's", another_owns, "another user owns it"))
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
