"""The report of a ./check run: for a learner, each program's cases in
their groups with the report of each failure; for a class, a table of
learners and programs."""

import re
import textwrap

from .names import printable, shown, width
from .results import UNINITIALISED, CaseResult, KindSeen, Outcome, ProgramResult, TIME_KIND, Verdict

GROUPS = (
    ("exercise", "What the exercise asks"),
    ("sound", "Sound answers to bad input, which the collection adds"),
    ("rounding", "Rounding edges: a correct program that computes in another order may fail these"),
)
# The heading of the rounding edges where more than rounding differs:
# they do not count either, but no other order of the same sums gives them.
MORE_THAN_ROUNDING = "Rounding edges where more than the last digits differ (they do not count)"
# The headings of a report's cases, in their order.
HEADINGS = [title for _, title in GROUPS[:2]] + [MORE_THAN_ROUNDING, GROUPS[2][1]]
# The widest line of a report that quotes no output and no compiler.
WIDEST = 100
# What the rounding edges of a failing program where only the last digits
# differ are said to show, in one line.
EDGES_ALONE = "only the last digits of a number differ"

# The most lines of the compiler's warnings that a report shows, and of
# its first error.
MOST_WARNINGS = 16
MOST_ERROR = 8


def counts(cases):
    """The cases of a program that count, and its rounding edges."""
    edges = sum(case.group == "rounding" for case in cases)
    return len(cases) - edges, edges


def without_run(program, cases, verdict, reason=None):
    """The result of a program whose cases did not run (its Verdict)."""
    total, edges = counts(cases)
    return ProgramResult(program, verdict, 0, total, 0, edges, reason)


def case_result(case, outcome, kinds=(), text="", whole="", digest=None):
    """A case's result: kinds are differences.Kinds."""
    return CaseResult(case.description, case.group, outcome, tuple(KindSeen(k.code, k.title) for k in kinds),
                      text, whole, case.name, digest)


def program_result(program, source, built, cases, results):
    """The result of one program from its build (build.Built) and its
    cases' results (CaseResult): its verdict and counts. A program passes
    when every case that counts passes, whatever its rounding edges show:
    a correct program that computes in another order may fail those, and
    they are told apart."""
    outcome = built.outcome
    if outcome != "built":
        verdict = {"could not be checked": Verdict.NOT_CHECKED, "not taken": Verdict.NOT_TAKEN}.get(
            outcome, Verdict.DOES_NOT_COMPILE)
        found = without_run(program, cases, verdict, built.log if verdict is not Verdict.DOES_NOT_COMPILE else None)
        found.source, found.log = source, built.log
        return found
    ran = [r for r in results if r.outcome is not Outcome.SKIP]
    edges = [r for r in ran if r.group == "rounding"]
    others = [r for r in ran if r.group != "rounding"]
    counts = (sum(r.outcome is Outcome.PASS for r in others), len(others),
              sum(r.outcome is Outcome.PASS for r in edges), len(edges))
    unchecked = [r for r in results if r.outcome is Outcome.NOT_CHECKED]
    reason = None
    if unchecked:
        verdict, reason = Verdict.NOT_CHECKED, unchecked[0].report
    elif counts[0] == counts[1]:
        verdict = Verdict.PASSED
    elif any(kind.code == TIME_KIND for r in others for kind in r.kinds):
        verdict = Verdict.DID_NOT_FINISH
    else:
        verdict = Verdict.FAILED
    return ProgramResult(program, verdict, *counts, reason, built.log, list(results), source, True, copy=built.copy)


def summary(result):
    """The line that sums up a program's cases."""
    line = f"{result.passed} of {result.total} cases passed"
    if result.edges_total:
        line += f"; rounding edges {result.edges_passed} of {result.edges_total}"
        if result.verdict is Verdict.PASSED and result.edges_passed < result.edges_total:
            line += ", which do not count"
    return line


def _indented(text, prefix):
    text = printable(text)
    return [prefix + line for line in text.rstrip("\n").split("\n")] if text.strip() else []


def _first_error(log):
    """The compiler's first error alone: its line, and the lines of source
    and marks that it quotes, at most MOST_ERROR lines; not the warnings
    before or after it. A linker's error is all that it says before its
    summary."""
    lines = log.strip("\n").split("\n")
    start = next((i for i, line in enumerate(lines) if "error" in line), 0)
    if lines[start].startswith("collect2:"):
        # The linker's summary: what it says before is the error.
        return lines[:min(start, MOST_ERROR)] or lines[start:start + 1]
    # The next message begins its line; the source it quotes is indented.
    end = next((i for i in range(start + 1, len(lines)) if lines[i][:1].strip()), len(lines))
    return lines[start:min(end, start + MOST_ERROR)]


