"""A class's check: which learners a run checks (all, a shard, or those
named again), and the class's results, kept beside the reports so that a
later run that checks some learners again brings the whole up to date.
Learners whose names look alike (names.skeleton), such as "bob" and
"bob" with a Cyrillic o, are marked in the table and told in their
reports, each name spelled so that a person can tell them apart."""

import hashlib
import json
import os
import stat
import textwrap
import unicodedata

from . import outputs, report
from .names import shown, skeleton, spelled, width
from .results import ClassResult, LearnerResult, Verdict
from .sources import UsageError

# The results of a class, kept in the reports' folder; a share's are
# kept beside them, under a name of their own.
RESULTS = "results.json"
SHARE_RESULTS = "results-{k}-of-{n}.json"
# The widest that the class's table should be, in columns.
WIDEST = 100
# How short a program's name becomes as a column's head, where the
# table is too wide with the whole names.
SHORT_HEAD = 5
# The mark, after a learner's name in the table, of a name that looks
# like another learner's.
LOOKALIKE = "*"


def share(shard):
    """The share that --shard K/N names, as (K, N); None for none."""
    if not shard:
        return None
    try:
        k, n = (int(part) for part in shard.split("/"))
    except ValueError:
        raise UsageError(f"--shard takes K/N, such as 2/3, not {shown(shard)}") from None
    if not 1 <= k <= n:
        raise UsageError(f"--shard {shown(shard)}: K runs from 1 to N")
    return k, n


