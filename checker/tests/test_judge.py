"""The judge of a run (differences.py) and its report (judge.py): where an
output differs and how that is shown, byte for byte, and which kinds of
difference are named, with which evidence, and whether with a hint."""

import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
sys.dont_write_bytecode = True
from learnercheck import differences, judge  # noqa: E402
from learnercheck.results import Ending  # noqa: E402

NOTHING = "given: nothing (no input.dat, and standard input is empty)"


def case(stdout=b"", stderr=b"", status=0, stdin=b"", given=None, merged=False, full=False, where=None):
    return differences.Case(stdin, given, stdout, stderr, status, merged, full, where)


def run(stdout=b"", stderr=b"", code=0, timed_out=False, out_of_memory=False, cpu=None):
    """A run that ended with code as os.waitstatus_to_exitcode gives it: a
    signal's number negated; cpu, the CPU seconds it used of its 2."""
    return differences.Run(Ending.of(code, timed_out, out_of_memory, cpu, 2), out_of_memory, stdout, stderr)


def reported(expected, actual, time_limit=10, output_limit=0):
    return judge.report(expected, differences.judge(expected, actual, time_limit, output_limit))


ROWS = b"".join(f"{n}\n".encode() for n in range(1, 10))
TABLE = (b"Temp [K]\tTemp [C]\tP [Pa]\n300\t\t26.85\t\t2494.32\n305\t\t31.85\t\t2535.9\n")


class Passes(unittest.TestCase):
    def test_table(self):
        # (what, case, run, passes)
        table = [
            ("the same bytes and status", case(b"A\n"), run(b"A\n"), True),
            ("a line feed more", case(b"A\n"), run(b"A\n\n"), False),
            ("the error output differs", case(b"A\n", b""), run(b"A\n", b"x"), False),
            ("another status", case(b"A\n"), run(b"A\n", code=1), False),
            ("any end of its own", case(status="any"), run(code=1), True),
            ("a signal is no end of its own", case(status="any"), run(code=-11), False),
            ("nor is the time limit", case(status="any"), run(code=-15, timed_out=True), False),
            ("the time limit, even with the right status", case(status=0), run(code=0, timed_out=True), False),
            ("a shell's status for a signal", case(status=137), run(code=-9), True),
            ("nor is a signal another's", case(status=137), run(code=-15), False),
            ("a status of a program's own above 128", case(status=137), run(code=137), True),
        ]
        for name, expected, actual, passes in table:
            with self.subTest(name):
                self.assertEqual(differences.judge(expected, actual).passed, passes)


class Given(unittest.TestCase):
    def test_table(self):
        lines = b"".join(f"{n}\n".encode() for n in range(12))
        table = [
            ("typed entries of two lines", case(stdin=b"1.5\n2\n"),
             ["given on standard input (the typed entries): 1.5$2$"]),
            ("typed entries and input.dat", case(stdin=b"1\n", given=b"1 1 300 310 5\n"),
             ["given on standard input (the typed entries): 1$", "given: input.dat: 1 1 300 310 5$"]),
            ("a long input.dat, cut", case(given=lines),
             ["given: input.dat: 0$1$2$3$4$5$6$7$8$9$ [... 12 lines in all]"]),
            ("a tab, a carriage return and no last line feed", case(given=b"\t1\r\n2"),
             ["given: input.dat: \\t1\\r$2[no line feed]"]),
            ("nothing", case(), [NOTHING]),
            ("nothing, and standard output /dev/full", case(full=True),
             [NOTHING, "standard output is /dev/full, where every write fails"]),
        ]
        for name, expected, lines_given in table:
            with self.subTest(name):
                self.assertEqual(judge.given_lines(expected), lines_given)


