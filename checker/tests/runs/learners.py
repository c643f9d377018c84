#!/usr/bin/python3
"""Holds ./check's reports to the truth on learners' typical mistakes:
checker/fixtures/learners/ holds a learner for each, a version of one
program with that one mistake. Checked as a class (unconfined: the
versions are the collection's own fixtures), each program's report must
have its verdict, name exactly the kinds of difference expected over its
failing cases, give exactly the hints expected (a hint where it is wrong
is as much a fault as one missing), and stay within 60 lines, the
compiler's words included.

Where /dev/full does not exist, the cases that write to it (those with
stdout-full in the collection's cases folder) do not run, and count for
nothing: each verdict's counts are of the cases that run here.

Usage: learners.py WORK"""
import json
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
sys.dont_write_bytecode = True
from learnercheck import collection  # noqa: E402

CLASS = os.path.join(ROOT, "checker", "fixtures", "learners")
MOST_LINES = 40
# The widest line of a report, but one that quotes an output or the
# compiler.
WIDEST = 100

# Each hint, by the words that only it says; and each mistake of the error
# model that the report names with its witness, as "mistake:<name>".
HINTS = {
    "endless": "Is a loop never ending",
    "sanitize": "./check --sanitize",
}
# The kinds by their codes (differences.TITLES), never by their words.
STREAM, WHITE, FORM, DIGITS, WHOLE, NUMBER = "stream", "whitespace", "notation", "digits", "whole", "numbers"
NONE = "(no kind)"

