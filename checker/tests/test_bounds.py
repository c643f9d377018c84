"""What a run printed, however much (the runner keeps up to 1 MiB of each
output): judged exactly, on every byte, within a second; and shown
within bounds, each long line cut and the lines left out counted, in
the report and in the whole outputs that the page folds."""

import os
import sys
import time
import unittest
from unittest import mock

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
sys.dont_write_bytecode = True
from learnercheck import differences, judge, names  # noqa: E402
from learnercheck.results import Ending  # noqa: E402
from learnercheck.run import digest_of  # noqa: E402

# The most that the runner keeps of an output, less a byte: a run that
# printed 1 MiB met the output limit, which is a kind of its own.
MOST = (1 << 20) - 1
LIMIT = 1 << 20
# What is shown of a case, whatever the run printed: the report's
# characters, and the whole outputs' lines and characters, in all and in
# a line.
REPORT_MOST = 16384
WHOLE_LINES = 1000
WHOLE_MOST = 65536
WHOLE_LINE_MOST = 10240
# The CPU seconds that judging a case and showing it may take, and the
# characters that showing it may escape: what is escaped is bounded
# before it is escaped.
SECONDS = 1.0
ESCAPED_MOST = 65536

TEMPERATURE = b"Eingabe in Celsius: temp. ist:212Fahrenheit.\n"
# A line of control bytes, ESC among them, and no line feed.
CONTROL = bytes(11 + i % 21 for i in range(MOST))
ENDS = b"\n" * MOST
ONES, TWOS = b"1\n" * (MOST // 2), b"2\n" * (MOST // 2)
ONES_LINE, TWOS_LINE = ONES.replace(b"\n", b" ")[:-1] + b"\n", TWOS.replace(b"\n", b" ")[:-1] + b"\n"
# Accents, which take no column on a terminal.
ACCENTS = b"x" + "\u0301".encode() * (MOST // 2 - 1)
LONG_LINES = (b"x" * 4095 + b"\n") * 255


def case(stdout=b"", stderr=b""):
    return differences.Case(b"", None, stdout, stderr, 0, False, False, None)


def run(stdout=b"", stderr=b""):
    return differences.Run(Ending.of(0), False, stdout, stderr)


def changed(data, place, byte):
    return data[:place] + byte + data[place + 1:]


def escaped(expected, actual):
    """How many characters judging a run and showing it escapes."""
    count, escape = [0], names.escaped_characters

    def counted(text, keep=""):
        count[0] += len(text)
        return escape(text, keep)
    with mock.patch.object(names, "escaped_characters", counted), \
            mock.patch.object(differences, "escaped_characters", counted), \
            mock.patch.object(judge, "escaped_characters", counted):
        found = differences.judge(expected, actual, 10, LIMIT)
        if not found.passed:
            judge.report(expected, found)
            judge.whole(expected, actual, found)
    return count[0]


class Bounded(unittest.TestCase):
    def test_table(self):
        # (what, case, run, whether it passes, the kinds' codes, where the
        # first stream differs (line, column), what the whole outputs say
        # of what they leave out)
        table = [
            ("a line of control bytes on both streams", case(TEMPERATURE), run(CONTROL, CONTROL), False,
             ["lines-more"], (1, 1), [f"[... {MOST - judge.WHOLE_LINE} more bytes]"]),
            ("a million line ends on both streams", case(TEMPERATURE), run(ENDS, ENDS), False,
             ["lines-more"], (1, 1), [f"[... {MOST - judge.MOST_WHOLE} more lines]"]),
            ("half a million short lines, each other than the collection's, on both streams", case(ONES, ONES),
             run(TWOS, TWOS), False, ["numbers"], (1, 1), [f"[... {MOST // 2 - judge.MOST_WHOLE} more lines]"]),
            ("half a million short lines where the collection prints one", case(TEMPERATURE), run(TWOS, TWOS),
             False, ["lines-more"], (1, 1), []),
            ("half a million numbers on one line, each other than the collection's", case(ONES_LINE),
             run(TWOS_LINE), False, ["numbers"], (1, 1), [f"[... {len(TWOS_LINE) - 1 - judge.WHOLE_LINE} more bytes]"]),
            ("a number on a rounding edge, after 100000 zeros", case(b"123457\n"), run(b"0" * 100000 + b"123458\n"),
             False, ["digits"], (1, 1), []),
            ("a number without its fraction, after 100000 zeros", case(b"98.6\n"), run(b"0" * 100000 + b"98\n"),
             False, ["whole"], (1, 1), []),
            ("one number other than the collection's, deep in half a million lines", case(ONES),
             run(changed(ONES, len(ONES) - 40, b"2")), False, ["numbers"], (len(ONES) // 2 - 19, 1), []),
            ("one byte other than the collection's, deep in a long line", case(b"a" * MOST),
             run(changed(b"a" * MOST, MOST - 8, b"b")), False, [], (1, MOST - 7), []),
            ("a blank for the last of a million line ends", case(ENDS), run(ENDS[:-1] + b" "), False,
             ["whitespace"], (MOST, 1), []),
            ("the same long outputs as the collection's", case(CONTROL, ENDS), run(CONTROL, ENDS), True,
             [], None, []),
            ("a line of accents", case(TEMPERATURE), run(ACCENTS), False, [], (1, 1), []),
            ("long lines, more than are shown", case(TEMPERATURE), run(LONG_LINES, LONG_LINES), False,
             ["lines-more"], (1, 1), [f"[... {4095 - judge.WHOLE_LINE} more bytes]"]),
        ]
        for what, expected, actual, passes, codes, where, told in table:
            with self.subTest(what):
                start = time.process_time()
                found = differences.judge(expected, actual, 10, LIMIT)
                report = judge.report(expected, found) if not found.passed else ""
                whole = judge.whole(expected, actual, found) if not found.passed else ""
                self.assertLess(time.process_time() - start, SECONDS)
                self.assertLess(escaped(expected, actual), ESCAPED_MOST)
                self.assertEqual(found.passed, passes)
                self.assertEqual([kind.code for kind in found.kinds], codes)
                self.assertEqual((found.streams[0].line, found.streams[0].column) if found.streams else None, where)
                # The digest of a run tells it from one that printed what the
                # collection prints by every byte.
                same = run(expected.stdout, expected.stderr)
                self.assertEqual(digest_of(actual) == digest_of(same), passes)
                self.assertLess(len(report), REPORT_MOST)
                lines = whole.split("\n")
                self.assertLess(len(lines), WHOLE_LINES)
                self.assertLess(len(whole), WHOLE_MOST)
                self.assertLess(max(map(len, lines)), WHOLE_LINE_MOST)
                for words in told:
                    self.assertIn(words, whole)

    def test_cut_line(self):
        """A line cut in the whole outputs: its first bytes, escaped, never
        half a character of UTF-8, then how many bytes were left out."""
        line = "xé".encode() + "\x1bé".encode() * 1000
        expected = case(b"\n")
        actual = run(line + b"\n")
        shown = judge.whole(expected, actual, differences.judge(expected, actual)).split("\n")[3]
        kept = judge.WHOLE_LINE - 1
        self.assertEqual(shown, "  xé" + "\\x1bé" * (kept // 3 - 1) + f"\\x1b[... {len(line) - kept} more bytes]")


if __name__ == "__main__":
    unittest.main()


class CompilerWords(unittest.TestCase):
    """What a compiler prints is kept up to build.LOG_LIMIT, with a line
    that says how much more there was: a source can make it print
    megabytes, which a class's page and JUnit file would carry."""

    def test_kept(self):
        from unittest import mock
        from learnercheck import build, supervisor
        table = [(b"error\n", b"error\n"),
                 (b"x" * build.LOG_LIMIT, b"x" * build.LOG_LIMIT),
                 (b"y" * (build.LOG_LIMIT + 5),
                  b"y" * build.LOG_LIMIT + b"\n[... 5 more bytes that the compiler printed]\n")]
        for printed, kept in table:
            with self.subTest(length=len(printed)):
                outcome = supervisor.Outcome(1, False, False, printed, b"", None, 0.0)
                with mock.patch.object(supervisor, "run", return_value=([outcome], "")):
                    self.assertEqual(build.run_compiler(None, ["c++"], build.Place("/nowhere", supervisor.Mounts()),
                                                        None), (1, kept, None))


class ClassWholes(unittest.TestCase):
    """A class's page, JUnit file and kept results hold the whole outputs
    of each program's first failing case alone, within a budget for the
    whole class."""

    def test_kept(self):
        from learnercheck import render
        from learnercheck.results import CaseResult, LearnerResult, Outcome, ProgramResult, Verdict

        def program(*wholes):
            return ProgramResult("loop", Verdict.FAILED, cases=[
                CaseResult(f"case {n}", "asked", Outcome.FAIL if whole else Outcome.PASS, whole=whole)
                for n, whole in enumerate(wholes)])
        half = "x" * (render.WHOLE_BUDGET // 2)
        learners = [LearnerResult("a", [program("", "first", "second"), program("third")]),
                    LearnerResult("b", [program(half, half)]),
                    LearnerResult("c", [program(half + "y")]),
                    LearnerResult("d", [program("small")])]
        render.bounded_wholes(learners)
        self.assertEqual([[[case.whole for case in each.cases] for each in learner.programs] for learner in learners],
                         [[["", "first", ""], ["third"]], [[half, ""]], [[""]], [["small"]]])
