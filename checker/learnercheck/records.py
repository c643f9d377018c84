"""The records of a class's check for other programs: a CSV file for a
spreadsheet, and a JUnit file for a CI system. The CSV file holds a
learner's name as it is, quoted as RFC 4180 has it, behind an apostrophe
where it begins as a formula would (names.exact), so that --merge-csv
reads back each name exactly; the JUnit file, whose names a CI system
shows, shows them as the table does (names.shown), every character that
would not show as itself escaped, the controls of bidirectional text
among them, and what a compiler wrote as the report does."""

import csv
import io
import re
import xml.etree.ElementTree as ElementTree
from collections import namedtuple

from . import classes, outputs, report
from .names import exact, printable, shown, spelled, xml
from .results import LearnerResult, Outcome, ProgramResult, Verdict

# The last two columns record the share of the class that a file holds:
# "class" tells the class from another, "share" is K/N ("1/1" for the
# whole class).
HEADER = ["learner", "program", "passed", "total", "verdict", "edges_passed", "edges_total", "file",
          "class", "share"]

# A share's CSV file, read: its path, the class, the share (K, N), and its
# rows, each the list of its fields.
Share = namedtuple("Share", "path digest k n rows")


class NoShares(Exception):
    """Files that are no complete set of one class's shares: why."""


def _csv(rows):
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\r\n")
    writer.writerow(HEADER)
    writer.writerows(rows)
    return text.getvalue().encode("utf-8", "surrogateescape")


def csv_rows(cells, digest, share):
    """The CSV file's rows for cells (learner, ProgramResult, file), of the
    class whose digest is given and its share (K, N). A share without a
    learner is a row of its own that names no learner."""
    record = [digest, f"{share[0]}/{share[1]}"]
    rows = [[exact(learner), found.program, found.passed, found.total, found.verdict.value, found.edges_passed,
             found.edges_total, exact(file) if file else ""] + record for learner, found, file in cells]
    return rows or [[""] * (len(HEADER) - 2) + record]


def write_csv(path, cells, digest, share=(1, 1)):
    """Writes the CSV file of cells (learner, ProgramResult, file) as
    RFC 4180 has it: CR LF line ends, a field quoted where it needs it."""
    outputs.write(path, _csv(csv_rows(cells, digest, share)))


# What a row of a share holds, field by field, but for the learner's name
# and file, which may be any name: a verdict, counts, the class's digest
# and the share.
_VERDICTS = {verdict.value for verdict in Verdict}
_COUNT = re.compile(r"0|[1-9][0-9]{0,5}")
_CLASS = re.compile(r"[0-9a-f]{16}")
_SHARE = re.compile(r"([1-9][0-9]{0,3})/([1-9][0-9]{0,3})")
# The verdicts of a program of which no case ran: none passed, and its
# counts are those of all its cases.
_WITHOUT_RUN = {Verdict.DOES_NOT_COMPILE, Verdict.NOT_TAKEN, Verdict.MISNAMED, Verdict.MISSING, Verdict.NOTHING}


def bounds(cases):
    """What a share's row may count of each program, as a check counts its
    cases (collection.Collection.cases): {program: (the cases that count,
    the rounding edges)}."""
    return {program: report.counts(program_cases) for program, program_cases in cases.items()}


