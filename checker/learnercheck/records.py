"""The records of a class's check for other programs: a CSV file for a
spreadsheet, and a JUnit file for a CI system. Each holds a learner's
name as it is: the CSV file quoted as RFC 4180 has it, the JUnit file as
XML has it."""

import csv
import io
import re
import xml.etree.ElementTree as ElementTree
from collections import namedtuple

from . import classes, outputs, report
from .names import exact, shown, xml

# The last two columns record the share of the class that a file holds:
# "class" tells the class from another, "share" is K/N ("1/1" for the
# whole class).
HEADER = ["learner", "program", "passed", "total", "verdict", "edges_passed", "edges_total", "file",
          "class", "share"]

# A share's CSV file, read: its path, the class, the share (K, N), and its
# rows, each the list of its fields.
Share = namedtuple("Share", "path klass k n rows")


class NoShares(Exception):
    """Files that are no complete set of one class's shares: why."""


def _csv(rows):
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\r\n")
    writer.writerow(HEADER)
    writer.writerows(rows)
    return text.getvalue().encode("utf-8", "surrogateescape")


def csv_rows(cells, klass, share):
    """The CSV file's rows for cells (learner, program, Verdict, file), of
    the class klass and its share (K, N). A share without a learner is a
    row of its own that names no learner."""
    record = [klass, f"{share[0]}/{share[1]}"]
    rows = [[exact(learner), program, found.passed, found.total, found.verdict, found.edges_passed,
             found.edges_total, exact(file) if file else ""] + record for learner, program, found, file in cells]
    return rows or [[""] * (len(HEADER) - 2) + record]


def write_csv(path, cells, klass, share=(1, 1)):
    """Writes the CSV file of cells (learner, program, Verdict, file) as
    RFC 4180 has it: CR LF line ends, a field quoted where it needs it."""
    outputs.write(path, _csv(csv_rows(cells, klass, share)))


# What a row of a share holds, field by field, but for the learner's name
# and file, which may be any name: a program's name, a verdict, counts,
# the class's digest and the share.
_PROGRAM = re.compile(r"[A-Za-z][A-Za-z0-9_]{0,63}")
_VERDICTS = {"passed", "failed", "did not finish", "does not compile", "could not be checked", "not taken",
             "misnamed", "missing", "nothing handed in"}
_COUNT = re.compile(r"0|[1-9][0-9]{0,5}")
_CLASS = re.compile(r"[0-9a-f]{16}")
_SHARE = re.compile(r"([1-9][0-9]{0,3})/([1-9][0-9]{0,3})")


def _sound(row):
    """Whether a row of a share holds what ./check writes."""
    learner, program, passed, total, verdict, edges_passed, edges_total, file, klass, share = row
    if not (_CLASS.fullmatch(klass) and _SHARE.fullmatch(share)):
        return False
    if not learner:
        # A share without a learner.
        return not any(row[1:-2])
    counts = (passed, total, edges_passed, edges_total)
    return (_PROGRAM.fullmatch(program) is not None and verdict in _VERDICTS and "\0" not in learner + file
            and all(_COUNT.fullmatch(count) for count in counts)
            and int(passed) <= int(total) and int(edges_passed) <= int(edges_total))


def read_share(path):
    """A share's CSV file, as Share; raises NoShares."""
    try:
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as file:
            found = list(csv.reader(file))
    except OSError as error:
        raise NoShares(f"{shown(path)} cannot be read: {error.strerror}") from None
    except csv.Error as error:
        raise NoShares(f"{shown(path)} is no CSV file of ./check --class: {shown(str(error))}") from None
    if not found or found[0] != HEADER or len(found) < 2 or any(len(row) != len(HEADER) for row in found):
        raise NoShares(f"{shown(path)} is no CSV file of ./check --class")
    wrong = next((number for number, row in enumerate(found[1:], 2) if not _sound(row)), None)
    if wrong is not None:
        raise NoShares(f"{shown(path)}'s row {wrong} is none that ./check --class writes")
    records = {tuple(row[-2:]) for row in found[1:]}
    if len(records) != 1:
        raise NoShares(f"{shown(path)} holds rows of more than one share")
    klass, share = records.pop()
    k, n = (int(part) for part in share.split("/"))
    if k > n:
        raise NoShares(f"{shown(path)} names no share K/N: {shown(share)}")
    return Share(path, klass, k, n, [row for row in found[1:] if row[0]])


def joined(shares):
    """The rows of the whole class from its shares (Share), in the class's
    order whatever the shares' order; raises NoShares for a set that mixes
    classes, holds a share twice, lacks one, or names a learner's program
    twice."""
    if len({share.klass for share in shares}) > 1:
        raise NoShares("they are shares of different classes")
    if len({share.n for share in shares}) > 1:
        raise NoShares("they are shares of different divisions of the class (K/N with more than one N)")
    n = shares[0].n
    ks = sorted(share.k for share in shares)
    doubled = sorted({k for k in ks if ks.count(k) > 1})
    if doubled:
        raise NoShares(f"share {doubled[0]}/{n} is given twice")
    if len(ks) != n:
        lacking = next(k for k in range(1, len(ks) + 2) if k not in ks)
        raise NoShares(f"share {lacking}/{n} is missing")
    rows = [row[:-1] + ["1/1"] for share in sorted(shares, key=lambda s: s.k) for row in share.rows]
    seen = set()
    for row in rows:
        if tuple(row[:2]) in seen:
            raise NoShares(f"{shown(row[0])}'s {shown(row[1])} is in two of the shares")
        seen.add(tuple(row[:2]))
    return rows


