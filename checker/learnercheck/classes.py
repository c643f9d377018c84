"""A class's check: which learners a run checks (all, a shard, or those
named again), and the class's results, kept beside the reports so that a
later run that checks some learners again brings the whole up to date."""

import json
import os

from . import outputs, report
from .names import cell, shown
from .sources import UsageError

# The results of a class, kept in the reports' folder.
RESULTS = "results.json"


def select(learners, shard, names):
    """The learners to check: all; the K-th of N equal, consecutive shares
    (shard "K/N"); or those named."""
    if shard:
        try:
            k, n = (int(part) for part in shard.split("/"))
        except ValueError:
            raise UsageError(f"--shard takes K/N, such as 2/3, not {shown(shard)}") from None
        if not 1 <= k <= n:
            raise UsageError(f"--shard {shown(shard)}: K runs from 1 to N")
        return learners[len(learners) * (k - 1) // n:len(learners) * k // n]
    if names:
        known = {learner.name: learner for learner in learners}
        unknown = [name for name in names if name not in known]
        if unknown:
            raise UsageError(f"no learner of the class is named {shown(unknown[0])}")
        return [learner for learner in learners if learner.name in names]
    return learners


def columns(learners, programs):
    """The programs that any learner of the class handed in, even under a
    wrong name, in the collection's order."""
    handed_in = set()
    for learner in learners:
        handed_in |= {program for program, _, _ in learner.sources}
        handed_in |= {program for program, _, _ in learner.refused}
        handed_in |= {guess for _, guess in learner.ignored if guess}
    return [program for program in programs if program in handed_in]


def cells(cases, columns_, learner, checked):
    """A learner's verdict on each program of the table's columns."""
    by_program = {c.program: c.verdict for c in checked}
    refused = {program for program, _, _ in learner.refused}
    meant = {guess: path for path, guess in learner.ignored if guess}
    nothing = not (learner.sources or learner.refused or learner.ignored)
    found = []
    for program in columns_:
        program_cases = cases.cases[program]
        if program in by_program:
            found.append(by_program[program])
        elif program in refused or None in refused:
            found.append(report.without_run(program_cases, "not taken"))
        elif program in meant:
            found.append(report.without_run(program_cases, "misnamed",
                                            shown(os.path.basename(meant[program])) + "?"))
        elif nothing:
            found.append(report.without_run(program_cases, "nothing handed in"))
        else:
            found.append(report.without_run(program_cases, "missing"))
    return found


def entry(learner, checked, found, report_lines):
    """What the class keeps of one learner."""
    name = learner.name or ""
    return {
        "name": os.fsencode(name).hex(),
        "cell": cell(name) if learner.name is not None else "you",
        "verdicts": [dict(v._asdict()) for v in found],
        "report": report_lines,
        "programs": [{
            "program": c.program,
            "cases": [{"description": r.case.description, "group": r.case.group,
                       "outcome": r.outcome, "kinds": r.kinds, "report": r.report}
                      for r in c.results],
            "log": c.built.log,
        } for c in checked],
    }


def name_of(kept):
    """A kept learner's name, as the file system gave it."""
    return os.fsdecode(bytes.fromhex(kept["name"]))


def verdicts_of(kept):
    return [report.Verdict(**v) for v in kept["verdicts"]]


def load(reports):
    """The class's results that an earlier run kept in reports."""
    try:
        with open(os.path.join(reports, RESULTS), encoding="utf-8") as file:
            return json.load(file)
    except (OSError, ValueError) as error:
        raise UsageError(f"--learner checks learners again, into the results of an earlier"
                         f" ./check --class with the same --reports: {shown(reports)}/{RESULTS} cannot be"
                         f" read ({shown(str(error))})") from None


def save(reports, kept):
    outputs.write(os.path.join(reports, RESULTS), json.dumps(kept, ensure_ascii=True, indent=1).encode("ascii"))


def merged(earlier, now, order):
    """The learners of an earlier run with those checked now in their
    place, in the class's order (names, as the file system gives them)."""
    by_name = {kept["name"]: kept for kept in earlier["learners"]}
    by_name.update({kept["name"]: kept for kept in now})
    wanted = [os.fsencode(name).hex() for name in order]
    return [by_name[name] for name in wanted if name in by_name]


def table(columns_, learners):
    """The class's table: a row a learner, a cell a program, and a total."""
    rows = [["learner"] + columns_ + ["total"]]
    for kept in learners:
        found = verdicts_of(kept)
        passed = sum(each.passed for each in found)
        total = sum(each.total for each in found)
        rows.append([kept["cell"]] + [report.cell_text(each) for each in found] + [f"{passed}/{total}"])
    return report.table(rows)


def csv_rows(columns_, learners):
    """(learner, program, Verdict) for each cell of the table."""
    return [(name_of(kept), program, verdict) for kept in learners
            for program, verdict in zip(columns_, verdicts_of(kept))]