def _unsound(row, most):
    """Why a row of a share is none that ./check writes, or None; most,
    from bounds(), what it may count of each program."""
    learner, program, passed, total, verdict, edges_passed, edges_total, file, digest, share = row
    if not (_CLASS.fullmatch(digest) and _SHARE.fullmatch(share)):
        return "it names no class and share as ./check does"
    if not learner:
        # A share without a learner.
        return "a row without a learner holds nothing else" if any(row[1:-2]) else None
    if "\0" in learner + file or exact(_unguarded(learner)) != learner or exact(_unguarded(file)) != file:
        return "a name in it is not as ./check writes it (one that begins as a formula would, behind an apostrophe)"
    if program not in most:
        return f"it names no program of the collection: {shown(program)}"
    if verdict not in _VERDICTS:
        return f"its verdict is none of ./check's: {shown(verdict)}"
    if not all(_COUNT.fullmatch(count) for count in (passed, total, edges_passed, edges_total)):
        return "its counts are no numbers of cases"
    passed, total, edges_passed, edges_total = (int(count) for count in (passed, total, edges_passed, edges_total))
    verdict = Verdict(verdict)
    cases, edges = most[program]
    if not (passed <= total <= cases and edges_passed <= edges_total <= edges):
        return (f"it counts {passed} of {total} cases and {edges_passed} of {edges_total} rounding edges passed,"
                f" and {program} has {cases} cases that count and {edges} rounding edge{'s' * (edges != 1)}")
    if verdict is Verdict.PASSED and passed != total:
        return f"it says passed, and counts {passed} of {total} cases passed"
    if verdict in (Verdict.FAILED, Verdict.DID_NOT_FINISH) and passed == total:
        return f"it says {verdict.value}, and counts all {total} cases passed"
    if verdict in _WITHOUT_RUN and (passed, total, edges_passed, edges_total) != (0, cases, 0, edges):
        return (f"it says {verdict.value}, so that no case ran, and counts {passed} of {total} cases and"
                f" {edges_passed} of {edges_total} rounding edges passed")
    if verdict is Verdict.MISNAMED and not file:
        return "it says misnamed, and names no file"
    return None


def read_share(path, most):
    """A share's CSV file, as Share; raises NoShares. most, from bounds(),
    is what a row may count of each program of the collection."""
    try:
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as file:
            found = list(csv.reader(file))
    except OSError as error:
        raise NoShares(f"{shown(path)} cannot be read: {error.strerror}") from None
    except csv.Error as error:
        raise NoShares(f"{shown(path)} is no CSV file of ./check --class: {shown(str(error))}") from None
    if not found or found[0] != HEADER or len(found) < 2 or any(len(row) != len(HEADER) for row in found):
        raise NoShares(f"{shown(path)} is no CSV file of ./check --class")
    for number, row in enumerate(found[1:], 2):
        why = _unsound(row, most)
        if why is not None:
            raise NoShares(f"{shown(path)}'s row {number} is none that ./check --class writes: {why}")
    records = {tuple(row[-2:]) for row in found[1:]}
    if len(records) != 1:
        raise NoShares(f"{shown(path)} holds rows of more than one share")
    digest, share = records.pop()
    k, n = (int(part) for part in share.split("/"))
    if k > n:
        raise NoShares(f"{shown(path)} names no share K/N: {shown(share)}")
    return Share(path, digest, k, n, [row for row in found[1:] if row[0]])


def joined(shares):
    """The rows of the whole class from its shares (Share), in the class's
    order whatever the shares' order; raises NoShares for a set that mixes
    classes, holds a share twice, lacks one, or names a learner's program
    twice."""
    if len({share.digest for share in shares}) > 1:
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


def _unguarded(field):
    """A name as it is, from a field that exact() wrote."""
    return field[1:] if field[:1] == "'" else field


def learners_of(rows):
    """The class's learners (results.LearnerResult, without their cases)
    from the rows of its CSV file: (columns, learners). Raises NoShares
    where a learner's programs are not the first learner's."""
    columns, learners = [], []
    for row in rows:
        name = _unguarded(row[0])
        if not learners or learners[-1].name != name:
            learners.append(LearnerResult(name, []))
        if len(learners) == 1:
            columns.append(row[1])
        passed, total, verdict, edges_passed, edges_total, file = row[2:7] + [_unguarded(row[7])]
        verdict = Verdict(verdict)
        learners[-1].programs.append(ProgramResult(row[1], verdict, int(passed), int(total), int(edges_passed),
                                                   int(edges_total), file if verdict is Verdict.MISNAMED else None))
        if file:
            learners[-1].files[row[1]] = file
    for kept in learners:
        if [each.program for each in kept.programs] != columns:
            raise NoShares(f"{shown(kept.name)}'s programs are not those of the class's other learners")
        nothing = [each.verdict is Verdict.NOTHING for each in kept.programs]
        if any(nothing) and not all(nothing):
            raise NoShares(f"{shown(kept.name)} handed in nothing for some programs, and something for others")
    return columns, learners


