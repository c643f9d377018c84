"""The records of a class's check for other programs: a CSV file for a
spreadsheet, and a JUnit file for a CI system."""

import csv
import io
import sys
import xml.etree.ElementTree as ElementTree

from . import outputs
from .names import cell, printable, shown
from .report import edge_only


HEADER = ["learner", "program", "passed", "total", "verdict", "edges_passed", "edges_total"]


def write_csv(path, rows):
    """rows: (learner, program, Verdict). Written as RFC 4180 has it: CR LF
    line ends, a field quoted where it needs it."""
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\r\n")
    writer.writerow(HEADER)
    for learner, program, found in rows:
        writer.writerow([cell(learner), program, found.passed, found.total, found.verdict,
                         found.edges_passed, found.edges_total])
    outputs.write(path, text.getvalue().encode("utf-8", "surrogateescape"))


def write_junit(path, learners_checked):
    """learners_checked: (learner name or None, [Checked]). A test suite
    for each learner's program, a test case for each of its cases."""
    suites = ElementTree.Element("testsuites", name="check")
    for learner, checked in learners_checked:
        for each in checked:
            name = each.program if learner is None else f"{shown(learner)}/{each.program}"
            suite = ElementTree.SubElement(suites, "testsuite", name=name)
            failures = errors = skipped = 0
            if each.built.outcome != "built":
                case = ElementTree.SubElement(suite, "testcase", classname=name, name="compile")
                kind = "error" if each.built.outcome == "could not be checked" else "failure"
                ElementTree.SubElement(case, kind, message=each.built.outcome).text = printable(each.built.log)
                failures += kind == "failure"
                errors += kind == "error"
            for result in each.results:
                case = ElementTree.SubElement(suite, "testcase", classname=name,
                                              name=printable(result.case.description))
                if result.outcome == "fail" and edge_only(result.case.group, result.kinds):
                    # Another order of the same sums passes: the edge is
                    # shown, not counted as a failure.
                    ElementTree.SubElement(case, "skipped", message="a rounding edge: only the last digits"
                                           " differ").text = printable(result.report)
                    skipped += 1
                elif result.outcome == "fail":
                    message = "; ".join(result.kinds) or "the output differs"
                    ElementTree.SubElement(case, "failure", message=printable(message)).text = \
                        printable(result.report)
                    failures += 1
                elif result.outcome == "could not be checked":
                    ElementTree.SubElement(case, "error", message="could not be checked").text = \
                        printable(result.report)
                    errors += 1
                elif result.outcome == "skip":
                    ElementTree.SubElement(case, "skipped", message=printable(result.report.strip()))
                    skipped += 1
            suite.set("tests", str(len(suite)))
            suite.set("failures", str(failures))
            suite.set("errors", str(errors))
            suite.set("skipped", str(skipped))
    data = io.BytesIO()
    ElementTree.ElementTree(suites).write(data, encoding="utf-8", xml_declaration=True)
    outputs.write(path, data.getvalue())



def merge_csv(path, parts):
    """Writes into path the CSV files of a class's shares (./check --shard),
    given in their order: the class's CSV file. Status 0, or 2 for files
    that are no such shares."""
    rows = []
    for part in parts:
        try:
            with open(part, encoding="utf-8", newline="") as file:
                found = list(csv.reader(file))
        except OSError as error:
            print(f"check: {part} cannot be read: {error.strerror}", file=sys.stderr)
            return 2
        if not found or found[0] != HEADER:
            print(f"check: {part} is no CSV file of ./check --class", file=sys.stderr)
            return 2
        rows += found[1:]
    seen = set()
    for row in rows:
        if tuple(row[:2]) in seen:
            print(f"check: {row[0]}'s {row[1]} is in two of the files: they are no shares of one class",
                  file=sys.stderr)
            return 2
        seen.add(tuple(row[:2]))
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\r\n")
    writer.writerow(HEADER)
    writer.writerows(rows)
    outputs.write(path, text.getvalue().encode("utf-8", "surrogateescape"))
    return 0