class Reports(unittest.TestCase):
    """Reports byte for byte: the lines around a difference, the mark, the
    escapes, the streams, the statuses and a README run's place."""

    def test_table(self):
        table = [
            ("a line in the middle, with a line around it", case(b"1\n2\n3\n"), run(b"1\n5\n3\n"), f"""\
{NOTHING}
standard output differs, first at line 2:
- expected lines 1 to 3:
  1$
  2$
  ^
  3$
- actual lines 1 to 3:
  1$
  5$
  ^
  3$
Kind of difference: a number differs
  5 where the collection prints 2.
"""),
            ("the output ends early", case(ROWS), run(ROWS[:14]), f"""\
{NOTHING}
standard output differs, first at line 8:
- expected lines 7 to 9:
  7$
  8$
  ^
  9$
- actual lines 7 to 8:
  7$
  (none: the output ends before it)
Kind of difference: 2 lines missing
  The collection prints lines 8 to 9, "8$9$", which the program leaves out.
"""),
            ("a line without its line feed", case(b"1\n2\n"), run(b"1\n2"), f"""\
{NOTHING}
standard output differs, first at line 2:
- expected lines 1 to 2:
  1$
  2$
   ^
- actual lines 1 to 2:
  1$
  2[no line feed]
   ^
Kind of difference: only white space differs
  A line end missing in line 2, after "2".
"""),
            ("nothing printed", case(b"3.33333\n"), run(b""), f"""\
{NOTHING}
standard output differs, first at line 1:
- expected line 1:
  3.33333$
  ^
- actual line 1:
  (none: the output ends before it)
Kind of difference: a line missing
  The collection prints line 1, "3.33333$", which the program leaves out.
"""),
            ("the mark after a tab shown as \\t", case(b"300\t\t26.85\t\t2494.32\n"), run(b"300\t26.85\t\t2494.32\n"),
             f"""\
{NOTHING}
standard output differs, first at line 1:
- expected line 1:
  300\\t\\t26.85\\t\\t2494.32$
       ^
- actual line 1:
  300\\t26.85\\t\\t2494.32$
       ^
Kind of difference: only white space differs
  A tab missing in line 1, after "300\\t".
"""),
            ("the mark after a backslash shown as \\\\, and no kind", case(b"i[0]\\1;5\n"), run(b"i[0]\\1,5\n"),
             f"""\
{NOTHING}
standard output differs, first at line 1:
- expected line 1:
  i[0]\\\\1;5$
         ^
- actual line 1:
  i[0]\\\\1,5$
         ^
"""),
            ("the mark after letters of UTF-8", case("Grüße 1\n".encode()), run("Grüße 2\n".encode()), f"""\
{NOTHING}
standard output differs, first at line 1:
- expected line 1:
  Grüße 1$
        ^
- actual line 1:
  Grüße 2$
        ^
Kind of difference: a number differs
  2 where the collection prints 1.
"""),
            ("a letter of UTF-8 as itself; a control character, a byte of no UTF-8 and ESC as numbers",
             case("Grüe\n".encode()), run("Gröe\u009b[2J".encode() + b"\xff\x1b\n"), f"""\
{NOTHING}
standard output differs, first at line 1:
- expected line 1:
  Grüe$
    ^
- actual line 1:
  Gröe\\xc2\\x9b[2J\\xff\\x1b$
    ^
"""),
            ("the error output, named so", case(b"1\n", b"Your input is not sensible!\n", 1),
             run(b"1\n", b"Your input is not sensible\n", 1), f"""\
{NOTHING}
error output differs, first at line 1:
- expected line 1:
  Your input is not sensible!$
                            ^
- actual line 1:
  Your input is not sensible$
                            ^
Kind of difference: text missing
  The collection prints "!" in line 1, after "Your input is not sensible", which the program leaves out.
"""),
            ("the two outputs together, as on a terminal",
             case(b"Eingabe i[0]: Eingabe i[1]: i[0]=0 i[1]=0\n", merged=True),
             run(b"Eingabe i[0]: Eingabe i[1]: i[0]=0 i[1]=0\nSegmentation fault\n"), f"""\
{NOTHING}
standard output and error output differ (together, as on a terminal), first at line 2:
- expected lines 1 to 2:
  Eingabe i[0]: Eingabe i[1]: i[0]=0 i[1]=0$
  (none: the output ends before it)
- actual lines 1 to 2:
  Eingabe i[0]: Eingabe i[1]: i[0]=0 i[1]=0$
  Segmentation fault$
  ^
Kind of difference: a line that the collection does not print
  The program prints line 2, "Segmentation fault$", which the collection does not.
"""),
            ("the status alone", case(b"Enter choice: You choose 2\n"), run(b"Enter choice: You choose 2\n", code=1),
             f"""\
{NOTHING}
exit status differs: expected 0, but it ended with status 1
Kind of difference: the exit status differs
  The program ended with status 1, where the collection ends with status 0; both print what they should.
"""),
            ("an end of its own expected, a signal got", case(status="any"), run(code=-11), f"""\
{NOTHING}
exit status differs: expected an end of the program's own (any status, no signal, no limit), \
but it was ended by the signal SIGSEGV
Kind of difference: it was ended by the signal SIGSEGV, a crash
  SIGSEGV: a memory access out of bounds, or through a bad pointer.
  Check it with ./check --sanitize: the sanitizers name the file and the line where it goes wrong.
"""),
            ("an end of its own expected, the time limit reached", case(status="any"),
             run(code=-15, timed_out=True), f"""\
{NOTHING}
exit status differs: expected an end of the program's own (any status, no signal, no limit), \
but it was stopped at its time limit of 10 seconds
Kind of difference: it did not finish within its time limit of 10 seconds
  Is a loop never ending, or is it waiting for input that never comes?
"""),
            ("its CPU time is its time limit too, told alike", case(status="any"), run(code=-24), f"""\
{NOTHING}
exit status differs: expected an end of the program's own (any status, no signal, no limit), \
but it was stopped at its time limit of 10 seconds
Kind of difference: it did not finish within its time limit of 10 seconds
  Is a loop never ending, or is it waiting for input that never comes?
"""),
            ("its hard CPU limit, where it ignored the soft one: told alike", case(status="any"),
             run(code=-9, cpu=3.0), f"""\
{NOTHING}
exit status differs: expected an end of the program's own (any status, no signal, no limit), \
but it was stopped at its time limit of 10 seconds
Kind of difference: it did not finish within its time limit of 10 seconds
  Is a loop never ending, or is it waiting for input that never comes?
"""),
            ("return -1: status 255, which is no signal", case(b"A\n"), run(b"A\n", code=255), f"""\
{NOTHING}
exit status differs: expected 0, but it ended with status 255
Kind of difference: the exit status differs
  The program ended with status 255, where the collection ends with status 0; both print what they should.
"""),
            ("a signal beyond the named ones", case(b"A\n"), run(b"A\n", code=-64), f"""\
{NOTHING}
exit status differs: expected 0, but it was ended by the signal SIGRTMAX
Kind of difference: it was ended by the signal SIGRTMAX, a crash
  Check it with ./check --sanitize: the sanitizers name the file and the line where it goes wrong.
"""),
            ("the typed entries, on one line", case(b"Eingabe in Celsius: temp. ist:98.6Fahrenheit.\n", stdin=b"37\n"),
             run(b"Eingabe in Celsius:temp. ist:98.6Fahrenheit.\n"), """\
given on standard input (the typed entries): 37$
standard output differs, first at line 1:
- expected line 1:
  Eingabe in Celsius: temp. ist:98.6Fahrenheit.$
                     ^
- actual line 1:
  Eingabe in Celsius:temp. ist:98.6Fahrenheit.$
                     ^
Kind of difference: only white space differs
  A blank missing in line 1, after "Eingabe in Celsius:".
"""),
            ("input.dat of several lines, standard output /dev/full", case(b"", b"Could not write the table!\n", 1,
                                                                          given=b"1\n1\n300\n310\n5", full=True),
             run(b"", b"", 0), """\
given: input.dat: 1$1$300$310$5[no line feed]
standard output is /dev/full, where every write fails
error output differs, first at line 1:
- expected line 1:
  Could not write the table!$
  ^
- actual line 1:
  (none: the output ends before it)
exit status differs: expected 1, but it ended with status 0
Kind of difference: a line missing
  The collection prints line 1, "Could not write the table!$", which the program leaves out.
"""),
            ("input.dat a folder", case(b"", b"x\n", 1, given=differences.FOLDER), run(b"", b"x\n", 0), """\
given: input.dat is a folder, not a file
exit status differs: expected 1, but it ended with status 0
Kind of difference: the exit status differs
  The program ended with status 0, where the collection ends with status 1; both print what they should.
"""),
            ("an empty input.dat", case(b"", b"x\n", 1, given=b""), run(b"", b"x\n", 2), """\
given: input.dat, which is empty
exit status differs: expected 1, but it ended with status 2
Kind of difference: the exit status differs
  The program ended with status 2, where the collection ends with status 1; both print what they should.
"""),
            ("a long line shown around its mark", case(b"x" * 300 + b"1\n"), run(b"x" * 300 + b"2\n"), f"""\
{NOTHING}
standard output differs, first at line 1:
- expected line 1:
  [...]{"x" * 50}1$
{" " * 57}^
- actual line 1:
  [...]{"x" * 50}2$
{" " * 57}^
Kind of difference: a number differs
  2 where the collection prints 1.
"""),
        ]
        for name, expected, actual, text in table:
            with self.subTest(name):
                self.assertEqual(reported(expected, actual), text)

    def test_places(self):
        """Where a README run differs: the line of its first output line that
        differs, the line after its output, that of its status, or of its
        command."""
        where = differences.Where("README.md", 283, "./arrays", [284, 286, 287], 288)
        table = [
            ("an output line", case(b"1\n2\n", merged=True, where=where), run(b"1\n3\n"), "README.md:286: "),
            ("after the output", case(b"1\n2\n", merged=True, where=where), run(b"1\n2\ndone\n"), "README.md:287: "),
            ("the status", case(b"1\n", merged=True, where=where), run(b"1\n", code=1), "README.md:288: "),
            ("the command", case(b"1\n", status="any", merged=True, where=where._replace(status_line=None)),
             run(b"1\n", code=-9), "README.md:283: "),
            # Line 1 of the output is "i[0]: " typed 1.5, then "i[1]: " typed 2, then the answer, on three
            # lines of the document: the line that holds the character that differs.
            ("the line of a prompt's answer", case(b"i[0]: i[1]: sum=3.5\n2\n", merged=True,
                                                    where=where._replace(output_lines=[284, 287, 288],
                                                                         pieces=[6, 6, 7, 1])),
             run(b"i[0]: i[1]: sum=4\n2\n"), "README.md:286: "),
            ("the line of a prompt", case(b"i[0]: i[1]: sum=3.5\n2\n", merged=True,
                                          where=where._replace(output_lines=[284, 287, 288], pieces=[6, 6, 7, 1])),
             run(b"i[0]: i[1]:sum=3.5\n2\n"), "README.md:285: "),
        ]
        for name, expected, actual, begins in table:
            with self.subTest(name):
                lines = reported(expected, actual).splitlines()
                self.assertIn(begins + 'here the run of "./arrays" (line 283) differs from README.md',
                              lines)


