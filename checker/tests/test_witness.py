"""The error model as data (cmake/mistakes.py) and a witness's rule
(witness.py): each a table."""

import importlib.util
import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
sys.dont_write_bytecode = True
from learnercheck import witness  # noqa: E402
from learnercheck.collection import Mistake  # noqa: E402
from learnercheck.results import CaseResult, Outcome, ProgramResult, Verdict, Witness  # noqa: E402

_spec = importlib.util.spec_from_file_location("mistakes", os.path.join(ROOT, "cmake", "mistakes.py"))
mistakes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(mistakes)

SOURCE = "int main()\n{\n    for (int i = 1; i <= 9; ++i) {\n    }\n}\n"
DIGEST = mistakes.digest_of(SOURCE)


class Model(unittest.TestCase):
    def test_made(self):
        text = (f"# a comment\nsource {DIGEST}\n\nmistake less-than\nsays with `<`\n"
                "replace i <= 9\nwith i < 9\n\nmistake two-lines\nsays with a line more\n"
                "replace {\\n    }\nwith {\\n        return 1;\\n    }\n")
        made = mistakes.model("loop", SOURCE, text, "loop.mistakes")
        self.assertEqual([(name, says) for name, says, _ in made],
                         [("less-than", "with `<`"), ("two-lines", "with a line more")])
        self.assertIn("i < 9", made[0][2])
        self.assertIn("{\n        return 1;\n    }", made[1][2])

    def test_refused(self):
        head = f"source {DIGEST}\n"
        table = [
            ("no source line", "mistake a\nsays x\nreplace i\nwith j\n", "no source line"),
            ("another source", "source 0123456789abcdef\nmistake a\nsays x\nreplace <=\nwith <\n", "written for"),
            ("an edit that does not apply", head + "mistake a\nsays x\nreplace j <= 9\nwith j < 9\n", "0 times"),
            ("an edit that applies twice", head + "mistake a\nsays x\nreplace i\nwith j\n", "6 times"),
            ("the source unchanged", head + "mistake a\nsays x\nreplace <=\nwith <=\n", "unchanged"),
            ("two mistakes alike", head + "mistake a\nsays x\nreplace <=\nwith <\nmistake b\nsays y\n"
             "replace <=\nwith <\n", "another mistake's"),
            ("a name twice", head + "mistake a\nsays x\nreplace <=\nwith <\nmistake a\nsays y\n", "twice"),
            ("a replace without its with", head + "mistake a\nsays x\nreplace <=\n", "no with"),
            ("nothing said", head + "mistake a\nreplace <=\nwith <\n", "needs what it says"),
            ("an unknown word", head + "mistake a\nsays x\nremove <=\n", "no word"),
        ]
        for name, text, says in table:
            with self.subTest(name):
                with self.assertRaisesRegex(mistakes.ModelError, says):
                    mistakes.model("loop", SOURCE, text, "loop.mistakes")

    def test_escapes(self):
        self.assertEqual(mistakes.unescaped(r'a\nb\\n"\t"'), 'a\nb\\n"\\t"')


def result(*digests):
    return ProgramResult("loop", Verdict.FAILED, cases=[
        CaseResult(f"case {n}", "exercise", Outcome.SKIP if digest is None else Outcome.FAIL, name=f"c{n}",
                   digest=digest) for n, digest in enumerate(digests)])


class Witnesses(unittest.TestCase):
    MISTAKES = [Mistake("loop", "a", "a.cpp", "with a"), Mistake("loop", "b", "b.cpp", "with b")]

    def test_table(self):
        table = [
            ("equal on every case", result("x", "y"), {"a": {"c0": "x", "c1": "y"}}, ["a"]),
            ("two mistakes that print the same, both", result("x", "y"),
             {"a": {"c0": "x", "c1": "y"}, "b": {"c0": "x", "c1": "y"}}, ["a", "b"]),
            ("one case differs", result("x", "y"), {"a": {"c0": "x", "c1": "z"}}, []),
            ("a case that the mistake did not run", result("x", "y"), {"a": {"c0": "x"}}, []),
            ("a case that the program did not run", result("x", None), {"a": {"c0": "x", "c1": "y"}}, []),
            ("both skipped the same case", result("x", None), {"a": {"c0": "x"}}, ["a"]),
            ("a mistake never made", result("x", "y"), {}, []),
            ("no case ran", result(None), {"a": {}}, []),
        ]
        for name, found, digests, named in table:
            with self.subTest(name):
                model = {("loop", mistake): each for mistake, each in digests.items()}
                self.assertEqual([each.name for each in witness.witnesses(found, self.MISTAKES, model)], named)

    def test_what_it_says(self):
        (found,) = witness.witnesses(result("x", "y"), self.MISTAKES[:1], {("loop", "a"): {"c0": "x", "c1": "y"}})
        self.assertEqual(found, Witness("a", "with a", 2))


if __name__ == "__main__":
    unittest.main()