def select(learners, shard, names):
    """The learners to check: all; the K-th of N equal, consecutive shares
    (shard "K/N"); or those named."""
    if shard:
        k, n = share(shard)
        return learners[len(learners) * (k - 1) // n:len(learners) * k // n]
    if names:
        # A name typed is the folder's name however its accents are
        # composed (an archive made on a Mac decomposes them).
        def composed(name):
            return unicodedata.normalize("NFC", name)
        known = {composed(learner.name) for learner in learners}
        unknown = [name for name in names if composed(name) not in known]
        if unknown:
            like = [learner.name for learner in learners
                    if composed(learner.name).casefold() == composed(unknown[0]).casefold()]
            hint = f" (is it {shown(like[0])}?)" if like else ""
            raise UsageError(f"no learner of the class is named {shown(unknown[0])}{hint}")
        wanted = {composed(name) for name in names}
        return [learner for learner in learners if composed(learner.name) in wanted]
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
    """A learner's ProgramResult on each program of the table's columns,
    from those checked (ProgramResult)."""
    by_program = {each.program: each for each in checked}
    refused = {program for program, _, _ in learner.refused}
    meant = {guess: path for path, guess in learner.ignored if guess}
    nothing = not (learner.sources or learner.refused or learner.ignored)
    found = []
    for program in columns_:
        program_cases = cases.cases[program]
        if program in by_program:
            found.append(by_program[program])
        elif program in refused or None in refused:
            found.append(report.without_run(program, program_cases, Verdict.NOT_TAKEN))
        elif program in meant:
            found.append(report.without_run(program, program_cases, Verdict.MISNAMED,
                                            os.path.basename(meant[program])))
        elif nothing:
            found.append(report.without_run(program, program_cases, Verdict.NOTHING))
        else:
            found.append(report.without_run(program, program_cases, Verdict.MISSING))
    return found


def identity(names, columns_):
    """What tells a class from another: its learners' names and the
    programs of its table, as a digest that every share of it records."""
    digest = hashlib.sha256()
    for name in list(names) + [""] + columns_:
        digest.update(os.fsencode(name) + b"\0")
    return digest.hexdigest()[:16]


def files(learner):
    """The name of each program's file as handed in, misnamed or not
    taken included: {program: file name}."""
    named = {guess: os.path.basename(path) for path, guess in learner.ignored if guess}
    named.update({program: os.path.basename(path) for program, path, _ in learner.refused if program})
    named.update({program: os.path.basename(path) for program, path, _ in learner.sources})
    return named


def learner_result(learner, found, report_lines):
    """What the class keeps of one learner (sources.Learner): its results
    in the table's columns (found, from cells()) and its report."""
    return LearnerResult(learner.name or "", found, files(learner), report_lines)


def lookalikes(names):
    """The learners whose names look like another learner's, each with
    those others, in the order given: {name: [name]}."""
    by_look = {}
    for name in names:
        by_look.setdefault(skeleton(name), []).append(name)
    return {name: [other for other in alike if other != name]
            for alike in by_look.values() if len(alike) > 1 for name in alike}


def lookalike_note(name, others):
    """The lines that a report of the learner name, whose name looks like
    the names of others, begins with; none where it looks like none."""
    if not others:
        return []
    text = (f"The name of this learner, {spelled(name)}, looks like the name of learner"
            f" {' and of learner '.join(spelled(other) for other in others)} (each character but ASCII as its"
            " number): a person may take one for the other, and each has a report of their own.")
    return textwrap.wrap(text, WIDEST, break_long_words=False, break_on_hyphens=False) + [""]


def shown_name(kept):
    """A kept learner's name as the table and the page show it."""
    return shown(kept.name) or "you"


def results_file(reports, shard=None):
    """The file of a class's results in reports; of a share's, for shard
    (K, N)."""
    if shard is None:
        return os.path.join(reports, RESULTS)
    return os.path.join(reports, SHARE_RESULTS.format(k=shard[0], n=shard[1]))


def _read_own(path):
    """The text of path, a file that ./check wrote: read only where it is
    a file of the user's own alone, and never through a link."""
    descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    with os.fdopen(descriptor, "rb") as file:
        about = os.fstat(file.fileno())
        if not stat.S_ISREG(about.st_mode) or about.st_uid != os.geteuid() or about.st_nlink != 1:
            raise ValueError("it is no file of ./check's: another user's, a file of other names too, or no file")
        return file.read().decode("utf-8")


def load(reports, shard=None):
    """The class's results (ClassResult) that an earlier run kept in
    reports."""
    try:
        return ClassResult.from_json(json.loads(_read_own(results_file(reports, shard))))
    except (OSError, ValueError, KeyError, TypeError) as error:
        if shard is not None:
            raise UsageError(f"--merge-csv --reports reads the results that each share keeps in its --reports:"
                             f" {shown(results_file(reports, shard))} cannot be read ({shown(str(error))})") from None
        raise UsageError(f"--learner checks learners again, into the results of an earlier"
                         f" ./check --class with the same --reports: {shown(reports)}/{RESULTS} cannot be"
                         f" read ({shown(str(error))})") from None


def save(reports, kept, shard=None):
    """Keeps a class's results (ClassResult) in reports."""
    outputs.write(results_file(reports, shard),
                  json.dumps(kept.to_json(), ensure_ascii=True, indent=1).encode("ascii"))


def merged(earlier, now, order):
    """The learners of an earlier run (LearnerResult) with those checked
    now in their place, in the class's order (names, as the file system
    gives them)."""
    by_name = {kept.name: kept for kept in earlier}
    by_name.update({kept.name: kept for kept in now})
    return [by_name[name] for name in order if name in by_name]


def total(kept):
    """A learner's total of cases passed, of the cases that count."""
    passed, total_ = kept.total()
    return f"{passed}/{total_}"


def passed_by(columns_, learners):
    """How many learners passed each program."""
    return [sum(kept.programs[i].verdict is Verdict.PASSED for kept in learners) for i in range(len(columns_))]


def _rows(heads, learners, counts, alike):
    rows = [["learner"] + heads + ["total"]]
    for kept in learners:
        name = shown_name(kept) + (" " + LOOKALIKE if kept.name in alike else "")
        if kept.nothing():
            # Said once for the row.
            rows.append([name, "nothing handed in"])
            continue
        rows.append([name] + [report.cell_text(each) for each in kept.programs] + [total(kept)])
    return rows + [["passed by"] + counts + [""]]


def _lookalike_legend(learners, alike):
    """The legend's lines on the names in the table that look like
    another learner's: each set of names that look alike, in a line."""
    sets = []
    for kept in learners:
        if kept.name in alike and not any(kept.name in each for each in sets):
            # In the class's order, whichever of them the table holds.
            sets.append([name for name in alike if name == kept.name or name in alike[kept.name]])
    if not sets:
        return []
    return ([f"  {LOOKALIKE:<8}the name looks like another learner's (each character but ASCII as its number):"]
            + [f"{' ' * 10}{spelled(each[0])} looks like {', '.join(spelled(other) for other in each[1:])}"
               for each in sets])


def table(columns_, learners, alike=None):
    """The class's table: a row a learner, a cell a program, and a total;
    a last row that counts the learners who passed each program; and the
    legend of its marks. Where the programs' whole names make it wider
    than WIDEST, its heads are short, and the legend names them. A name
    that looks like another learner's is marked: alike, from lookalikes(),
    names them in the whole class (by default, in the table)."""
    if alike is None:
        alike = lookalikes([kept.name for kept in learners])
    passed = passed_by(columns_, learners)
    lines = report.aligned(_rows(columns_, learners, [f"{n} of {len(learners)}" for n in passed], alike))
    short = {}
    if max(width(line) for line in lines) > WIDEST:
        heads = [program[:SHORT_HEAD] for program in columns_]
        short = {head: program for head, program in zip(heads, columns_) if head != program}
        lines = report.aligned(_rows(heads, learners, [f"{n}/{len(learners)}" for n in passed], alike))
    legend = report.legend([each for kept in learners if not kept.nothing() for each in kept.programs])
    legend += _lookalike_legend(learners, alike)
    legend.append(f"  passed by: how many learners passed each program, of the {len(learners)} in the table")
    if short:
        legend += _packed([f"{head}: {program}" for head, program in short.items()])
    return lines + [""] + legend


def _packed(items):
    """Items in lines of at most WIDEST columns, a comma between them, none
    broken."""
    lines = ["  " + items[0]]
    for item in items[1:]:
        if width(lines[-1]) + 2 + width(item) + 1 > WIDEST:
            lines[-1] += ","
            lines.append("  " + item)
        else:
            lines[-1] += ", " + item
    return lines


def csv_cells(learners):
    """(learner, ProgramResult, file as handed in) for each cell of the
    table."""
    return [(kept.name, each, kept.files.get(each.program, "")) for kept in learners for each in kept.programs]
