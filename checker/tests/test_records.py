#!/usr/bin/python3
"""The class's records as data: names kept exactly in the CSV and JUnit
files, shares joined only as a whole class, the table within 100 columns
for the collection's ten programs, and learners in a person's order."""
import contextlib
import csv
import io
import os
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from collections import namedtuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))

from learnercheck import classes, merge, names, records  # noqa: E402
from learnercheck.results import LearnerResult, ProgramResult, Verdict  # noqa: E402

PROGRAMS = ["Temperatur", "arrays", "switch", "gastable", "greeting", "loop", "outparam", "quotient",
            "strings", "variables"]
# The controls of bidirectional text: embeddings, overrides, isolates and
# marks.
BIDI_CONTROLS = "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"
Cases = namedtuple("Cases", "cases")
# What a share's row may count of Temperatur and switch: their cases that
# count, and their rounding edges.
BOUNDS = {"Temperatur": (9, 1), "switch": (13, 0)}
Case = namedtuple("Case", "description group")


def kept(name, verdicts, files=None, columns=PROGRAMS):
    """A learner's results, a program of columns for each verdict."""
    for program, found in zip(columns, verdicts):
        found.program = program
    return LearnerResult(name, verdicts, dict(files or {}))


def verdict(text, passed=0, total=9, edges_passed=0, edges_total=1, reason=None, program="Temperatur"):
    return ProgramResult(program, Verdict(text), passed, total, edges_passed, edges_total, reason)


