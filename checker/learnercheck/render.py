"""The outputs of a check, each rendered from the results model
(results.py): one learner's report on the terminal, and their JUnit file
and page where asked; a class's table, each learner's report file, the
CSV, JUnit and page files, and the class's results kept in the reports'
folder, so that a later run with --learner or --merge-csv brings them
up to date. A share (--shard) keeps its results under a name of its own,
so that shares that share a reports folder keep theirs all."""

import os
import sys
import tempfile

from . import classes, outputs, page, records, report
from .names import shown
from .results import ClassResult, Verdict, status
from .sources import UsageError


def printed(lines):
    sys.stdout.write("\n".join(lines) + "\n")
    sys.stdout.flush()


def one_learner(options, cases, learner, checked, isolation, closing):
    """The report of one learner's check (sources.Learner, its
    ProgramResults), closed by the closing lines on confinement, its JUnit
    file and its page, which gives the whole account (isolation); returns
    the status."""
    lines = report.learner_report(learner, checked, closing)
    printed(lines)
    columns = classes.columns([learner], cases.programs)
    kept = [classes.learner_result(learner, classes.cells(cases, columns, learner, checked), lines)]
    if options.junit:
        records.write_junit(options.junit, kept, cases, alone=True)
    if options.html:
        page.write(options.html, columns, kept, isolation)
    # A source refused before its program was known is no cell of the
    # table, and not taken all the same.
    return status(kept[0].verdicts() + [Verdict.NOT_TAKEN for _ in learner.refused])


def reports_folder(reports, work):
    """Where a class's reports go: the folder named, or one of this run's
    own, which the table names."""
    if reports is None:
        os.makedirs(os.path.join(work, "reports"), exist_ok=True)
        return tempfile.mkdtemp(prefix="class-", dir=os.path.join(work, "reports"))
    try:
        outputs.own_folder(reports)
    except outputs.OutputError as error:
        raise UsageError(f"--reports: {error}") from None
    return reports


def _report_file(reports, name, number):
    """Where a learner's report goes: named after the learner, or, for a
    name too long for a file name, after its place in the whole class
    (number, from 0), in a folder of such reports, which no learner's
    report can be. The place is the class's, not that of the learners
    checked now, so that --shard and --learner write each learner's
    report where every other run does."""
    if len(os.fsencode(name + ".txt")) <= 255:
        return os.path.join(reports, name + ".txt")
    os.makedirs(os.path.join(reports, "long names"), exist_ok=True)
    return os.path.join(reports, "long names", f"learner {number + 1}.txt")


def a_class(options, cases, all_learners, checked_by_learner, reports, isolation, closing):
    """The class's table, its CSV, JUnit and page files, and each learner's
    report (closed by the closing lines); with --learner, those of an
    earlier run brought up to date. Returns the status."""
    columns = classes.columns(all_learners, cases.programs)
    digest = classes.identity([learner.name for learner in all_learners], columns)
    share = classes.share(options.shard)
    place = {learner.name: number for number, learner in enumerate(all_learners)}
    # Names that look alike are told in the whole class, whatever share
    # of it this run checks.
    alike = classes.lookalikes([learner.name for learner in all_learners])
    now = []
    for learner, checked in checked_by_learner:
        lines = classes.lookalike_note(learner.name, alike.get(learner.name)) + report.learner_report(
            learner, checked, closing)
        outputs.write(_report_file(reports, learner.name, place[learner.name]),
                      ("\n".join(lines) + "\n").encode("utf-8", "surrogateescape"))
        now.append(classes.learner_result(learner, classes.cells(cases, columns, learner, checked), lines))
    kept = now
    if options.learner:
        earlier = classes.load(reports)
        names = {learner.name for learner in all_learners}
        if any(each.name not in names for each in earlier.learners):
            raise UsageError(f"--reports {shown(reports)} holds the results of another class: a learner"
                             " of theirs is none of this class")
        # What an earlier run kept of a program that no learner had then
        # is missing.
        widened = [_widened(each, columns, cases) for each in earlier.learners]
        kept = classes.merged(widened, now, [learner.name for learner in all_learners])
    bounded_wholes(kept)
    results = ClassResult(columns, kept, digest, isolation)
    classes.save(reports, results, share)
    lines = classes.table(columns, kept, alike)
    lines += ["", f"Each learner's report, case by case: {shown(reports)}/<learner>.txt"] + isolation
    printed(lines)
    class_files(options, results, cases, share, alike)
    return status([verdict for each in kept for verdict in each.verdicts()])


# What the class's page, JUnit file and kept results hold of the whole
# outputs of failing cases: those of each program's first failing case,
# and no more than this many characters in all, whatever the programs
# print and however large the class. Each learner's report file tells
# every case.
WHOLE_BUDGET = 2 * 1024 * 1024


def bounded_wholes(learners):
    """Leaves out of the learners' results (LearnerResult) the whole
    outputs past each program's first failing case, and past
    WHOLE_BUDGET characters in all."""
    left = WHOLE_BUDGET
    for learner in learners:
        for program in learner.programs:
            shown_one = False
            for case in program.cases:
                if not case.whole:
                    continue
                if shown_one or len(case.whole) > left:
                    case.whole = ""
                else:
                    left -= len(case.whole)
                    shown_one = True


def class_files(options, results, cases, share=None, alike=None):
    """The class's CSV, JUnit and page files (of a ClassResult), where the
    options name them; alike, the names that look like another learner's
    in the whole class (classes.lookalikes())."""
    if options.csv:
        records.write_csv(options.csv, classes.csv_cells(results.learners), results.digest, share or (1, 1))
    if options.junit:
        records.write_junit(options.junit, results.learners, cases, alike=alike)
    if options.html:
        page.write(options.html, results.columns, results.learners, results.isolation)


def _widened(kept, columns, cases):
    """A kept learner's results in the columns of now."""
    by_program = {each.program: each for each in kept.programs}
    kept.programs = [by_program.get(program) or report.without_run(program, cases.cases[program], Verdict.MISSING)
                     for program in columns]
    return kept
