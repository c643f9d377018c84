#!/usr/bin/python3
"""Holds ./check's reports to the truth on learners' typical mistakes:
checker/fixtures/learners/ holds a learner for each, a version of one
program with that one mistake. Checked as a class (unconfined: the
versions are the collection's own fixtures), each program's report must
have its verdict, name exactly the kinds of difference expected over its
failing cases, give exactly the hints expected (a hint where it is wrong
is as much a fault as one missing), and stay within 60 lines, the
compiler's words included.

Usage: learners.py WORK"""
import json
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
CLASS = os.path.join(ROOT, "checker", "fixtures", "learners")
MOST_LINES = 60

# Each hint, by the words that only it says.
HINTS = {
    "int": "An int where a double belongs",
    "float": "A float where a double belongs",
    "form": "Leave out std::fixed",
    "bound": "The loop runs once",
    "start": "The loop begins one row",
    "to cout": "Write it to std::cout",
    "to cerr": "Write warnings and errors to std::cerr",
    "endless": "Is a loop never ending",
    "sanitize": "./check --sanitize",
}
# The kinds by their headlines.
STREAM = "the right text, on the wrong stream"
WHITE = "only white space differs"
FORM = "numbers in another form than a stream's default"
DIGITS = "only the last digits of a number differ"
WHOLE = "a whole number where the collection prints a real one"
NUMBER = "a number differs"
NONE = "(no kind)"
# Which of its time limits a program that does not end reaches first, of
# CPU time or of time on the clock, depends on how busy the machine is.
TIME = "it did not finish within its time limit"

# learner: (program, verdict, passed/total, the kinds named, the hints)
EXPECTED = {
    "gastable-less-equal": ("gastable", "failed", "30/40", {"a row too many at the end of a table",
                                                            "it printed more than the output limit of 1048576 bytes"},
                            {"bound", "endless"}),
    "gastable-constant": ("gastable", "failed", "29/40", {NUMBER}, set()),
    "gastable-fixed": ("gastable", "failed", "25/40", {FORM}, {"form"}),
    "gastable-one-tab": ("gastable", "failed", "29/40", {WHITE}, set()),
    "gastable-kelvin": ("gastable", "failed", "29/40", {NUMBER}, set()),
    "gastable-cin": ("gastable", "failed", "24/40", {"it refused an input that the collection takes", NONE}, set()),
    "gastable-cout-warning": ("gastable", "failed", "17/40", {STREAM, "a line missing"}, {"to cerr"}),
    "gastable-no-status": ("gastable", "failed", "16/40", {"the exit status differs"}, set()),
    "gastable-no-limit": ("gastable", "did not finish", "36/40",
                          {"it took an input that the collection refuses", TIME}, {"endless"}),
    "gastable-float": ("gastable", "failed", "37/40", {"a row too many at the end of a table",
                                                       "a row too few at the end of a table", DIGITS, NUMBER},
                       {"bound", "float"}),
    "arrays-int": ("arrays", "failed", "4/11", {WHOLE, NUMBER}, {"int"}),
    "arrays-cerr-prompts": ("arrays", "failed", "3/11", {STREAM}, {"to cout"}),
    "arrays-no-echo": ("arrays", "failed", "0/11", {"text missing"}, set()),
    "Temperatur-int": ("Temperatur", "failed", "5/9", {WHOLE, NONE}, {"int"}),
    "Temperatur-ninefifths": ("Temperatur", "failed", "3/9", {NUMBER, WHOLE, NONE}, {"int"}),
    "Temperatur-cerr-prompt": ("Temperatur", "failed", "2/9", {STREAM}, {"to cout"}),
    "Temperatur-fixed": ("Temperatur", "failed", "1/9", {FORM}, {"form"}),
    "switch-no-break": ("switch", "failed", "10/13", {"a line that the collection does not print"}, set()),
    "switch-double": ("switch", "failed", "12/13", {NONE}, set()),
    "variables-outer": ("variables", "failed", "0/2", {NUMBER}, set()),
    "loop-zero": ("loop", "failed", "0/2", {"a row too many at the start of a table"}, {"start"}),
    "loop-broken": ("loop", "does not compile", "0/2", set(), set()),
    "greeting-one-line-end": ("greeting", "failed", "0/2", {WHITE}, set()),
    "strings-int": ("strings", "failed", "0/2", {NONE}, set()),
    "outparam-value": ("outparam", "failed", "0/2", {NUMBER}, set()),
    "quotient-int": ("quotient", "failed", "0/2", {WHOLE}, {"int"}),
    "quotient-fixed": ("quotient", "failed", "0/2", {FORM}, {"form"}),
}
# Lines that a report must hold, and must not.
SAYS = {
    "loop-broken": ["'frist' was not declared in this scope"],
    "gastable-constant": ["that number is about 0.99995 times the collection's"],
    "gastable-kelvin": ["that number is 0.15 more than the collection's"],
    "Temperatur-cerr-prompt": ['What belongs in standard output went to the error output: "Eingabe in Celsius: ".'],
}
NEVER = {
    "loop-broken": ["unused variable"],
}


def program_lines(report, program):
    """The lines of one program's part of a report."""
    lines = report.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith(f"{program} ("))
    end = next(i for i in range(start + 1, len(lines)) if not lines[i].startswith("  "))
    return lines[start:end]


def main():
    work = sys.argv[1]
    shutil.rmtree(work, ignore_errors=True)
    reports = os.path.join(work, "reports")
    subprocess.run([os.path.join(ROOT, "check"), "--unconfined", "--class", CLASS, "--reports", reports],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, CHECK_BUILD=os.path.join(work, "build")), check=False)
    with open(os.path.join(reports, "results.json"), encoding="utf-8") as file:
        results = json.load(file)
    failures = []
    learners = {bytes.fromhex(each["name"]).decode(): each for each in results["learners"]}
    if set(learners) != set(EXPECTED):
        failures.append(f"the learners are {sorted(learners)}, not {sorted(EXPECTED)}")
    for name, (program, verdict, counts, kinds, hints) in EXPECTED.items():
        kept = learners.get(name)
        if kept is None:
            continue
        found = dict(zip(results["columns"], kept["verdicts"]))[program]
        got = (found["verdict"], f"{found['passed']}/{found['total']}")
        if got != (verdict, counts):
            failures.append(f"{name}: {got}, not {(verdict, counts)}")
        cases = [case for each in kept["programs"] if each["program"] == program for case in each["cases"]]
        named = {TIME if kind.startswith(TIME) else kind
                 for case in cases if case["outcome"] == "fail" for kind in case["kinds"] or [NONE]}
        if named != kinds:
            failures.append(f"{name}: the kinds named are {sorted(named)}, not {sorted(kinds)}")
        with open(os.path.join(reports, f"{name}.txt"), encoding="utf-8") as file:
            lines = program_lines(file.read(), program)
        text = "\n".join(lines)
        given = {hint for hint, words in HINTS.items() if words in text}
        if given != hints:
            failures.append(f"{name}: the hints given are {sorted(given)}, not {sorted(hints)}")
        if len(lines) > MOST_LINES:
            failures.append(f"{name}: its report is {len(lines)} lines long, more than {MOST_LINES}")
        failures += [f"{name}: the report does not say {words!r}" for words in SAYS.get(name, []) if words not in text]
        failures += [f"{name}: the report says {words!r}" for words in NEVER.get(name, []) if words in text]
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