def _suite_text(suite, tag, text):
    if text:
        ElementTree.SubElement(suite, tag).text = xml(printable(text))


def _cases_without_run(suite, name, cases, result):
    """A program of which no case ran: each of its cases fails with the
    table's words (skipped, for a program not handed in)."""
    words = report.cell_words(result)
    kind = {Verdict.MISSING: "skipped", Verdict.NOT_CHECKED: "error"}.get(result.verdict, "failure")
    for case in cases:
        testcase = ElementTree.SubElement(suite, "testcase", classname=name, name=xml(case.description))
        ElementTree.SubElement(testcase, kind, message=xml(words))


def _cases_run(suite, name, result):
    for case in result.cases:
        testcase = ElementTree.SubElement(suite, "testcase", classname=name, name=xml(case.description))
        text = xml(case.report + (case.whole or ""))
        if case.outcome is Outcome.FAIL and case.group == "rounding":
            # A rounding edge does not count, as in the table: it is shown,
            # not counted as a failure.
            message = ("a rounding edge, which does not count: only the last digits differ" if case.edge_only()
                       else "a rounding edge, which does not count: more than the last digits differ")
            ElementTree.SubElement(testcase, "skipped", message=message).text = text
        elif case.outcome is Outcome.FAIL:
            message = "; ".join(kind.title for kind in case.kinds) or "the output differs"
            ElementTree.SubElement(testcase, "failure", message=xml(message)).text = text
        elif case.outcome is Outcome.NOT_CHECKED:
            ElementTree.SubElement(testcase, "error", message="could not be checked").text = text
        elif case.outcome is Outcome.SKIP:
            ElementTree.SubElement(testcase, "skipped", message=xml(case.report.strip()))


def write_junit(path, learners, cases, alone=False, alike=None):
    """Writes the JUnit file of learners (results.LearnerResult): a test
    suite for each learner's program in the table's columns, a test case
    for each of its cases. A program that did not run, or that was not
    handed in, has its cases all the same, each with the table's words.
    alone: the check of one learner, whose suites bear the programs'
    names alone. A learner whose name looks like another's has a property
    "looks like" in each suite that says so: alike, from
    classes.lookalikes(), names them in the whole class (by default, in
    learners)."""
    if alike is None:
        alike = {} if alone else classes.lookalikes([kept.name for kept in learners])
    suites = ElementTree.Element("testsuites", name="check")
    for kept in learners:
        for result in kept.programs:
            program = result.program
            name = program if alone else f"{shown(kept.name)}/{program}"
            suite = ElementTree.SubElement(suites, "testsuite", name=name)
            if kept.name in alike:
                properties = ElementTree.SubElement(suite, "properties")
                for other in alike[kept.name]:
                    ElementTree.SubElement(properties, "property", name="looks like",
                                           value=f"{spelled(kept.name)} looks like the name of learner"
                                                 f" {spelled(other)}")
            if result.built and result.cases:
                _cases_run(suite, name, result)
            else:
                _cases_without_run(suite, name, cases.cases[program], result)
            log = result.log if result.source is not None else result.reason
            _suite_text(suite, "system-out", log if result.verdict is not Verdict.MISNAMED else None)
            testcases = suite.findall("testcase")
            suite.set("tests", str(len(testcases)))
            for tag, attribute in (("failure", "failures"), ("error", "errors"), ("skipped", "skipped")):
                suite.set(attribute, str(sum(case.find(tag) is not None for case in testcases)))
    data = io.BytesIO()
    ElementTree.ElementTree(suites).write(data, encoding="utf-8", xml_declaration=True)
    outputs.write(path, data.getvalue())