class Names(unittest.TestCase):
    def test_as_data(self):
        # (name, in the CSV file, in XML)
        table = [
            ("Émile", "Émile", "Émile"),
            ("a\tb", "a\tb", "a\tb"),
            ("back\\slash", "back\\slash", "back\\slash"),
            ("Anna Maria", "Anna Maria", "Anna Maria"),
            ("=1+1", "'=1+1", "=1+1"),
            ("-x", "'-x", "-x"),
            ("\tx", "'\tx", "\tx"),
            ("'quoted", "''quoted", "'quoted"),
            ("bell\x07", "bell\x07", "bell\\x07"),
            ("byte\udcff", "byte\udcff", "byte\\xff"),
            # A control of bidirectional text, or another character that
            # would not show as itself, first in a cell is guarded as a
            # formula is: it would turn the cell around, and may hide one.
            ("\u202e=1+1", "'\u202e=1+1", "\u202e=1+1"),
            ("\u202egnp.exe", "'\u202egnp.exe", "\u202egnp.exe"),
            ("\u2066x", "'\u2066x", "\u2066x"),
            ("\u200fx", "'\u200fx", "\u200fx"),
            ("\u061cx", "'\u061cx", "\u061cx"),
            ("\u200bx", "'\u200bx", "\u200bx"),
            ("\ufeff=1", "'\ufeff=1", "\ufeff=1"),
            ("\x07bell", "'\x07bell", "\\x07bell"),
            ("\udcffbyte", "'\udcffbyte", "\\xffbyte"),
        ]
        for name, in_csv, in_xml in table:
            with self.subTest(name=name):
                self.assertEqual(names.exact(name), in_csv)
                self.assertEqual(names.xml(name), in_xml)

    def test_order(self):
        given = ["zoe", "Émile", "bert", "Anna", "anna", "Bert", "alias", "Zoë", "a\tb"]
        self.assertEqual(sorted(given, key=names.order),
                         ["a\tb", "alias", "Anna", "anna", "Bert", "bert", "Émile", "Zoë", "zoe"])


    def test_shown_escapes_what_steers_the_text(self):
        # (name, as every output but the CSV file shows it)
        table = [
            ("\u202egnp.exe", "\\xe2\\x80\\xaegnp.exe"),
            ("a\u202ab\u202cc", "a\\xe2\\x80\\xaab\\xe2\\x80\\xacc"),
            ("a\u2066b\u2069", "a\\xe2\\x81\\xa6b\\xe2\\x81\\xa9"),
            ("\u200e\u200f", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f"),
            ("\u061c", "\\xd8\\x9c"),
            ("zero\u200bwidth", "zero\\xe2\\x80\\x8bwidth"),
            ("Émile", "Émile"),
            ("bоb", "bоb"),
        ]
        for name, shown in table:
            with self.subTest(name=name):
                self.assertEqual(names.shown(name), shown)
                self.assertEqual(names.printable(name), shown)
        for char in BIDI_CONTROLS:
            with self.subTest(char=hex(ord(char))):
                self.assertTrue(names.hidden(char))
                self.assertNotIn(char, names.shown("a" + char + "b"))


    def test_names_that_look_alike(self):
        # (a name, another, whether a person may take one for the other)
        table = [
            ("bob", "b\u043eb", True),              # a Cyrillic o
            ("bob", "b\u03bfb", True),              # a Greek omicron
            ("\u0410nna", "Anna", True),            # a Cyrillic capital A
            ("\u0391nna", "Anna", True),            # a Greek capital alpha
            ("\u0441\u0430r\u0435", "care", True),   # three Cyrillic letters
            ("\u0455\u0456\u0458\u0440\u0445\u0443", "sijpxy", True),
            ("\u039a\u039c\u03a4\u0397", "KMTH", True),
            ("Ian", "lan", True),                  # a capital I, a small L
            ("b0b", "bOb", True),
            ("mary", "rnary", True),
            ("bo\u200bb", "bob", True),            # a space of no width
            ("\uff42\uff4f\uff42", "bob", True),    # full-width letters
            ("\u00c9mile", "E\u0301mile", True),    # an accent composed and not
            ("bob", "Bob", False),
            ("bob", "bobby", False),
            ("\u00c9mile", "Emile", False),
            ("anna", "ann", False),
            ("\u0431ob", "bob", False),              # a Cyrillic be is no b
        ]
        for one, other, alike in table:
            with self.subTest(one=one, other=other):
                self.assertEqual(names.skeleton(one) == names.skeleton(other), alike)
                found = classes.lookalikes(["carl", one, other])
                self.assertEqual(found, {one: [other], other: [one]} if alike else {})

    def test_spelled(self):
        table = [("bob", "bob"), ("b\u043eb", "b<U+043E>b"), ("\U0001d41b", "<U+1D41B>"), ("a\tb", "a<U+0009>b"),
                 ("byte\udcff", "byte\\xff"), ("E\u0301", "E<U+0301>")]
        for name, spelled in table:
            with self.subTest(name=name):
                self.assertEqual(names.spelled(name), spelled)

    def test_lookalikes_in_sets(self):
        found = classes.lookalikes(["bob", "anna", "b\u043eb", "\u0430nna", "carl", "b\u03bfb"])
        self.assertEqual(found, {"bob": ["b\u043eb", "b\u03bfb"], "b\u043eb": ["bob", "b\u03bfb"],
                                 "b\u03bfb": ["bob", "b\u043eb"], "anna": ["\u0430nna"], "\u0430nna": ["anna"]})
        self.assertEqual(classes.lookalike_note("carl", []), [])
        note = " ".join(classes.lookalike_note("b\u043eb", ["bob", "b\u03bfb"]))
        self.assertIn("The name of this learner, b<U+043E>b, looks like the name of learner bob and of learner"
                      " b<U+03BF>b", note)


class Csv(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def share(self, k, n, learners, klass="0123456789abcdef"):
        path = os.path.join(self.folder.name, f"{klass}-{k}-of-{n}-{len(os.listdir(self.folder.name))}.csv")
        cells = [(name, verdict("failed", 3), "Temperatur.cpp") for name in learners]
        records.write_csv(path, cells, klass, (k, n))
        return records.read_share(path, BOUNDS)

    def test_names_come_back(self):
        learners = ["=1+1", "a\tb", "'quoted", 'say "hi"', "line\nend", "byte\udcff"]
        share = self.share(1, 1, learners)
        _, found = records.learners_of(records.joined([share]))
        self.assertEqual([each.name for each in found], learners)
        self.assertEqual({each.files["Temperatur"] for each in found}, {"Temperatur.cpp"})

    def test_joined(self):
        one, two = self.share(1, 2, ["anna"]), self.share(2, 2, ["bert"])
        whole = records.joined([one, two])
        self.assertEqual(records.joined([two, one]), whole)
        self.assertEqual([row[0] for row in whole], ["anna", "bert"])
        self.assertEqual({row[-1] for row in whole}, {"1/1"})
        # An empty share is a share all the same.
        empty = self.share(1, 2, [])
        self.assertEqual([row[0] for row in records.joined([two, empty])], ["bert"])

    def test_refused(self):
        one, two, three = self.share(1, 2, ["anna"]), self.share(2, 2, ["bert"]), self.share(2, 3, ["carl"])
        other = self.share(2, 2, ["bert"], klass="fedcba9876543210")
        again = self.share(2, 2, ["anna"])
        table = [
            ([one], "share 2/2 is missing"),
            ([one, one, two], "share 1/2 is given twice"),
            ([one, other], "different classes"),
            ([one, three], "different divisions"),
            ([one, again], "anna's Temperatur is in two of the shares"),
        ]
        for shares, says in table:
            with self.subTest(says=says):
                with self.assertRaises(records.NoShares) as refused:
                    records.joined(shares)
                self.assertIn(says, str(refused.exception))

    def test_learners_with_other_programs(self):
        whole = [["anna", "Temperatur"], ["anna", "switch"], ["bert", "switch"], ["bert", "Temperatur"]]
        rows = [row + ["0", "9", "failed", "0", "1", "", "0123456789abcdef", "1/1"] for row in whole]
        with self.assertRaisesRegex(records.NoShares, "bert's programs"):
            records.learners_of(rows)

    def test_no_share(self):
        path = os.path.join(self.folder.name, "other.csv")
        head = ",".join(records.HEADER) + "\r\n"
        record = ",0123456789abcdef,1/1\r\n"
        table = [
            "learner,program\r\nanna,Temperatur\r\n",
            "",
            records.HEADER[0] + "\r\n",
            head,
            # Rows that ./check writes none of.
            head + "anna,Temperatur,-1,9,failed,0,1," + record,
            head + "anna,Temperatur,10,9,passed,0,1," + record,
            head + "anna,Temperatur,x,9,failed,0,1," + record,
            head + 'anna,"Temperatur""><script>",0,9,failed,0,1,' + record,
            head + "anna,Temperatur,0,9,\x1b[2J,0,1," + record,
            head + "an\0na,Temperatur,0,9,failed,0,1," + record,
            head + "anna,Temperatur,0,9,failed,0,1,,0123456789abcdef,1/99999999999\r\n",
            head + "anna,Temperatur,0,9,failed,0,1,,0123456789abcdef,3/2\r\n",
            head + "anna,Temperatur,0,9,failed,0,1,,not-a-class,1/1\r\n",
            head + "anna,Temperatur,0,9,failed,0,1,," + "x" * 200000 + ",1/1\r\n",
        ]
        for text in table:
            with self.subTest(text=text[:120]):
                with open(path, "w", encoding="utf-8") as file:
                    file.write(text)
                with self.assertRaises(records.NoShares):
                    records.read_share(path, BOUNDS)

    def test_rows_held_to_what_a_check_writes(self):
        # (the row but its class and share, the words of its refusal, or
        # None where it is one that a check writes); Temperatur has 9
        # cases and a rounding edge, switch 13 and none.
        table = [
            ("anna,Temperatur,9,9,passed,1,1,Temperatur.cpp", None),
            ("anna,Temperatur,9,9,passed,0,1,", None),
            ("anna,Temperatur,0,0,passed,0,0,", None),
            ("anna,Temperatur,3,9,failed,0,1,", None),
            ("anna,Temperatur,3,8,did not finish,1,1,", None),
            ("anna,Temperatur,0,9,does not compile,0,1,Temperatur.cpp", None),
            ("anna,Temperatur,0,9,misnamed,0,1,temperatur.cpp", None),
            ("anna,Temperatur,0,9,nothing handed in,0,1,", None),
            ("anna,switch,0,13,missing,0,0,", None),
            ("anna,Temperatur,2,9,could not be checked,0,1,", None),
            ("'=1+1,Temperatur,3,9,failed,0,1,'@x.cpp", None),
            ("'\u202eanna,Temperatur,3,9,failed,0,1,", None),
            ("''quoted,Temperatur,3,9,failed,0,1,", None),
            ("anna,Temperatur,0,9,passed,0,1,", "it says passed, and counts 0 of 9 cases passed"),
            ("anna,Temperatur,8,9,passed,1,1,", "it says passed, and counts 8 of 9 cases passed"),
            ("anna,Temperatur,9,9,failed,0,1,", "it says failed, and counts all 9 cases passed"),
            ("anna,Temperatur,9,9,did not finish,0,1,", "it says did not finish, and counts all 9"),
            ("anna,Temperatur,3,9,does not compile,0,1,", "it says does not compile, so that no case ran"),
            ("anna,Temperatur,0,9,missing,1,1,", "it says missing, so that no case ran"),
            ("anna,Temperatur,0,5,not taken,0,1,", "it says not taken, so that no case ran"),
            ("anna,Temperatur,0,9,misnamed,0,1,", "it says misnamed, and names no file"),
            ("anna,Temperatur,0,10,failed,0,1,",
             "it counts 0 of 10 cases and 0 of 1 rounding edges passed, and Temperatur has 9 cases that count and 1"
             " rounding edge"),
            ("anna,Temperatur,0,9,failed,0,2,", "it counts 0 of 9 cases and 0 of 2 rounding edges passed"),
            ("anna,Temperatur,0,9,failed,2,1,", "it counts 0 of 9 cases and 2 of 1 rounding edges passed"),
            ("anna,switch,0,13,failed,1,1,",
             "it counts 0 of 13 cases and 1 of 1 rounding edges passed, and switch has 13 cases that count and 0"
             " rounding edges"),
            ("anna,gastable,0,9,failed,0,1,", "it names no program of the collection: gastable"),
            ("anna,Temperatur,0,9,sort of,0,1,", "its verdict is none of ./check's: sort of"),
            ("=1+1,Temperatur,3,9,failed,0,1,", "a name in it is not as ./check writes it"),
            ("-1,Temperatur,3,9,failed,0,1,", "a name in it is not as ./check writes it"),
            ("\u202eanna,Temperatur,3,9,failed,0,1,", "a name in it is not as ./check writes it"),
            ("'anna,Temperatur,3,9,failed,0,1,", "a name in it is not as ./check writes it"),
            ("anna,Temperatur,3,9,failed,0,1,=x.cpp", "a name in it is not as ./check writes it"),
            (",Temperatur,,,,,,", "a row without a learner holds nothing else"),
        ]
        path = os.path.join(self.folder.name, "share.csv")
        for row, says in table:
            with self.subTest(row=row):
                with open(path, "w", encoding="utf-8", newline="") as file:
                    file.write(",".join(records.HEADER) + "\r\n" + row + ",0123456789abcdef,1/1\r\n")
                if says is None:
                    self.assertEqual(len(records.read_share(path, BOUNDS).rows), 1)
                else:
                    with self.assertRaises(records.NoShares) as refused:
                        records.read_share(path, BOUNDS)
                    self.assertIn(f"row 2 is none that ./check --class writes: {says}", str(refused.exception))

    def test_nothing_handed_in_for_all_programs_or_none(self):
        rows = [["anna", "Temperatur", "0", "9", "nothing handed in", "0", "1"],
                ["anna", "switch", "0", "13", "missing", "0", "0"]]
        rows = [row + ["", "0123456789abcdef", "1/1"] for row in rows]
        with self.assertRaisesRegex(records.NoShares, "anna handed in nothing for some programs"):
            records.learners_of(rows)
        rows[1][4] = "nothing handed in"
        self.assertEqual(records.learners_of(rows)[0], ["Temperatur", "switch"])


class Merge(unittest.TestCase):
    """--merge-csv: a CSV file as a check of the whole class writes it, or
    none, from shares that anyone may have made."""
    COLUMNS = ["Temperatur", "switch"]
    COLLECTION = namedtuple("Collection", "programs cases")(
        ["Temperatur", "gastable", "switch"],
        {"Temperatur": [Case(str(n), "rounding" if n == 9 else "exercise") for n in range(10)],
         "gastable": [Case("a", "exercise")], "switch": [Case(str(n), "exercise") for n in range(13)]})

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def cells(self, learners):
        return [(name, ProgramResult(program, Verdict("failed"), 3, total, 0, edges), f"{program}.cpp")
                for name in learners for program, total, edges in (("Temperatur", 9, 1), ("switch", 13, 0))]

    def merged(self, shares):
        """merge()'s status, its error output, and the merged file's rows
        (None where it wrote none)."""
        error = io.StringIO()
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(error):
            status = merge.merge(self.path("merged.csv"), shares, self.COLLECTION)
        if not os.path.exists(self.path("merged.csv")):
            return status, error.getvalue(), None
        with open(self.path("merged.csv"), "rb") as file:
            return status, error.getvalue(), file.read()

    def test_as_a_check_of_the_whole_class(self):
        learners = ["=1+1", "\u202eanna", "-x", "a\tb", "bob", "@sum", "'quoted"]
        digest = classes.identity(learners, self.COLUMNS)
        records.write_csv(self.path("whole.csv"), self.cells(learners), digest)
        records.write_csv(self.path("1.csv"), self.cells(learners[:3]), digest, (1, 2))
        records.write_csv(self.path("2.csv"), self.cells(learners[3:]), digest, (2, 2))
        status, error, merged = self.merged([self.path("2.csv"), self.path("1.csv")])
        self.assertEqual((status, error), (1, ""))
        with open(self.path("whole.csv"), "rb") as file:
            self.assertEqual(merged, file.read())
        fields = [row[0] for row in csv.reader(io.StringIO(merged.decode()))][1:]
        # Each name guarded as a check guards it.
        self.assertEqual(list(dict.fromkeys(fields)), ["'=1+1", "'\u202eanna", "'-x", "a\tb", "bob", "'@sum",
                                                       "''quoted"])

    def test_made_by_hand(self):
        # Shares whose class's digest is right for their names, as anyone
        # can make it: (the rows of one learner, the words of the refusal).
        table = [
            ([["anna", "Temperatur", "0", "9", "passed", "0", "1", ""],
              ["anna", "switch", "3", "13", "failed", "0", "0", ""]],
             "it says passed, and counts 0 of 9 cases passed"),
            ([["=HYPERLINK(\"x\")", "Temperatur", "3", "9", "failed", "0", "1", ""],
              ["=HYPERLINK(\"x\")", "switch", "3", "13", "failed", "0", "0", ""]],
             "a name in it is not as ./check writes it"),
            ([["anna", "switch", "3", "13", "failed", "0", "0", ""],
              ["anna", "Temperatur", "3", "9", "failed", "0", "1", ""]],
             "the shares' programs are not in the collection's order"),
        ]
        for rows, says in table:
            with self.subTest(says=says):
                name = records._unguarded(rows[0][0])
                columns = [row[1] for row in rows]
                digest = classes.identity([name], columns)
                with open(self.path("hand.csv"), "w", encoding="utf-8", newline="") as file:
                    csv.writer(file, lineterminator="\r\n").writerows(
                        [records.HEADER] + [row + [digest, "1/1"] for row in rows])
                status, error, merged = self.merged([self.path("hand.csv")])
                self.assertEqual((status, merged), (2, None))
                self.assertIn(says, error)
                self.assertIn("nothing was merged", error)


class Junit(unittest.TestCase):
    def test_every_cell_a_suite(self):
        columns = ["Temperatur", "switch"]
        cases = Cases({"Temperatur": [Case("a", "exercise"), Case("b", "rounding")],
                       "switch": [Case("c", "exercise")]})
        learners = [kept("a\tb", [verdict("misnamed", reason="temperatur.cpp"), verdict("missing", total=1,
                                                                                        edges_total=0)], columns=columns),
                    kept("empty", [verdict("nothing handed in"), verdict("nothing handed in", total=1,
                                                                           edges_total=0)], columns=columns)]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "junit.xml")
            records.write_junit(path, learners, cases)
            suites = {s.get("name"): s for s in ElementTree.parse(path).getroot()}
        self.assertEqual(list(suites), ["a\\tb/Temperatur", "a\\tb/switch", "empty/Temperatur", "empty/switch"])
        # (suite, tests, failures, skipped, message)
        table = [
            ("a\\tb/Temperatur", "2", "2", "0", "misnamed: temperatur.cpp"),
            ("a\\tb/switch", "1", "0", "1", "missing"),
            ("empty/Temperatur", "2", "2", "0", "nothing handed in"),
        ]
        for name, tests, failures, skipped, message in table:
            with self.subTest(suite=name):
                suite = suites[name]
                self.assertEqual((suite.get("tests"), suite.get("failures"), suite.get("skipped")),
                                 (tests, failures, skipped))
                self.assertEqual({e.get("message") for e in suite.iter() if e.get("message")}, {message})


    def test_names_that_steer_the_text_are_escaped(self):
        # A CI system shows the suites' names: none turns around, or hides,
        # what follows it.
        columns = ["Temperatur"]
        cases = Cases({"Temperatur": [Case("a", "exercise")]})
        learners = [kept(name, [verdict("does not compile", total=1, edges_total=0)], columns=columns)
                    for name in ("\u202egnp.exe", "a\u2067b", "\x1b[31mred")]
        learners[0].programs[0].log = "/class/\u202egnp.exe/Temperatur.cpp:1:1: error: \u2066\n"
        learners[0].programs[0].source = "Temperatur.cpp"
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "junit.xml")
            records.write_junit(path, learners, cases)
            with open(path, encoding="utf-8") as file:
                text = file.read()
            suites = ElementTree.parse(path).getroot()
        self.assertEqual([suite.get("name") for suite in suites],
                         ["\\xe2\\x80\\xaegnp.exe/Temperatur", "a\\xe2\\x81\\xa7b/Temperatur",
                          "\\x1b[31mred/Temperatur"])
        self.assertEqual({case.get("classname") for case in suites.iter("testcase")},
                         {suite.get("name") for suite in suites})
        self.assertIn("/class/\\xe2\\x80\\xaegnp.exe/Temperatur.cpp", suites[0].find("system-out").text)
        for char in BIDI_CONTROLS + "\x1b":
            self.assertNotIn(char, text)


    def test_names_that_look_alike(self):
        columns = ["Temperatur"]
        cases = Cases({"Temperatur": [Case("a", "exercise")]})
        learners = [kept(name, [verdict("missing", total=1, edges_total=0)], columns=columns)
                    for name in ("bob", "b\u043eb", "carl")]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "junit.xml")
            records.write_junit(path, learners, cases)
            suites = ElementTree.parse(path).getroot()
            said = [[(p.get("name"), p.get("value")) for p in suite.iter("property")] for suite in suites]
            self.assertEqual(said, [[("looks like", "bob looks like the name of learner b<U+043E>b")],
                                    [("looks like", "b<U+043E>b looks like the name of learner bob")], []])
            # Of the whole class, where the file holds a share of it.
            records.write_junit(path, learners[2:], cases, alike={"carl": ["c\u0430rl"]})
            suites = ElementTree.parse(path).getroot()
            self.assertEqual([p.get("value") for p in suites.iter("property")],
                             ["carl looks like the name of learner c<U+0430>rl"])