def write_rows(path, rows):
    outputs.write(path, _csv(rows))


def _unguarded(field):
    """A name as it is, from a field that exact() wrote."""
    return field[1:] if field[:1] == "'" else field


def learners_of(rows):
    """The class's learners, as classes.entry keeps them, from the rows of
    its CSV file, without their cases: (columns, learners). Raises
    NoShares where a learner's programs are not the first learner's."""
    columns, learners, programs = [], [], []
    for row in rows:
        name = _unguarded(row[0])
        if not learners or classes.name_of(learners[-1]) != name:
            learners.append({"name": name.encode("utf-8", "surrogateescape").hex(),
                             "verdicts": [], "files": {}, "report": [],
                             "programs": []})
            programs.append([])
        programs[-1].append(row[1])
        if len(learners) == 1:
            columns.append(row[1])
        passed, total, verdict, edges_passed, edges_total, file = row[2:7] + [_unguarded(row[7])]
        found = report.Verdict(int(passed), int(total), verdict, file if verdict == "misnamed" else None,
                               int(edges_passed), int(edges_total))
        learners[-1]["verdicts"].append(dict(found._asdict()))
        if file:
            learners[-1]["files"][row[1]] = file.encode("utf-8", "surrogateescape").hex()
    for kept, its in zip(learners, programs):
        if its != columns:
            raise NoShares(f"{shown(classes.name_of(kept))}'s programs are not those of the class's other learners")
    return columns, learners


def _suite_text(suite, tag, text):
    if text:
        ElementTree.SubElement(suite, tag).text = xml(text)


def _cases_without_run(suite, name, cases, verdict):
    """A program of which no case ran: each of its cases fails with the
    table's words (skipped, for a program not handed in)."""
    words = report.cell_words(verdict)
    kind = {"missing": "skipped", "could not be checked": "error"}.get(verdict.verdict, "failure")
    for case in cases:
        testcase = ElementTree.SubElement(suite, "testcase", classname=name, name=xml(case.description))
        ElementTree.SubElement(testcase, kind, message=xml(words))


def _cases_run(suite, name, program):
    for result in program["cases"]:
        testcase = ElementTree.SubElement(suite, "testcase", classname=name, name=xml(result["description"]))
        text = xml(result["report"] + (result.get("whole") or ""))
        if result["outcome"] == "fail" and report.edge_only(result["group"], result["kinds"]):
            # Another order of the same sums passes: the edge is shown, not
            # counted as a failure.
            ElementTree.SubElement(testcase, "skipped",
                                   message="a rounding edge: only the last digits differ").text = text
        elif result["outcome"] == "fail":
            message = "; ".join(result["kinds"]) or "the output differs"
            ElementTree.SubElement(testcase, "failure", message=xml(message)).text = text
        elif result["outcome"] == "could not be checked":
            ElementTree.SubElement(testcase, "error", message="could not be checked").text = text
        elif result["outcome"] == "skip":
            ElementTree.SubElement(testcase, "skipped", message=xml(result["report"].strip()))


def write_junit(path, columns, learners, cases, alone=False):
    """Writes the JUnit file of learners (as classes.entry keeps them): a
    test suite for each learner's program in the table's columns, a test
    case for each of its cases. A program that did not run, or that was
    not handed in, has its cases all the same, each with the table's
    words. alone: the check of one learner, whose suites bear the
    programs' names alone."""
    suites = ElementTree.Element("testsuites", name="check")
    for kept in learners:
        programs = {program["program"]: program for program in kept["programs"]}
        for program, verdict in zip(columns, classes.verdicts_of(kept)):
            name = program if alone else f"{xml(classes.name_of(kept))}/{program}"
            suite = ElementTree.SubElement(suites, "testsuite", name=name)
            ran = program in programs and verdict.verdict not in ("does not compile", "not taken")
            if ran and programs[program]["cases"]:
                _cases_run(suite, name, programs[program])
            else:
                _cases_without_run(suite, name, cases.cases[program], verdict)
            log = programs[program]["log"] if program in programs else verdict.reason
            _suite_text(suite, "system-out", log if verdict.verdict != "misnamed" else None)
            testcases = suite.findall("testcase")
            suite.set("tests", str(len(testcases)))
            for tag, attribute in (("failure", "failures"), ("error", "errors"), ("skipped", "skipped")):
                suite.set(attribute, str(sum(case.find(tag) is not None for case in testcases)))
    data = io.BytesIO()
    ElementTree.ElementTree(suites).write(data, encoding="utf-8", xml_declaration=True)
    outputs.write(path, data.getvalue())
