"""The rules that decide a verdict and ./check's status, which learners a
run checks, and how a name is shown: each a table."""

import os
import sys
import unittest
from collections import namedtuple

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
from learnercheck import classes, names, report, results as model  # noqa: E402
from learnercheck.build import Built  # noqa: E402
from learnercheck.results import KindSeen, Outcome, Verdict as V  # noqa: E402
from learnercheck.sources import Learner, UsageError  # noqa: E402

Case = namedtuple("Case", "group description")
BUILT = Built("built", "", "/program")
# Kinds by their codes, with headlines that no rule reads.
DIGITS, STATUS, TIME = (KindSeen(code, f"headline of {code}") for code in ("digits", "status", "time"))


def results(*outcomes):
    """Results of cases, each (group, outcome, kinds)."""
    return [model.CaseResult(f"case {n}", group, Outcome(outcome), tuple(kinds))
            for n, (group, outcome, kinds) in enumerate(outcomes)]


class Verdict(unittest.TestCase):
    def test_table(self):
        ok, edge = ("exercise", "pass", []), ("rounding", "pass", [])
        table = [
            ("every case passes", BUILT, results(ok, ok, edge), ("passed", 2, 2, 1, 1)),
            ("an edge differs in its last digits alone: passed, the edge apart", BUILT,
             results(ok, ("rounding", "fail", [DIGITS])), ("passed", 1, 1, 0, 1)),
            ("an edge differs otherwise: the cases that count decide", BUILT,
             results(ok, ("rounding", "fail", [STATUS])), ("passed", 1, 1, 0, 1)),
            ("an edge that runs out of time does not count either", BUILT,
             results(ok, ("rounding", "fail", [TIME])), ("passed", 1, 1, 0, 1)),
            ("last digits differ where the exercise asks", BUILT,
             results(("exercise", "fail", [DIGITS]), edge), ("failed", 0, 1, 1, 1)),
            ("a case runs out of time", BUILT,
             results(ok, ("sound", "fail", [TIME])),
             ("did not finish", 1, 2, 0, 0)),
            ("a case could not be checked, whatever else failed", BUILT,
             results(("exercise", "fail", []), ("exercise", "could not be checked", [])),
             ("could not be checked", 0, 2, 0, 0)),
            ("a skipped case counts for nothing", BUILT, results(ok, ("sound", "skip", [])),
             ("passed", 1, 1, 0, 0)),
            ("no build", Built("does not compile", "error", None), [], ("does not compile", 0, 1, 0, 0)),
            ("a source refused", Built("not taken", "a link", None), [], ("not taken", 0, 1, 0, 0)),
            ("the compiler's sandbox failed", Built("could not be checked", "why", None), [],
             ("could not be checked", 0, 1, 0, 0)),
        ]
        cases = [Case("exercise", "")]
        for name, built, found, (verdict, passed, total, edges_passed, edges_total) in table:
            with self.subTest(name):
                got = report.program_result("p", "p.cpp", built, found or cases, found)
                self.assertEqual((got.verdict.value, got.passed, got.total, got.edges_passed, got.edges_total),
                                 (verdict, passed, total, edges_passed, edges_total))


class Status(unittest.TestCase):
    def test_table(self):
        table = [
            ([V.PASSED, V.PASSED], 0),
            ([V.PASSED, V.MISSING], 0),
            ([V.NOTHING], 1),
            ([V.PASSED, V.FAILED], 1),
            ([V.PASSED, V.MISNAMED], 1),
            ([V.NOT_TAKEN], 1),
            ([V.DID_NOT_FINISH, V.DOES_NOT_COMPILE], 1),
            ([V.FAILED, V.NOT_CHECKED], 3),
        ]
        for verdicts, status in table:
            with self.subTest(verdicts):
                self.assertEqual(model.status(verdicts), status)


class Select(unittest.TestCase):
    LEARNERS = [Learner(name, [], [], []) for name in ("a", "b", "c", "d", "e")]

    def names(self, shard=None, chosen=None):
        return [learner.name for learner in classes.select(self.LEARNERS, shard, chosen)]

    def test_shards_cover_the_class_once(self):
        for total in range(1, 7):
            with self.subTest(total=total):
                shares = [self.names(f"{k}/{total}") for k in range(1, total + 1)]
                self.assertEqual(sum(shares, []), ["a", "b", "c", "d", "e"])

    def test_named(self):
        self.assertEqual(self.names(chosen=["d", "b"]), ["b", "d"])
        self.assertEqual(self.names(), ["a", "b", "c", "d", "e"])

    def test_named_however_accents_are_composed(self):
        decomposed = [Learner(name, [], [], []) for name in ("E\u0301mile", "Zoe")]
        chosen = classes.select(decomposed, None, ["\u00c9mile"])
        self.assertEqual([learner.name for learner in chosen], ["E\u0301mile"])
        with self.assertRaisesRegex(UsageError, r"named zoe \(is it Zoe\?\)"):
            classes.select(decomposed, None, ["zoe"])

    def test_refused(self):
        for shard, chosen, words in [("0/2", None, "K runs from 1 to N"), ("3/2", None, "K runs from 1 to N"),
                                     ("x", None, "takes K/N"), (None, ["z\x1b"], "no learner of the class")]:
            with self.subTest(shard=shard, chosen=chosen):
                with self.assertRaisesRegex(UsageError, words) as raised:
                    self.names(shard, chosen)
                self.assertNotIn("\x1b", str(raised.exception))


class Names(unittest.TestCase):
    def test_table(self):
        # (name, shown, printable)
        table = [
            ("anna", "anna", "anna"),
            ("Émile", "Émile", "Émile"),
            ("a\tb", "a\\tb", "a\tb"),
            ("back\\slash", "back\\\\slash", "back\\slash"),
            ("esc\x1bc", "esc\\x1bc", "esc\\x1bc"),
            ("=SUM(A1)", "=SUM(A1)", "=SUM(A1)"),
            ("right\u202eleft", "right\\xe2\\x80\\xaeleft", "right\\xe2\\x80\\xaeleft"),
            ("bell\a and C1 \u009b", "bell\\a and C1 \\xc2\\x9b", "bell\\a and C1 \\xc2\\x9b"),
            (os.fsdecode(b"bad\xffbyte"), "bad\\xffbyte", "bad\\xffbyte"),
        ]
        for name, shown, printable in table:
            with self.subTest(name):
                self.assertEqual((names.shown(name), names.printable(name)), (shown, printable))

    def test_width(self):
        for text, columns in [("abc", 3), ("Émile", 5), ("日本", 4), ("e\u0301", 1)]:
            with self.subTest(text):
                self.assertEqual(names.width(text), columns)


if __name__ == "__main__":
    unittest.main()
