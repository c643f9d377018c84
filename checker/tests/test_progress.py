"""How far a run is, as the terminal's line tells it (learnercheck/
progress.py): every learner counted, and the time left from what a
compile and a case have cost."""

import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
from learnercheck import progress  # noqa: E402


class Left(unittest.TestCase):
    def test_table(self):
        # (steps left, costs measured, workers, seconds left)
        table = [
            ("nothing measured yet", {"compile": 10, "case": 85}, {}, 2, None),
            ("compiles measured, cases not", {"compile": 9, "case": 85}, {"compile": (0.5, 5)}, 2, None),
            ("both measured: each kind at its own cost", {"compile": 10, "case": 100},
             {"compile": (1.0, 10), "case": (0.4, 100)}, 2, (10 * 0.1 + 100 * 0.004) / 2),
            ("the compiles done: only the cases' cost counts", {"compile": 0, "case": 50},
             {"case": (0.2, 50)}, 1, 0.2),
            ("all done", {"compile": 0, "case": 0}, {}, 2, 0.0),
        ]
        for name, steps, costs, workers, seconds in table:
            with self.subTest(name):
                found = progress.left(steps, costs, workers)
                if seconds is None:
                    self.assertIsNone(found)
                else:
                    self.assertAlmostEqual(found, seconds)


class Text(unittest.TestCase):
    def test_table(self):
        totals = progress.Totals(12, 100, {"compile": 100, "case": 850})
        one = progress.Totals(1, 10, {"compile": 10, "case": 85})
        table = [
            (totals, 1, 3, None, "Checking: 1 of 12 learners, 3 of 100 programs"),
            # Less than a second by what the others cost: the last ones
            # may still run to their limits.
            (totals, 11, 99, 0.4, "Checking: 11 of 12 learners, 99 of 100 programs; the last cases are running"),
            (totals, 11, 98, 1.6, "Checking: 11 of 12 learners, 98 of 100 programs; about 2 s left"),
            (one, 0, 4, 12.6, "Checking: 4 of 10 programs; about 13 s left"),
        ]
        for totals, learners, programs, seconds, line in table:
            with self.subTest(line):
                self.assertEqual(progress.text(totals, learners, programs, seconds), line)


if __name__ == "__main__":
    unittest.main()
