"""sources: which files root takes for who owns them, that listing a
folder only finds names while the one open decides, how a source is
opened, and that every name in a usage error is shown escaped."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
sys.dont_write_bytecode = True
from learnercheck import sources  # noqa: E402

PROGRAMS = ["Temperatur", "switch", "arrays"]
ROOT_ONLY = unittest.skipUnless(os.geteuid() == 0, "only root's check walks the way to a folder")
# A user id of no account's, for links and files of another user's.
OTHER = 54321


class OwnerRule(unittest.TestCase):
    def test_table(self):
        # (what, the checker's user id, the folder's owner and modes, the
        # file's owner and links, the reason or None where it is taken)
        table = [
            ("another user than root takes what it can read", 1000, 0, 0o1777, 0, 2, None),
            ("another user takes another's file", 1000, 1000, 0o755, 1001, 1, None),
            ("a learner's own file", 0, 1000, 0o755, 1000, 1, None),
            ("a learner's own file, even where they may not read it now", 0, 1000, 0o700, 1000, 1, None),
            ("root's file in a learner's folder", 0, 1000, 0o755, 0, 1, sources.NOT_THE_OWNERS),
            ("a hard link to root's file in a learner's folder", 0, 1000, 0o755, 0, 2, sources.NOT_THE_OWNERS),
            ("a hard link to another learner's file", 0, 1000, 0o755, 1001, 2, sources.NOT_THE_OWNERS),
            ("a learner's file in root's folder", 0, 0, 0o755, 1000, 1, sources.NOT_THE_OWNERS),
            ("a learner's link to their own file", 0, 1000, 0o755, 1000, 3, None),
            ("root's link in root's folder", 0, 0, 0o755, 0, 2, None),
            ("root's file in a folder all may write", 0, 0, 0o1777, 0, 1, None),
            ("a link to root's file in a folder all may write", 0, 0, 0o1777, 0, 2, sources.SHARED_LINK),
            ("a link to root's file in a folder a group may write", 0, 0, 0o775, 0, 2, sources.SHARED_LINK),
            ("a link to a learner's file in a folder others may write", 0, 1000, 0o757, 1000, 2,
             sources.SHARED_LINK),
        ]
        for what, checker, folder_owner, folder_mode, file_owner, links, reason in table:
            with self.subTest(what):
                self.assertEqual(sources.owner_refusal(checker, folder_owner, folder_mode, file_owner, links),
                                 reason)


class Folder(unittest.TestCase):
    """A scratch folder, removed after each case."""

    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.top)

    def path(self, *names):
        return os.path.join(self.top, *names)

    def write(self, *names, owner=None):
        path = self.path(*names)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="ascii") as file:
            file.write("int main() {}\n")
        if owner is not None:
            os.chown(path, owner, owner)
        return path

    def link(self, target, *names, owner=None):
        path = self.path(*names)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.symlink(target, path)
        if owner is not None:
            os.lchown(path, owner, owner)
        return path


class Listing(Folder):
    def test_a_folder_names_its_sources_links_and_all(self):
        self.write("own", "switch.cpp")
        self.link("/nonexistent/Temperatur.cpp", "own", "Temperatur.cpp")
        os.makedirs(self.path("own", "arrays.cpp"))
        self.write("own", "arrays.cc")
        learner, = sources.from_paths([self.path("own")], PROGRAMS)
        self.assertEqual(learner.sources, [("Temperatur", self.path("own", "Temperatur.cpp"),
                                            self.path("own", "Temperatur.cpp")),
                                           ("switch", self.path("own", "switch.cpp"), self.path("own", "switch.cpp"))])
        self.assertEqual(learner.ignored, [(self.path("own", "arrays.cc"), "arrays")])
        self.assertEqual(learner.refused, [])

    def test_a_link_named_is_a_source(self):
        self.link("/nonexistent", "Temperatur.cpp")
        learner, = sources.from_paths([self.path("Temperatur.cpp")], PROGRAMS)
        self.assertEqual([program for program, _, _ in learner.sources], ["Temperatur"])

    def test_a_class(self):
        self.write("class", "a", "Temperatur.cpp")
        self.link("/nonexistent", "class", "b", "Temperatur.cpp")
        self.link("a", "class", "linked")
        self.link("a/Temperatur.cpp", "class", "file-link")
        self.write("class", "file")
        os.makedirs(self.path("class", ".git"))
        learners = sources.from_class(self.path("class"), PROGRAMS)
        self.assertEqual([(learner.name, [program for program, _, _ in learner.sources], learner.refused)
                          for learner in learners],
                         [("a", ["Temperatur"], []), ("b", ["Temperatur"], []),
                          ("linked", [], [(None, self.path("class", "linked"), sources.A_LINKED_FOLDER)])])


class Opening(Folder):
    def opened(self, path, within=None):
        """None where the source is taken, else the reason."""
        try:
            descriptor = sources.open_source(path, within)
        except sources.NotTaken as refusal:
            return str(refusal)
        os.close(descriptor)
        return None

    def test_table(self):
        self.write("own", "Temperatur.cpp")
        self.write("own", "real.cpp")
        self.link("real.cpp", "own", "switch.cpp")
        self.link("own", "class", "linked")
        os.mkfifo(self.path("own", "arrays.cpp"))
        table = [
            ("a file", self.path("own", "Temperatur.cpp"), None, None),
            ("a file, named relative to the current folder", os.path.relpath(self.path("own", "Temperatur.cpp")),
             None, None),
            ("a named pipe is opened without waiting", self.path("own", "arrays.cpp"), None, None),
            ("a link beside its target", self.path("own", "switch.cpp"), None, sources.A_LINK),
            ("a file that is not there", self.path("own", "gone.cpp"), None,
             "it cannot be read (No such file or directory)"),
            ("a class's learner that is a link", self.path("class", "linked", "Temperatur.cpp"),
             self.path("class"), sources.A_LINKED_FOLDER),
        ]
        for what, path, within, reason in table:
            with self.subTest(what):
                self.assertEqual(self.opened(path, within), reason)

    def test_what_is_read_is_what_was_opened(self):
        path = self.write("own", "Temperatur.cpp")
        descriptor = sources.open_source(path)
        os.rename(path, self.path("own", "old"))
        self.link("/etc/passwd", "own", "Temperatur.cpp")
        with os.fdopen(descriptor, "rb") as file:
            self.assertEqual(file.read(), b"int main() {}\n")

    @ROOT_ONLY
    def test_root_table(self):
        self.write("root", "Temperatur.cpp")
        self.write("learner", "Temperatur.cpp", owner=OTHER)
        os.chown(self.path("learner"), OTHER, OTHER)
        os.link(self.path("root", "Temperatur.cpp"), self.path("learner", "switch.cpp"))
        self.link(self.path("root"), "learner", "theirs", owner=OTHER)
        self.link(self.path("root"), "roots")
        self.link("roots", "relative")
        self.link(self.path("learner", "theirs"), "on-to-theirs")
        self.link("learner/../learner/../root", "up-and-down")
        table = [
            ("root's file", self.path("root", "Temperatur.cpp"), None),
            ("a learner's file", self.path("learner", "Temperatur.cpp"), None),
            ("root's file hard-linked in a learner's folder", self.path("learner", "switch.cpp"),
             sources.NOT_THE_OWNERS),
            ("a learner's link on the way", self.path("learner", "theirs", "Temperatur.cpp"),
             f"the way to it goes through a link that is not root's: {self.path('learner', 'theirs')}"),
            ("root's link on the way", self.path("roots", "Temperatur.cpp"), None),
            ("root's link to root's link", self.path("relative", "Temperatur.cpp"), None),
            ("root's link to a learner's link", self.path("on-to-theirs", "Temperatur.cpp"),
             f"the way to it goes through a link that is not root's: {self.path('learner', 'theirs')}"),
            ("root's link up and down", self.path("up-and-down", "Temperatur.cpp"), None),
        ]
        for what, path, reason in table:
            with self.subTest(what):
                self.assertEqual(self.opened(path), reason)

    @ROOT_ONLY
    def test_a_loop_of_links(self):
        self.link("b", "a")
        self.link("a", "b")
        self.assertEqual(self.opened(self.path("a", "Temperatur.cpp")),
                         "it cannot be read (Too many levels of symbolic links)")


class Escaped(Folder):
    def test_usage_errors(self):
        escape = "\x1b[31m"
        self.write(f"{escape}a", "Temperatur.cpp")
        self.write(f"{escape}b", "Temperatur.cpp")
        self.write(f"{escape}misnamed", f"temperatur{escape}.cpp")
        self.write(f"{escape}Tempratur.cpp")
        os.makedirs(self.path(f"{escape}empty"))
        table = [
            ("no such path", sources.from_paths, [self.path(f"{escape}none.cpp")]),
            ("named like no program", sources.from_paths, [self.path(f"{escape}Tempratur.cpp")]),
            ("no source, with a hint", sources.from_paths, [self.path(f"{escape}misnamed")]),
            ("a program twice", sources.from_paths,
             [self.path(f"{escape}a", "Temperatur.cpp"), self.path(f"{escape}b", "Temperatur.cpp")]),
            ("no class folder", sources.from_class, self.path(f"{escape}none")),
            ("a class of no learner", sources.from_class, self.path(f"{escape}empty")),
        ]
        for what, function, argument in table:
            with self.subTest(what):
                with self.assertRaises(sources.UsageError) as caught:
                    function(argument, PROGRAMS)
                self.assertNotIn("\x1b", str(caught.exception))
                self.assertIn("\\x1b[31m", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
