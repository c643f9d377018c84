#!/usr/bin/python3
"""Holds ./check's claims about a learner's code to their witnesses.

One class is checked: each mistake of the error model, as the configure
made it (check-cases/mistakes/), handed in as a learner's source, and each
version of checker/fixtures/corpus/ (MANIFEST.tsv names its program, its
mistake, or "correct", or "other:..."). From the class's results.json:

- no claim without a witness: each mistake that a program's report names
  was run by the same check as a learner of its own, and its digests equal
  the program's on every case, each case that ran (compared here, apart
  from witness.py); a variable read before it is given a value is named
  of the versions made to read one, and of no other;
- each report names in words exactly the mistakes that its results hold;
- the model by itself: each mistake fails at least one case that counts,
  and is named for itself, and besides only for a mistake that prints the
  same on every case, in a report of at most 40 lines, none wider than
  100 columns but one that quotes an output or the compiler;
- the corpus: a correct version passes, any other fails, and of the
  versions whose one mistake is in the model, at least MOST_MISSED are
  left without their mistake named.

Prints a table of the corpus: version, label, verdict, cases passed, the
lines of its report, the mistakes named. Usage: witnesses.py WORK"""
import csv
import json
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
sys.dont_write_bytecode = True
from learnercheck import collection  # noqa: E402
from learnercheck.names import width  # noqa: E402

CORPUS = os.path.join(ROOT, "checker", "fixtures", "corpus")
# The share of the corpus's versions with one mistake of the model that
# may go without it named: at most 30 %.
MOST_MISSED = 0.3
# The most lines of a program's report on one mistake of the model, and
# the widest line but one that quotes an output or the compiler.
MOST_LINES = 40
WIDEST = 100
SAYS = "Your program prints, on all"
SAYS_UNINITIALISED = "Your program reads a variable before it gives it a value"


def _class(work, cases):
    """The class's folder: the model's mistakes and the corpus, a learner
    each. Returns {learner: (program, label)}."""
    folder = os.path.join(work, "class")
    learners = {}
    for program, mistakes in cases.mistakes.items():
        for mistake in mistakes:
            learner = f"model.{program}.{mistake.name}"
            os.makedirs(os.path.join(folder, learner))
            shutil.copyfile(mistake.source, os.path.join(folder, learner, program + ".cpp"))
            learners[learner] = (program, f"model:{mistake.name}")
    with open(os.path.join(CORPUS, "MANIFEST.tsv"), encoding="utf-8", newline="") as file:
        for row in csv.DictReader(file, delimiter="\t"):
            learner = f"corpus.{row['version']}"
            shutil.copytree(os.path.join(CORPUS, row["version"]), os.path.join(folder, learner))
            learners[learner] = (row["program"], row["mistake"])
    return folder, learners


def _digests(program):
    return {case["name"]: case["digest"] for case in program["cases"] if case["digest"] is not None}


def _lines(report, program):
    """How many lines a program's part of a report holds."""
    lines = report.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith(f"{program} ("))
    return next(i for i in range(start + 1, len(lines)) if not lines[i].startswith("  ")) - start


def main():
    work = sys.argv[1]
    shutil.rmtree(work, ignore_errors=True)
    build = os.path.join(work, "build")
    cases = collection.read(os.environ["CHECK_CASES"]) if os.environ.get("CHECK_CASES") else \
        collection.configured(ROOT, build)
    folder, learners = _class(work, cases)
    reports = os.path.join(work, "reports")
    subprocess.run([os.path.join(ROOT, "check"), "--unconfined", "--class", folder, "--reports", reports],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, CHECK_BUILD=build), check=False)
    with open(os.path.join(reports, "results.json"), encoding="utf-8") as file:
        results = json.load(file)
    found = {}
    for kept in results["learners"]:
        name = bytes.fromhex(kept["name"]).decode()
        program = next(each for each in kept["programs"] if each["source"] is not None)
        found[name] = program
    failures = [f"{name}: not checked" for name in learners if name not in found]
    model = {(program, label[len("model:"):]): _digests(found[name])
             for name, (program, label) in learners.items() if label.startswith("model:") and name in found}
    table, in_model, named_right = [], 0, 0
    for name, (program_name, label) in sorted(learners.items()):
        program = found.get(name)
        if program is None:
            continue
        named = [witness[0] for witness in program["witnesses"]]
        digests = _digests(program)
        # No claim without its witness, on every case. A variable read
        # before it is given a value is witnessed by two builds more, which
        # only a version that reads one gets.
        if ("uninitialised" in named) != ("uninitialised" in label):
            failures.append(f"{name}: {'claims' if 'uninitialised' in named else 'lacks'} a variable read"
                            " before it is given a value")
        for mistake in [each for each in named if each != "uninitialised"]:
            if model.get((program_name, mistake)) != digests:
                failures.append(f"{name}: names {mistake}, whose outputs are not its own on every case")
        with open(os.path.join(reports, f"{name}.txt"), encoding="utf-8") as file:
            report = file.read()
        if (SAYS in report or SAYS_UNINITIALISED in report) != bool(named) or any(witness[1] not in " ".join(report.split())
                                                  for witness in program["witnesses"]):
            failures.append(f"{name}: its report does not name in words what its results name")
        counted = program["verdict"] in ("failed", "did not finish", "does not compile")
        if label.startswith("model:"):
            mistake = label[len("model:"):]
            part = report.split("\n")
            part = part[:_lines(report, program_name)]
            # The first line names the source by the path it was given.
            wide = [line for line in part[1:] if width(line) > WIDEST and '"' not in line
                    and not line.startswith(("  |", " " * 14))]
            if len(part) > MOST_LINES or wide:
                failures.append(f"{name}: a report of {len(part)} lines, {len(wide)} of them wider than {WIDEST}"
                                " columns that quote nothing")
            twins = {other for (other_program, other), its in model.items()
                     if other_program == program_name and its == digests}
            if not counted:
                failures.append(f"{name}: fails no case that counts ({program['verdict']})")
            if mistake not in named or set(named) != twins:
                failures.append(f"{name}: names {named}, not {sorted(twins)}")
            continue
        if label == "correct" and program["verdict"] != "passed":
            failures.append(f"{name}: a correct version, {program['verdict']}")
        if label != "correct" and not counted:
            failures.append(f"{name}: a version with a mistake, {program['verdict']}")
        if label != "correct" and not label.startswith("other:"):
            in_model += 1
            named_right += label in named
        table.append(f"{name[len('corpus.'):]:34} {label:26} {program['verdict']:14}"
                     f" {program['passed']}/{program['total']:<5} {_lines(report, program_name):3}"
                     f" {', '.join(named) or '-'}")
    print("\n".join(table))
    print(f"{named_right} of {in_model} versions with one mistake of the model have it named")
    if in_model and named_right < (1 - MOST_MISSED) * in_model:
        failures.append(f"only {named_right} of {in_model} versions with a mistake of the model have it named")
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