def kinds(expected, actual, output_limit=0):
    return [(k.code, k.evidence, bool(k.hint)) for k in differences.judge(expected, actual, 3, output_limit).kinds]


def temperature(text):
    return f"Eingabe in Celsius: temp. ist:{text}Fahrenheit.\n".encode()


def table_of(*rows, heading=b"Temp [K]\tTemp [C]\tP [Pa]\n"):
    return heading + b"".join(b"\t\t".join(str(x).encode() for x in row) + b"\n" for row in rows)


class Kinds(unittest.TestCase):
    """Each kind named where it is what differs, with its evidence, and
    with a hint only where the hint is right; and not named where it is
    not."""

    def test_table(self):
        refused = case(b"", b"Your input is not sensible!\n", 1)
        table = [
            # Only the last digits: within one unit of the sixth significant
            # digit, not a wrong constant.
            ("the last digit", case(temperature("272.718")), run(temperature("272.719")),
             [("digits", ("272.719 where the collection prints 272.718.",), False)]),
            ("a wrong constant is no rounding", case(table_of((300, 26.85, 2494.32))),
             run(table_of((300, 26.85, 2494.2))),
             [("numbers", ("2494.2 where the collection prints 2494.32.",), False)]),
            ("a float's few digits beside 0 are no last digits: 0 has none", case(table_of((273.15, 0, 101388))),
             run(table_of((273.15, "-6.10352e-06", 101388))),
             [("numbers", ("-6.10352e-06 where the collection prints 0.",), False)]),
            ("a subnormal loses more than its last digit in another order", case(table_of((1, 2, "4.94066e-324"))),
             run(table_of((1, 2, "9.88131e-324"))),
             [("digits", ("9.88131e-324 where the collection prints 4.94066e-324.",), False)]),
            # A whole number where a real one belongs.
            ("an int drops the fraction", case(temperature("98.6")), run(temperature("98")),
             [("whole", ("98 is 98.6 without its fraction.",), False)]),
            ("a division of whole numbers", case(temperature("98.6")), run(temperature("69")),
             [("whole", ("69 where the collection prints 98.6: not even 98.6 without its fraction.",), False)]),
            ("an int prints every digit", case(temperature("1.80003e+06")), run(temperature("1800032")),
             [("whole", ("1800032: an int prints every digit, where a double prints 1.80003e+06.",), False)]),
            ("the int on the first case that shows it, another entry off as well",
             case(b"i[0]=1.5 i[1]=2\ni[0]+i[1]=3.5\n"), run(b"i[0]=1 i[1]=0\ni[0]+i[1]=1\n"),
             [("whole", ("1 is 1.5 without its fraction.",), False)]),
            ("a negative number nearer zero is no int's", case(table_of((256, -17.15, 2129.68))),
             run(table_of((256, -17, 2129.68))),
             [("numbers", ("-17 where the collection prints -17.15.",), False)]),
            ("a subnormal that another order loses whole is rounding, and no int's",
             case(table_of((256, -17.15, "3.89077e-320"))), run(table_of((256, -17.15, 0))),
             [("digits", ("0 where the collection prints 3.89077e-320.",), False)]),
            # What the differing numbers of a column have in common.
            ("a constant factor", case(table_of((300, 26.85, 2494.32), (305, 31.85, 2535.9))),
             run(table_of((300, 26.85, 2494.2), (305, 31.85, 2535.77))),
             [("numbers", ("2494.2 where the collection prints 2494.32.",
                           "In each of the 2 lines where it differs, that number is about 0.99995 times the"
                           " collection's."), False)]),
            ("a constant amount, a whole number among them", case(table_of((0, -273.15, 0), (0.1, -273.05, 0.831441))),
             run(table_of((0, -273, 0), (0.1, -272.9, 0.831441))),
             [("numbers", ("-273 where the collection prints -273.15.",
                           "In each of the 2 lines where it differs, that number is 0.15 more than the"
                           " collection's."), False)]),
            ("the same amount less, where one looks like an int's", case(table_of((1, 1.15), (2, 2.5), heading=b"")),
             run(table_of((1, 1), (2, 2.35), heading=b"")),
             [("numbers", ("1 where the collection prints 1.15.",
                           "In each of the 2 lines where it differs, that number is 0.15 less than the"
                           " collection's."), False)]),
            # Numbers in another form.
            ("fixed notation", case(b"3.33333\n"), run(b"3.333333\n"),
             [("notation", ("3.333333 where the collection prints 3.33333.", differences.NOTATION), False)]),
            ("trailing zeros, and a wrong number besides", case(table_of((300, 26.85, 2494.32))),
             run(table_of(("300.000000", "26.850000", "2494.200000"))),
             [("notation", ("300.000000 where the collection prints 300.", differences.NOTATION), False)]),
            ("a plus sign is no number's form", case(b"4\n"), run(b"+4\n"), [("text-more", (
                'The program prints "+" at the start of line 1, which the collection does not.',), False)]),
            # White space.
            ("a blank missing", case(b"a: b\n"), run(b"a:b\n"),
             [("whitespace", ('A blank missing in line 1, after "a:".',), False)]),
            ("a tab for a blank", case(b"a b\n"), run(b"a\tb\n"),
             [("whitespace", ('A tab where the collection prints a blank in line 1, after "a".',), False)]),
            ("a line end missing at the end", case(b"Hello World!\n\n"), run(b"Hello World!\n"),
             [("whitespace", ("A line end missing at the start of line 2.",), False)]),
            # The wrong stream, also on a line with other output.
            ("a prompt to the error output", case(temperature("98.6")),
             run(b"temp. ist:98.6Fahrenheit.\n", b"Eingabe in Celsius: "),
             [("stream", ('What belongs in standard output went to the error output: "Eingabe in Celsius: ".',),
               False)]),
            ("prompts to the error output, between the answers",
             case(b"Eingabe i[0]: Eingabe i[1]: i[0]=1.5 i[1]=2\ni[0]+i[1]=3.5\n"),
             run(b"i[0]=1.5 i[1]=2\ni[0]+i[1]=3.5\n", b"Eingabe i[0]: Eingabe i[1]: "),
             [("stream", ('What belongs in standard output went to the error output: "Eingabe i[0]: Eingabe'
                          ' i[1]: ".',), False)]),
            ("a warning to standard output", refused, run(b"Your input is not sensible!\n", b"", 1),
             [("stream", ('What belongs in the error output went to standard output: "Your input is not'
                          ' sensible!$".',), False)]),
            ("a warning to standard output, and status 0", refused, run(b"Your input is not sensible!\n", b"", 0),
             [("stream", ('What belongs in the error output went to standard output: "Your input is not'
                          ' sensible!$".',), False)]),
            ("other text on the error output is not the wrong stream", case(b"A\n"), run(b"A\n", b"debug\n"),
             [("lines-more", ('The program prints line 1, "debug$", which the collection does not.',), False)]),
            ("the streams are one on a terminal", case(temperature("98.6"), merged=True),
             run(b"temp. ist:98.6Fahrenheit.\nEingabe in Celsius: "), []),
            # Refused, or taken: the status, where the outputs differ too.
            ("a table where the collection refuses", refused, run(TABLE, b"", 0),
             [("took", ('The collection ends with status 1 and writes "Your input is not sensible!" to the'
                        ' error output; the program ended with status 0.',), False)]),
            ("refused where the collection prints a table", case(TABLE), run(b"", b"Your input is not sensible!\n", 1),
             [("refused", ('The collection takes it and ends with status 0; the program ended with status 1, and'
                           ' wrote "Your input is not sensible!" to the error output.',), False)]),
            ("the status is no kind where the outputs differ too", case(b"1\n"), run(b"2\n", code=3),
             [("numbers", ("2 where the collection prints 1.",), False)]),
            # Rows at the end or the start of a table, and lines elsewhere.
            ("a row too many at the end", case(table_of((300, 26.85, 2494.32))),
             run(table_of((300, 26.85, 2494.32), (305, 31.85, 2535.9))),
             [("row-more-end", ('The program prints a last row "305\\t\\t31.85\\t\\t2535.9", which the collection'
                                ' does not.',), False)]),
            ("a row too many after the heading alone", case(table_of()), run(table_of((300, 26.85, 2494.32))),
             [("row-more-end", ('The program prints a last row "300\\t\\t26.85\\t\\t2494.32", which the'
                                ' collection does not.',), False)]),
            ("a row too few at the end", case(ROWS), run(ROWS[:-2]),
             [("row-fewer-end", ('The collection prints a last row "9", which the program does not.',), False)]),
            ("a row too many at the start", case(ROWS), run(b"0\n" + ROWS),
             [("row-more-start", ('The program prints a first row "0", which the collection does not.',), False)]),
            ("a row too few at the start, after a line of its own",
             case(b"Before: 20\nWithin: 0\nWithin: 1\nAfter: 20\n"), run(b"Before: 20\nWithin: 1\nAfter: 20\n"),
             [("row-fewer-start", ('The collection prints a first row "Within: 0", which the program does not.',),
               False)]),
            ("a row too many at the end, and last digits otherwise",
             case(table_of((273.15, 0, 101388), (283.15, 10, 105099))),
             run(table_of((273.15, "-6.10352e-06", 101388), (283.15, "9.99999", 105099), (293.15, 20, 108811))),
             [("row-more-end", ('The program prints a last row "293.15\\t\\t20\\t\\t108811", which the collection'
                                ' does not.',), False),
              ("numbers", ("-6.10352e-06 where the collection prints 0.",), False)]),
            ("a line too many that is no row", case(b"Enter choice: You choose 1\n"),
             run(b"Enter choice: You choose 1\nYou choose 2\n"),
             [("lines-more", ('The program prints line 2, "You choose 2$", which the collection does not.',),
               False)]),
            ("a line missing in the middle of a table", case(ROWS), run(ROWS.replace(b"5\n", b"")),
             [("lines-fewer", ('The collection prints line 5, "5$", which the program leaves out.',), False)]),
            ("text missing in a line", case(b"Eingabe i[1]: i[0]=1.5 i[1]=2\ni[0]+i[1]=3.5\n"),
             run(b"Eingabe i[1]: i[0]+i[1]=3.5\n"),
             [("text-fewer", ('The collection prints "i[0]=1.5 i[1]=2$" in line 1, after "Eingabe i[1]: ", which'
                              ' the program leaves out.',), False)]),
            ("another text", case(b"A\n"), run(b"65\n"), []),
            # Limits, signals and the sanitizers come first.
            ("the output limit", case(b"1\n"), run(b"1\n" * 600, code=-25), [("output", (), True)]),
            ("the output limit reached", case(b"1\n"), run(b"x" * 100), [("output", (), True)]),
            ("the memory limit", case(b"1\n"), run(b"", code=-9, out_of_memory=True), [("memory", (), False)]),
            ("the memory, as the program says", case(b"1\n"),
             run(b"", b"terminate called after throwing an instance of 'std::bad_alloc'\n", 134),
             [("memory", (), False)]),
            ("the sanitizers", case(b"1\n"), run(b"", b"x.cpp:3:5: runtime error: signed integer overflow\n", 1),
             [("sanitizer", ("The sanitizers say: x.cpp:3:5: runtime error: signed integer overflow",), True)]),
            # A source deep in folders: the line and what went wrong still show.
            ("the sanitizers, deep", case(b"1\n"),
             run(b"", b"/" + b"deep/" * 40 + b"x.cpp:3:5: runtime error: signed integer overflow\n", 1),
             [("sanitizer", ("The sanitizers say: x.cpp:3:5: runtime error: signed integer overflow",), True)]),
            ("the address sanitizer", case(b"1\n"),
             run(b"", b"=================\n==7==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x1\n", 1),
             [("sanitizer", ("The sanitizers say: ==7==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x1",),
               True)]),
            ("a signal where the status is any", case(b"", status="any"), run(b"", code=-6),
             [("signal", ("SIGABRT: an uncaught exception, a failed assertion, or no memory left.",), True)]),
            ("its CPU time", case(b""), run(b"", code=-24), [("time", (), True)]),
        ]
        for name, expected, actual, wanted in table:
            with self.subTest(name):
                self.assertEqual(kinds(expected, actual, output_limit=100), wanted)

    def test_no_claim_about_the_code(self):
        """A kind says what the outputs show, never what the code holds: no
        word of a type, a loop, a stream or a format flag, which only a
        witnessed mistake may name (witness.py)."""
        code_words = ("int ", "float", "double", "loop", "std::", "condition", "9.0 / 5")
        table = [(case(temperature("98.6")), run(temperature("98"))),
                 (case(b"3.33333\n"), run(b"3.333333\n")),
                 (case(ROWS), run(ROWS + b"10\n")),
                 (case(table_of((300, 26.85, 2494.32))), run(table_of((300, 26.85, 2494.32), (305, 31.85, 2535.9)))),
                 (case(temperature("98.6")), run(b"temp. ist:98.6Fahrenheit.\n", b"Eingabe in Celsius: ")),
                 (case(b"", b"Your input is not sensible!\n", 1), run(b"Your input is not sensible!\n", b"", 1)),
                 (case(temperature("272.718")), run(temperature("272.719")))]
        for expected, actual in table:
            with self.subTest(actual=actual.stdout):
                for kind in differences.judge(expected, actual, 3).kinds:
                    said = " ".join(kind.evidence + kind.hint)
                    self.assertFalse([word for word in code_words if word in said], said)