# learner: (program, verdict, how many cases it passes of those that run
# everywhere, the kinds those name, the hints and the mistakes named). How many cases run is the
# cases folder's to say.
EXPECTED = {
    "gastable-less-equal": ("gastable", "failed", 28, {"row-more-end", "output"},
                            {"mistake:less-equal"}),
    "gastable-constant": ("gastable", "failed", 27, {NUMBER, DIGITS}, {"mistake:constant"}),
    "gastable-fixed": ("gastable", "failed", 23, {FORM}, {"mistake:fixed"}),
    "gastable-one-tab": ("gastable", "failed", 27, {WHITE}, {"mistake:one-tab"}),
    "gastable-kelvin": ("gastable", "failed", 27, {NUMBER}, {"mistake:celsius-273"}),
    "gastable-cin": ("gastable", "failed", 23, {"refused", NONE}, {"mistake:cin"}),
    "gastable-cout-warning": ("gastable", "failed", 16, {STREAM}, {"mistake:warning-cout"}),
    "gastable-no-status": ("gastable", "failed", 15, {"status"}, {"mistake:no-status"}),
    "gastable-no-limit": ("gastable", "did not finish", 34,
                          {"took", "time"}, {"endless"}),
    "gastable-float": ("gastable", "failed", 35, {"row-more-end", "row-fewer-end", DIGITS, NUMBER}, set()),
    "arrays-int": ("arrays", "failed", 4, {WHOLE, NUMBER}, {"mistake:int-array"}),
    "arrays-cerr-prompts": ("arrays", "failed", 3, {STREAM}, {"mistake:prompts-cerr"}),
    "arrays-no-echo": ("arrays", "failed", 0, {"text-fewer"}, {"mistake:no-echo"}),
    "Temperatur-int": ("Temperatur", "failed", 5, {WHOLE, NONE}, {"mistake:int-convert"}),
    "Temperatur-ninefifths": ("Temperatur", "failed", 3, {NUMBER, WHOLE, NONE}, {"mistake:ninefifths"}),
    "Temperatur-cerr-prompt": ("Temperatur", "failed", 2, {STREAM}, {"mistake:prompt-cerr"}),
    "Temperatur-fixed": ("Temperatur", "failed", 1, {FORM}, {"mistake:fixed"}),
    "switch-no-break": ("switch", "failed", 10, {"lines-more"}, {"mistake:no-break"}),
    "switch-double": ("switch", "failed", 12, {NONE}, set()),
    "variables-outer": ("variables", "failed", 0, {NUMBER}, {"mistake:outer-changed"}),
    "loop-zero": ("loop", "failed", 0, {"row-more-start"}, {"mistake:starts-zero"}),
    "loop-broken": ("loop", "does not compile", 0, set(), set()),
    "greeting-one-line-end": ("greeting", "failed", 0, {WHITE}, {"mistake:one-line-end"}),
    "strings-int": ("strings", "failed", 0, {NONE}, {"mistake:int-char"}),
    "outparam-value": ("outparam", "failed", 0, {NUMBER}, {"mistake:by-value"}),
    "quotient-int": ("quotient", "failed", 0, {WHOLE}, {"mistake:int-division"}),
    "quotient-fixed": ("quotient", "failed", 0, {FORM}, {"mistake:fixed", "mistake:printf-f"}),
}
# Of the cases that write to /dev/full, those that a learner fails, each
# with the kinds it names; a learner passes every other. Where /dev/full
# exists they run, and count, and these are their outcomes.
FULL_FAILS = {
    "gastable-cin": {"lost-table": {NONE}},
    "gastable-cout-warning": {"lost-warning-path": {"lines-fewer"}},
    "gastable-no-status": {"lost-warning-path": {"status"}},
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


def named(cases):
    """The kinds that the failing cases name, by their codes."""
    return {code for case in cases if case["outcome"] == "fail" for code, _ in case["kinds"] or [(NONE, "")]}


def wanted(program, learner, full, cases):
    """What a learner's program must get here: its verdict's counts, the
    kinds named, and each case that writes to /dev/full by its
    description, with its outcome and the kinds it names."""
    _, verdict, passed, kinds, _ = EXPECTED[learner]
    counted = [case for case in cases.cases[program] if case.group != "rounding"]
    writes_full = [case for case in counted if os.path.exists(os.path.join(case.expected, "stdout-full"))]
    fails = FULL_FAILS.get(learner, {})
    if not full:
        outcomes = {case.description: ("skip", set()) for case in writes_full}
        return verdict, f"{passed}/{len(counted) - len(writes_full)}", kinds, outcomes
    outcomes = {case.description: ("fail", fails[case.name]) if case.name in fails else ("pass", set())
                for case in writes_full}
    passed += len(writes_full) - len(fails)
    kinds = kinds.union(*fails.values())
    return verdict, f"{passed}/{len(counted)}", kinds, outcomes


def main():
    work = sys.argv[1]
    full = os.path.exists("/dev/full")
    shutil.rmtree(work, ignore_errors=True)
    reports = os.path.join(work, "reports")
    build = os.path.join(work, "build")
    subprocess.run([os.path.join(ROOT, "check"), "--unconfined", "--class", CLASS, "--reports", reports],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, CHECK_BUILD=build), check=False)
    # The cases as ./check configured them for that run.
    cases = collection.configured(ROOT, build)
    with open(os.path.join(reports, "results.json"), encoding="utf-8") as file:
        results = json.load(file)
    failures = []
    learners = {bytes.fromhex(each["name"]).decode(): each for each in results["learners"]}
    if set(learners) != set(EXPECTED):
        failures.append(f"the learners are {sorted(learners)}, not {sorted(EXPECTED)}")
    for name, (program, _, _, _, hints) in EXPECTED.items():
        kept = learners.get(name)
        if kept is None:
            continue
        verdict, counts, kinds, outcomes = wanted(program, name, full, cases)
        found = next(each for each in kept["programs"] if each["program"] == program)
        got = (found["verdict"], f"{found['passed']}/{found['total']}")
        if got != (verdict, counts):
            failures.append(f"{name}: {got}, not {(verdict, counts)}")
        ran = found["cases"]
        got_kinds = named(ran)
        if got_kinds != kinds:
            failures.append(f"{name}: the kinds named are {sorted(got_kinds)}, not {sorted(kinds)}")
        got_outcomes = {case["description"]: (case["outcome"], named([case]))
                        for case in ran if case["description"] in outcomes}
        if got_outcomes != outcomes:
            failures.append(f"{name}: the cases that write to /dev/full got {got_outcomes}, not {outcomes}")
        with open(os.path.join(reports, f"{name}.txt"), encoding="utf-8") as file:
            lines = program_lines(file.read(), program)
        text = "\n".join(lines)
        given = {hint for hint, words in HINTS.items() if words in text}
        given |= {f"mistake:{witness[0]}" for witness in found["witnesses"]}
        if given != hints:
            failures.append(f"{name}: the hints given are {sorted(given)}, not {sorted(hints)}")
        if len(lines) > MOST_LINES:
            failures.append(f"{name}: its report is {len(lines)} lines long, more than {MOST_LINES}")
        # The first line names the source by the path it was given.
        wide = [line for line in lines[1:] if len(line) > WIDEST and '"' not in line and not line.startswith("  |")
                and not line.startswith(" " * 14)]
        if wide:
            failures.append(f"{name}: a line wider than {WIDEST} columns that quotes nothing: {wide[0]!r}")
        failures += [f"{name}: the report does not say {words!r}" for words in SAYS.get(name, []) if words not in text]
        failures += [f"{name}: the report says {words!r}" for words in NEVER.get(name, []) if words in text]
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
