#!/usr/bin/python3
"""The precompiled headers that build.py keeps for every later check:
whole or not at all. A compiler that the disk's end cuts short, that
fails or that writes nothing leaves no header that a later check takes,
and the next check makes them again."""
import os
import shutil
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))

from learnercheck import build  # noqa: E402
from learnercheck.confinement import Mode, Setting  # noqa: E402

# What a whole precompiled header holds, here.
WHOLE = b"gpch" + bytes(range(256)) * 64


def compiler(behaviours):
    """A compiler in place of build.run_compiler, run unconfined, which
    makes each header as behaviours ({header: behaviour}) says: "whole"
    writes it whole and succeeds; "full disk" writes half of it and fails,
    as on a full disk; "nothing" writes nothing and succeeds; "empty"
    writes an empty file and succeeds; "time" writes half of it and runs
    out of time; "sandbox" writes half of it, and its sandbox fails. The
    linker's probe succeeds."""
    def run(setting, line, place, uid):
        output = line[line.index("-o") + 1]
        header = os.path.basename(output).split(".")[0]
        behaviour = behaviours.get(header, "whole")
        if behaviour in ("full disk", "time", "sandbox"):
            with open(output, "wb") as file:
                file.write(WHOLE[:len(WHOLE) // 2])
        elif behaviour in ("whole", "empty"):
            with open(output, "wb") as file:
                file.write(WHOLE if behaviour == "whole" else b"")
        return {"full disk": (1, b"fatal error: cannot write PCH file: No space left on device\n", None),
                "time": (None, b"", None), "sandbox": (None, b"", "its runner ended")}.get(behaviour, (0, b"", None))
    return run


class Headers(unittest.TestCase):
    def setUp(self):
        top = tempfile.TemporaryDirectory()
        self.addCleanup(top.cleanup)
        self.store, self.scratch = os.path.join(top.name, "headers"), os.path.join(top.name, "scratch")
        os.makedirs(self.scratch)
        patched = mock.patch.object(build, "version", lambda compiler: b"c++ 1.0\n")
        patched.start()
        self.addCleanup(patched.stop)

    def headers(self, behaviours):
        with mock.patch.object(build, "run_compiler", compiler(behaviours)):
            return build.headers(Setting(Mode.NONE), "c++", ["-O2"], self.store, self.scratch, None)

    def kept(self):
        """Each file kept in the store, by its path in it, with what it
        holds."""
        found = {}
        for folder, _, files in os.walk(self.store):
            for name in files:
                with open(os.path.join(folder, name), "rb") as file:
                    found[os.path.relpath(os.path.join(folder, name), self.store)] = file.read()
        return found

    def test_whole_or_not_at_all(self):
        # (how the compiler makes each header; whether they are kept)
        table = [
            ({}, True),
            ({"iostream": "full disk"}, False),
            ({"fstream": "full disk"}, False),
            ({"iostream": "nothing"}, False),
            ({"fstream": "empty"}, False),
            ({"iostream": "time"}, False),
            ({"fstream": "sandbox"}, False),
            ({"iostream": "full disk", "fstream": "full disk"}, False),
        ]
        for behaviours, whole in table:
            with self.subTest(behaviours=behaviours):
                shutil.rmtree(self.store, ignore_errors=True)
                flags, binds = self.headers(behaviours)
                kept = self.kept()
                if whole:
                    folder = os.path.join(self.store, os.listdir(self.store)[0])
                    self.assertEqual((flags, binds), (["-I", folder] + build.GOLD, []))
                    self.assertEqual({os.path.basename(path): data for path, data in kept.items()
                                      if path.endswith(".gch")},
                                     {"iostream.gch": WHOLE, "fstream.gch": WHOLE})
                else:
                    self.assertEqual((flags, binds), ([], []))
                    self.assertEqual(kept, {})
                # Nothing is kept under a name that no compiler looks for,
                # nor left in the scratch folder.
                self.assertFalse(any(path.endswith(build.PART) for path in kept))
                self.assertEqual(os.listdir(self.scratch), [])

    def test_made_again_after_a_full_disk(self):
        self.assertEqual(self.headers({"iostream": "full disk"}), ([], []))
        flags, _ = self.headers({})
        self.assertEqual(flags[0], "-I")
        with open(os.path.join(flags[1], "iostream.gch"), "rb") as file:
            self.assertEqual(file.read(), WHOLE)
        # Kept, they are not made again.
        with mock.patch.object(build, "run_compiler", side_effect=AssertionError("made again")):
            self.assertEqual(build.headers(Setting(Mode.NONE), "c++", ["-O2"], self.store, self.scratch, None)[0],
                             flags)


if __name__ == "__main__":
    unittest.main()
