"""How ./check finds the collection's cases (learnercheck/collection.py):
the layout it reads, and when the collection's folder must be configured
again."""

import os
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
from learnercheck import collection  # noqa: E402

FILES = {
    "CMakeLists.txt": "project(x)\n",
    "README.md": "# x\n",
    "cmake/Golden.cmake": "# golden\n",
    "gas/CMakeLists.txt": "golden_test()\n",
    "gas/gastable.cpp": "int main() {}\n",
    "demos/loop.cpp": "int main() {}\n",
    "demos/loop.mistakes": "source 0123456789abcdef\n",
    "build/default/CMakeCache.txt": "cache\n",
    "checker/learnercheck/main.py": "pass\n",
    "Temperatur.cpp": "int main() {}\n",
}


def write(root, name, text):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


class Stamp(unittest.TestCase):
    def test_what_changes_it(self):
        # (a file changed, whether configuring must be done again)
        table = [
            ("README.md", True),
            ("cmake/Golden.cmake", True),
            ("gas/CMakeLists.txt", True),
            ("tests/new/CMakeLists.txt", True),
            ("gas/gastable.cpp", False),
            # The error model is made of the source beside it.
            ("demos/loop.cpp", True),
            ("demos/loop.mistakes", True),
            ("Temperatur.cpp", False),
            ("build/default/CMakeCache.txt", False),
            ("build/check/runs/x", False),
            ("checker/learnercheck/main.py", False),
        ]
        for name, again in table:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for each, text in FILES.items():
                    write(root, each, text)
                before = collection.stamp(root)
                self.assertEqual(collection.stamp(root), before)
                time.sleep(0.01)
                write(root, name, "changed, and longer than before\n")
                self.assertEqual(collection.stamp(root) != before, again)


class Read(unittest.TestCase):
    def test_layout(self):
        with tempfile.TemporaryDirectory() as folder:
            write(folder, "programs", "loop\nswitch\n")
            write(folder, "check-flags", "c++\n-std=c++17\n-g\n")
            write(folder, "check-program-flags.tsv", "switch\t-Wno-x\n")
            write(folder, "version", "1.2.0\n")
            write(folder, "cases.tsv", "loop\texercise\tcounts\tloop.counts\tthe loop counts\n")
            write(folder, "loop.counts/stdout", "1\n")
            write(folder, "mistakes.tsv", "loop\tstarts-zero\tmistakes/loop.starts-zero.cpp\twith 0 in place of 1\n")
            found = collection.read(folder)
        self.assertEqual(found.programs, ["loop", "switch"])
        self.assertEqual((found.compiler, found.flags), ("c++", ["-std=c++17", "-g"]))
        self.assertEqual(found.program_flags, {"switch": ["-Wno-x"]})
        self.assertEqual(found.version, "1.2.0")
        self.assertEqual(found.cases["switch"], [])
        (case,) = found.cases["loop"]
        self.assertEqual((case.name, case.expected, case.description),
                         ("counts", os.path.join(folder, "loop.counts"), "the loop counts"))
        self.assertEqual(found.mistakes, {"switch": [], "loop": [collection.Mistake(
            "loop", "starts-zero", os.path.join(folder, "mistakes/loop.starts-zero.cpp"), "with 0 in place of 1")]})

    def test_missing_is_an_error_of_the_collection(self):
        with tempfile.TemporaryDirectory() as folder:
            with self.assertRaises(collection.CollectionError):
                collection.read(folder)


if __name__ == "__main__":
    unittest.main()