class Files(unittest.TestCase):
    """A case's folder of data as judge.py reads it."""

    def test_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, data in (("stdin", b"7\n"), ("stdout", b"Falsche Wahl\n"), ("status", b"any\n"),
                               ("merged", b""),
                               ("where", b"document README.md\ncommand 253 ./switch\noutput 254 256\npieces 14 12\nstatus 257\n")):
                with open(os.path.join(folder, name), "wb") as file:
                    file.write(data)
            os.mkdir(os.path.join(folder, "input.dat"))
            self.assertEqual(judge.case_of(folder), differences.Case(
                b"7\n", differences.FOLDER, b"Falsche Wahl\n", b"", "any", True, False,
                differences.Where("README.md", 253, "./switch", [254, 256], 257, [14, 12])))


if __name__ == "__main__":
    unittest.main()


class HeldBack(unittest.TestCase):
    """Where the runs share their limit on processes with the user's other
    processes, a leak check that could not start is no finding of the
    program's: its case is held back, not failed."""

    def test_leak_check_that_could_not_start(self):
        from unittest import mock
        from learnercheck import collection, run as runs, supervisor
        from learnercheck.results import Outcome
        given = collection.Case("loop", "asked", "one", "/nowhere", "a case")
        leak = supervisor.Outcome(86, False, False, b"1\n", b"==7==LeakSanitizer has encountered a fatal error.\n",
                                  None, 0.1)
        other = leak._replace(stderr=b"==7==ERROR: AddressSanitizer: heap-buffer-overflow\n")
        table = [(leak, True, Outcome.NOT_CHECKED), (leak, False, Outcome.PASS), (other, True, Outcome.PASS)]
        with mock.patch.object(runs.judge, "judged", return_value=mock.Mock(passed=True)):
            for outcome, shared, expected in table:
                with self.subTest(shared=shared, stderr=outcome.stderr):
                    found = runs._judged(given, outcome, shared_processes=shared)
                    self.assertEqual(found.outcome, expected)
                    self.assertEqual(found.report == runs.HELD_BACK, expected is Outcome.NOT_CHECKED)