def _warnings(log):
    """The compiler's warnings, the first MOST_WARNINGS lines of them."""
    lines = printable(log).rstrip("\n").split("\n")
    shown_lines = ["  | " + line for line in lines[:MOST_WARNINGS]]
    if len(lines) > MOST_WARNINGS:
        shown_lines.append(f"  | [... {len(lines) - MOST_WARNINGS} more lines]")
    return shown_lines


def program_report(result):
    """The lines on one program (ProgramResult) that the check tried to
    build: the compiler's words; the failing cases, the first of each kind
    of difference in full and the others counted in a line; the summary;
    and each mistake that its outputs witness."""
    lines = [f"{result.program} ({shown(result.source)})"]
    verdict = result.verdict
    if result.built and result.log.strip():
        if verdict is Verdict.PASSED:
            lines.append("  A note: the compiler warns, though the program passes:")
        else:
            lines.append("  The compiler warns (the program was built all the same):")
        lines += _warnings(result.log)
    elif verdict is Verdict.DOES_NOT_COMPILE:
        lines.append("  It does not compile. The compiler's first error:")
        lines += ["  | " + line for line in _first_error(printable(result.log))]
    if result.built:
        mistaken = any(each.name != UNINITIALISED for each in result.witnesses)
        lines += _cases(result.cases, mistaken, verdict is Verdict.PASSED)
    if verdict is Verdict.DOES_NOT_COMPILE:
        lines.append(f"  No case ran: {result.program} does not compile.")
    elif verdict is Verdict.NOT_TAKEN:
        lines.append(f"  No case ran: the source was not taken: {printable(result.reason or '')}.")
    elif verdict is Verdict.NOT_CHECKED:
        lines.append(f"  {result.program} could not be checked, through no fault of its own:")
        lines += _indented(result.reason, "  | ")[:8]
    else:
        lines.append("  " + summary(result))
    lines += witness_lines(result)
    return lines + [""]


def witness_lines(result):
    """The claims about a program's code, each with its witness."""
    if not result.witnesses:
        return []
    first, *more = result.witnesses
    if first.name == UNINITIALISED:
        text = ("Your program reads a variable before it gives it a value: built again with every such variable"
                f" set to 0, it prints something else {first.says}.")
        return ["  " + line for line in textwrap.wrap(text, WIDEST - 2)]
    text = (f"Your program prints, on all {first.cases} cases, exactly what the collection's {result.program}"
            f" prints {first.says}")
    text += "".join(f", and what it prints {each.says}" for each in more) + "."
    # Code in backticks is never broken across lines.
    kept = re.sub(r"`[^`]*`", lambda code: code.group(0).replace(" ", "\0"), text)
    return ["  " + line.replace("\0", " ") for line in textwrap.wrap(kept, WIDEST - 2, break_on_hyphens=False)]


def heading_of(result):
    """The heading that a failing case (CaseResult) stands under."""
    if result.group == "rounding" and result.outcome is Outcome.FAIL and not result.edge_only():
        return MORE_THAN_ROUNDING
    return dict(GROUPS)[result.group]


def _cases(results, witnessed=False, passed=False):
    """The lines on the cases (CaseResult) that did not pass, under their
    headings: in full the first case of each kind of difference (and the
    first that names none), and the further ones of a heading that show
    kinds shown already in one line, with their count; where a mistake is
    witnessed, the first failing case alone in full. The rounding edges
    where only the last digits differ are shown in full only for a program
    that passes: they do not count."""
    lines = []
    first = {}
    for heading in HEADINGS:
        found, further = [], {}
        for each in (r for r in results if r.outcome is not Outcome.PASS and heading_of(r) == heading):
            description = each.description
            kinds = [kind.title for kind in each.kinds] or [None]
            if each.outcome is Outcome.SKIP:
                found.append(f"    skipped {description}: {printable(each.report.strip())}")
            elif each.outcome is Outcome.NOT_CHECKED:
                found.append(f"    NOT RUN {description}: {printable(each.report.strip())}")
            elif each.edge_only() and not passed:
                further.setdefault((_label(each), EDGES_ALONE), []).append(description)
            elif (witnessed and first) or all(kind in first for kind in kinds):
                as_in = "as the mistake named below prints {}" if witnessed else _as_in(kinds, first)
                further.setdefault((_label(each), as_in), []).append(description)
            else:
                first.update((kind, description) for kind in kinds if kind not in first)
                found += [f"    {_label(each)} {description}"] + _indented(each.report, " " * 12)
        found += [_counted(label, as_in, descriptions) for (label, as_in), descriptions in further.items()]
        if found:
            lines += [f"  {heading}:"] + found
    return lines


