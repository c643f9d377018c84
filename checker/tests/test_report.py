"""A program's report on the terminal: in full the first failing case of
each kind of difference, each further one in a line that names its kinds
and the case shown in full for each, no line for a case that passed, and
the compiler's first error alone."""

import os
import sys
import unittest
from collections import namedtuple

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
sys.dont_write_bytecode = True
from learnercheck import report  # noqa: E402
from learnercheck.build import Built  # noqa: E402
from learnercheck.results import CaseResult, KindSeen, Outcome, Witness  # noqa: E402

Case = namedtuple("Case", "group description")
WHITE, STATUS, DIGITS = (KindSeen("whitespace", "only white space differs"),
                         KindSeen("status", "the exit status differs"),
                         KindSeen("digits", "only the last digits of a number differ"))


def result(description, outcome="fail", kinds=(), group="exercise"):
    return CaseResult(description, group, Outcome(outcome), tuple(kinds), f"the report of {description}\n")


def lines_of(*results, log=""):
    built = Built("built", log, "/p")
    cases = [Case(r.group, r.description) for r in results]
    return report.program_report(report.program_result("switch", "switch.cpp", built, cases, list(results)))


class Cases(unittest.TestCase):
    def test_table(self):
        table = [
            ("a kind in full once, then in a line naming the case that shows it",
             [result("one", kinds=[WHITE]), result("two", "pass"), result("three", kinds=[WHITE])],
             ["  What the exercise asks:",
              "    FAILED  one", "            the report of one",
              '    FAILED  three (only white space differs, as in "one")']),
            ("a case with a kind not shown yet is shown in full",
             [result("one", kinds=[WHITE]), result("two", kinds=[WHITE, STATUS]), result("three", kinds=[STATUS])],
             ["  What the exercise asks:",
              "    FAILED  one", "            the report of one",
              "    FAILED  two", "            the report of two",
              '    FAILED  three (the exit status differs, as in "two")']),
            ("each kind with the case that shows it",
             [result("one", kinds=[WHITE]), result("two", kinds=[STATUS]), result("three", kinds=[WHITE, STATUS])],
             ["  What the exercise asks:",
              "    FAILED  one", "            the report of one",
              "    FAILED  two", "            the report of two",
              '    FAILED  three (only white space differs, as in "one"; the exit status differs, as in "two")']),
            ("kinds that one case shows, named together",
             [result("one", kinds=[WHITE, STATUS]), result("two", kinds=[WHITE, STATUS])],
             ["  What the exercise asks:",
              "    FAILED  one", "            the report of one",
              '    FAILED  two (only white space differs; the exit status differs, as in "one")']),
            ("a difference of no kind in full once, then in a line",
             [result("one"), result("two")],
             ["  What the exercise asks:",
              "    FAILED  one", "            the report of one",
              "    FAILED  two (its output differs too)"]),
            ("across groups, a group's title only where a case is shown",
             [result("one", kinds=[DIGITS]), result("two", "pass", group="sound"),
              result("edge", kinds=[DIGITS], group="rounding")],
             ["  What the exercise asks:",
              "    FAILED  one", "            the report of one",
              "  Rounding edges: a correct program that computes in another order may fail these:",
              '    digits  edge (only the last digits of a number differ)']),
            ("further cases of kinds shown, counted in one line",
             [result("one", kinds=[WHITE]), result("two", kinds=[WHITE]), result("three", kinds=[WHITE])],
             ["  What the exercise asks:",
              "    FAILED  one", "            the report of one",
              '    FAILED  2 more cases (only white space differs, as in "one")']),
            ("a line with no room for the case that shows a kind names the kind alone",
             [result("o" * 80, kinds=[WHITE]), result("two", kinds=[WHITE]), result("three", kinds=[WHITE])],
             ["  What the exercise asks:",
              "    FAILED  " + "o" * 80, "            the report of " + "o" * 80,
              "    FAILED  2 more cases (only white space differs)"]),
            ("an edge where more than rounding differs stands apart, and does not count",
             [result("one", "pass"), result("edge", kinds=[STATUS], group="rounding"),
              result("digits", kinds=[DIGITS], group="rounding")],
             ["  " + report.MORE_THAN_ROUNDING + ":",
              "    FAILED  edge", "            the report of edge",
              "  Rounding edges: a correct program that computes in another order may fail these:",
              "    digits  digits (only the last digits of a number differ)"]),
            ("every case passes", [result("one", "pass"), result("two", "pass")], []),
            ("skipped, and not run", [result("one", "skip"), result("two", "could not be checked")],
             ["  What the exercise asks:",
              "    skipped one: the report of one", "    NOT RUN two: the report of two"]),
        ]
        for name, results, wanted in table:
            with self.subTest(name):
                self.assertEqual(report._cases(results), wanted)

    def test_witnessed(self):
        """Where a mistake is witnessed, the first failing case alone in
        full, the others counted, and the mistake named with its count of
        cases; where none is, no word of one."""
        cases = [result("one", kinds=[WHITE]), result("two", kinds=[STATUS]), result("three", "pass"),
                 result("edge", kinds=[DIGITS], group="rounding")]
        built = Built("built", "", "/p")
        found = report.program_result("switch", "switch.cpp", built, [Case(r.group, r.description) for r in cases],
                                      cases)
        lines = report.program_report(found)
        self.assertEqual(lines[4:6], ["    FAILED  two", "            the report of two"])
        self.assertFalse([line for line in lines if "Your program" in line or "mistake" in line])
        found.witnesses = [Witness("no-break", "without the `break;` after `case 1`", 4),
                           Witness("other", "with `x` in place of `y`", 4)]
        lines = report.program_report(found)
        self.assertEqual(lines[4], "    FAILED  two (as the mistake named below prints it)")
        self.assertEqual(lines[-3:], [
            "  Your program prints, on all 4 cases, exactly what the collection's switch prints without the",
            "  `break;` after `case 1`, and what it prints with `x` in place of `y`.", ""])

    def test_program(self):
        """The program's name, its cases, its summary."""
        self.assertEqual(lines_of(result("one", kinds=[WHITE]), result("two", "pass")),
                         ["switch (switch.cpp)", "  What the exercise asks:", "    FAILED  one",
                          "            the report of one", "  1 of 2 cases passed", ""])