class Table(unittest.TestCase):
    def test_ten_programs_fit(self):
        worst = [verdict("failed", 38, 40, 0, 3), verdict("did not finish", 10, 13, 0, 0),
                 verdict("does not compile"), verdict("not taken"), verdict("could not be checked"),
                 verdict("misnamed", reason="a_very_long_file_name.cpp"), verdict("missing"),
                 verdict("passed", 12, 12, 0, 1), verdict("failed", 10, 11), verdict("failed", 1, 2)]
        learners = [kept("Maximilian Müller", worst),
                    kept("empty", [verdict("nothing handed in") for _ in range(10)])]
        lines = classes.table(PROGRAMS, learners)
        self.assertLessEqual(max(names.width(line) for line in lines), classes.WIDEST, "\n".join(lines))
        self.assertEqual(sum("nothing handed in" in line for line in lines), 1)
        self.assertTrue(any(line.startswith("passed by") and "1/2" in line for line in lines), "\n".join(lines))
        # The legend names each short head, and each mark that the cells use.
        text = "\n".join(lines)
        for words in ("Tempe: Temperatur", "varia: variables", "error ", "unread ", "name? ", "?? ", "~ ", "! "):
            self.assertIn(words, text)

    def test_names_that_look_alike(self):
        columns = ["Temperatur"]
        learners = [kept(name, [verdict("passed", 9, 9, 1, 1)], columns=columns)
                    for name in ("anna", "bob", "b\u043eb", "carl")]
        lines = classes.table(columns, learners)
        rows = {line.split("  ")[0]: line for line in lines[1:5]}
        self.assertEqual(list(rows), ["anna", "bob *", "b\u043eb *", "carl"])
        legend = lines[lines.index("") + 1:]
        self.assertIn("  *       the name looks like another learner's (each character but ASCII as its number):",
                      legend)
        self.assertIn("          bob looks like b<U+043E>b", legend)
        self.assertEqual(sum(" looks like b" in line for line in legend), 1)
        # A share's table marks a name that looks like one in another share.
        lines = classes.table(columns, learners[3:], classes.lookalikes(["anna", "carl", "c\u0430rl"]))
        self.assertEqual(lines[1].split("  ")[0], "carl *")
        self.assertIn("          carl looks like c<U+0430>rl", lines)
        lines = classes.table(columns, learners[:1])
        self.assertFalse(any("*" in line for line in lines), lines)

    def test_whole_heads_where_they_fit(self):
        lines = classes.table(["Temperatur", "switch"], [kept("anna", [verdict("passed", 9, 9, 1, 1),
                                                                       verdict("missing", total=13)],
                                                              columns=["Temperatur", "switch"])])
        self.assertEqual(lines[0].split(), ["learner", "Temperatur", "switch", "total"])
        self.assertEqual(lines[2].split(), ["passed", "by", "1", "of", "1", "0", "of", "1"])


if __name__ == "__main__":
    unittest.main()