def _counted(label, as_in, descriptions):
    """The line on further cases that show what is shown already: a case
    by its description where the line has room, else their count; their
    kinds with the case that shows each, or, where the line has no room
    for that, alone."""
    count = len(descriptions)
    said = as_in.format("it" if count == 1 else "them")
    plain = re.sub(r', as in "[^"]*"', "", said)
    more = "" if as_in == EDGES_ALONE else "more "
    cases = f"{count} {more}cases" if count > 1 else ("another case" if more else "1 case")
    choices = ([f"{descriptions[0]} ({said})"] if count == 1 else []) + [f"{cases} ({said})", f"{cases} ({plain})"]
    lines = [f"    {label} {choice}" for choice in choices]
    return next((line for line in lines if width(line) <= WIDEST), lines[-1])


def _as_in(kinds, first):
    """The kinds of a case, each with the case shown in full for it."""
    if kinds == [None]:
        return "its output differs too"
    named = []
    for kind in kinds:
        if named and first[kind] == named[-1][1]:
            named[-1] = (f"{named[-1][0]}; {kind}", first[kind])
        else:
            named.append((kind, first[kind]))
    return "; ".join(f'{kind}, as in "{description}"' for kind, description in named)


def _label(result):
    """A failed case's mark: at a rounding edge where only the last digits
    differ, no failure."""
    if result.edge_only():
        return "digits "
    return "FAILED "


def learner_report(learner, programs, isolation):
    """The lines of one learner's report (sources.Learner), on the
    programs (ProgramResult) that the check tried to build."""
    if not (learner.sources or learner.ignored or learner.refused):
        return ["Nothing handed in: the folder holds no source."]
    lines = []
    for path, guess in learner.ignored:
        hint = f" (is it {guess}.cpp?)" if guess else ""
        lines.append(f"{shown(path)} is named like no program of the collection{hint}, and was not checked.")
    for _, path, reason in learner.refused:
        lines.append(f"{shown(path)} was not checked: {reason}.")
    for each in programs:
        if each.source is not None:
            lines += program_report(each)
    return lines + isolation


def aligned(rows):
    """Rows of cells, aligned in columns two blanks apart. A row shorter
    than the first ends in a cell that spans the columns left."""
    widths = {}
    for row in rows:
        for i, text in enumerate(row):
            if len(row) == len(rows[0]):
                widths[i] = max(widths.get(i, 0), width(text))
    lines = []
    for row in rows:
        cells = [text + " " * (widths[i] + 2 - width(text)) if i < len(row) - 1 else text
                 for i, text in enumerate(row)]
        lines.append("".join(cells).rstrip(" "))
    return lines


# A class table's short words for what is no count of cases, and the
# legend of each mark or word, in the order that the legend gives them.
SHORT = {Verdict.DOES_NOT_COMPILE: "error", Verdict.NOT_CHECKED: "??", Verdict.NOT_TAKEN: "unread",
         Verdict.MISNAMED: "name?", Verdict.MISSING: "-"}
LEGEND = (
    ("9/13", "cases passed, of those that the exercise asks and the sound answers"),
    ("~", "(after a count) passed; a rounding edge differs, which does not count"),
    ("!", "(after a count) it did not finish: stopped at its time limit"),
    ("error", "it does not compile"),
    ("??", "it could not be checked, through no fault of its own"),
    ("unread", "the check did not take the source, such as a link: the report says why"),
    ("name?", "a source named like no program, though it may be this one: the report names the file"),
    ("-", "not handed in"),
)


def cell_text(result):
    """A program's cell in the class's table, in short."""
    if result.verdict.counted:
        text = f"{result.passed}/{result.total}"
        if result.verdict is Verdict.DID_NOT_FINISH:
            text += "!"
        elif result.verdict is Verdict.PASSED and result.edges_passed < result.edges_total:
            text += "~"
        return text
    return SHORT.get(result.verdict, result.verdict.value)


def cell_words(result):
    """A program's cell in words, where there is room: on the page."""
    if result.verdict.counted:
        text = f"{result.passed}/{result.total}"
        if result.edges_passed < result.edges_total:
            text += f", edges {result.edges_passed}/{result.edges_total}"
        if result.verdict is Verdict.DID_NOT_FINISH:
            text += " did not finish"
        return text
    if result.verdict is Verdict.MISNAMED:
        return f"misnamed: {shown(result.reason or '')}"
    return result.verdict.value


def legend(results):
    """The legend's lines for the marks and words that the cells of
    results (ProgramResult) use."""
    used = set()
    for result in results:
        text = cell_text(result)
        if result.verdict.counted:
            used.add("9/13")
            used.update(mark for mark in "~!" if text.endswith(mark))
        else:
            used.add(text)
    return [f"  {word:<8}{words}" for word, words in LEGEND if word in used]