class Compiler(unittest.TestCase):
    LOG = """\
loop.cpp: In function 'int main()':
loop.cpp:9:18: error: 'frist' was not declared in this scope; did you mean 'first'?
    9 |     for (int n = frist; n <= 9; ++n) {
      |                  ^~~~~
      |                  first
loop.cpp:7:9: warning: unused variable 'first' [-Wunused-variable]
    7 |     int first = 1;
      |         ^~~~~
loop.cpp:8:9: error: 'x' was not declared in this scope
"""
    LINKER = """\
/usr/bin/ld: /tmp/cc.o: in function `main':
loop.cpp:(.text+0x5): undefined reference to `change(int&)'
collect2: error: ld returned 1 exit status
"""

    def test_first_error(self):
        table = [
            ("the error and the source it quotes, not the warning after it", self.LOG, self.LOG.split("\n")[1:5]),
            ("a linker's error: what it says before its summary", self.LINKER, self.LINKER.split("\n")[:2]),
        ]
        for name, log, wanted in table:
            with self.subTest(name):
                self.assertEqual(report._first_error(log), wanted)

    def test_warnings_cut(self):
        log = "".join(f"w{n}\n" for n in range(40))
        lines = lines_of(result("one", "pass"), log=log)
        self.assertEqual(lines[2:4], ["  | w0", "  | w1"])
        self.assertEqual(lines[2 + report.MOST_WARNINGS], f"  | [... {40 - report.MOST_WARNINGS} more lines]")


if __name__ == "__main__":
    unittest.main()
