"""The report of a ./check run: for a learner, each program's cases in
their groups with the report of each failure; for a class, a table of
learners and programs."""

from collections import namedtuple

from .differences import TITLES
from .names import printable, shown, width

GROUPS = (
    ("exercise", "What the exercise asks"),
    ("sound", "Sound answers to bad input, which the collection adds"),
    ("rounding", "Rounding edges: a correct program that computes in another order may fail these"),
)

# One learner's program, checked: its name, its source as shown, how it
# was built, its cases' results, and the verdict drawn from them.
Checked = namedtuple("Checked", "program source built results verdict")
# passed and total count the cases of what the exercise asks and of the
# sound answers, edges_passed and edges_total the rounding edges; verdict
# is "passed", "failed", "does not compile", "did not finish", "could not
# be checked", "missing", "not taken" (a source that the checker refused to
# read), "misnamed" or "nothing handed in"; reason tells more.
Verdict = namedtuple("Verdict", "passed total verdict reason edges_passed edges_total")

# The one kind of difference that a correct program may show at a
# rounding edge.
LAST_DIGITS = TITLES["digits"]
# The most lines of the compiler's warnings that a report shows, and of
# its first error.
MOST_WARNINGS = 16
MOST_ERROR = 8


def edge_only(group, kinds):
    """Whether a failed case is a rounding edge where only the last digits
    differ, as they may for a right program."""
    return group == "rounding" and list(kinds) == [LAST_DIGITS]


def _counts(cases):
    edges = sum(case.group == "rounding" for case in cases)
    return len(cases) - edges, edges


def without_run(cases, verdict_text, reason=None):
    """The verdict on a program whose cases did not run."""
    total, edges = _counts(cases)
    return Verdict(0, total, verdict_text, reason, 0, edges)


def verdict(built, cases, results):
    """The verdict on one program from its build and its cases' results. A
    program whose every case passes but for rounding edges where only the
    last digits differ computes right, in another order or type: it
    passes, and its edges are told apart."""
    if built.outcome == "could not be checked":
        return without_run(cases, "could not be checked", built.log)
    if built.outcome == "not taken":
        return without_run(cases, "not taken", built.log)
    if built.outcome != "built":
        return without_run(cases, "does not compile")
    ran = [r for r in results if r.outcome != "skip"]
    edges = [r for r in ran if r.case.group == "rounding"]
    others = [r for r in ran if r.case.group != "rounding"]
    counts = (sum(r.outcome == "pass" for r in others), len(others))
    edge_counts = (sum(r.outcome == "pass" for r in edges), len(edges))
    unchecked = [r for r in results if r.outcome == "could not be checked"]
    if unchecked:
        return Verdict(*counts, "could not be checked", unchecked[0].report, *edge_counts)
    if all(r.outcome == "pass" or edge_only(r.case.group, r.kinds) for r in edges) and counts[0] == counts[1]:
        return Verdict(*counts, "passed", None, *edge_counts)
    late = any(kind.startswith(TITLES["time"]) for r in results for kind in r.kinds)
    return Verdict(*counts, "did not finish" if late else "failed", None, *edge_counts)


def summary(result):
    """The line that sums up a program's cases."""
    line = f"{result.passed} of {result.total} cases passed"
    if result.edges_total:
        line += f"; rounding edges {result.edges_passed} of {result.edges_total}"
        if result.verdict == "passed" and result.edges_passed < result.edges_total:
            line += ": only the last digits differ, as another order of operations or float gives"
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


def program_report(checked):
    """The lines on one program: the compiler's words, the first failing
    case of each kind of difference in full and each further one in a
    line, and the summary."""
    lines = [f"{checked.program} ({shown(checked.source)})"]
    built, result = checked.built, checked.verdict
    if built.outcome == "built" and built.log.strip():
        if result.verdict == "passed":
            lines.append("  A note: the compiler warns, though the program passes:")
        else:
            lines.append("  The compiler warns (the program was built all the same):")
        lines += _warnings(built.log)
    elif built.outcome == "does not compile":
        lines.append("  It does not compile. The compiler's first error:")
        lines += ["  | " + line for line in _first_error(printable(built.log))]
    if built.outcome == "built":
        lines += _cases(checked.results)
    if result.verdict == "does not compile":
        lines.append(f"  No case ran: {checked.program} does not compile.")
    elif result.verdict == "not taken":
        lines.append(f"  No case ran: the source was not taken: {printable(result.reason or '')}.")
    elif result.verdict == "could not be checked":
        lines.append(f"  {checked.program} could not be checked, through no fault of its own:")
        lines += _indented(result.reason, "  | ")[:8]
    else:
        lines.append("  " + summary(result))
    return lines + [""]


def _cases(results):
    """The lines on the cases that did not pass, in their groups: in full
    the first case of each kind of difference (and the first that names
    none), and each further one in a line that names its kinds and the
    case that shows each."""
    lines = []
    first = {}
    for group, title in GROUPS:
        found = []
        for each in (r for r in results if r.case.group == group and r.outcome != "pass"):
            description = each.case.description
            kinds = list(each.kinds) or [None]
            if each.outcome == "skip":
                found.append(f"    skipped {description}: {printable(each.report.strip())}")
            elif each.outcome == "could not be checked":
                found.append(f"    NOT RUN {description}: {printable(each.report.strip())}")
            elif all(kind in first for kind in kinds):
                found.append(f"    {_label(each)} {description} ({_as_in(kinds, first)})")
            else:
                first.update((kind, description) for kind in kinds if kind not in first)
                found += [f"    {_label(each)} {description}"] + _indented(each.report, " " * 12)
        if found:
            lines += [f"  {title}:"] + found
    return lines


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
    if edge_only(result.case.group, result.kinds):
        return "digits "
    return "FAILED "


def learner_report(learner, checked, isolation):
    """The lines of one learner's report."""
    if not (learner.sources or learner.ignored or learner.refused):
        return ["Nothing handed in: the folder holds no source."]
    lines = []
    for path, guess in learner.ignored:
        hint = f" (is it {guess}.cpp?)" if guess else ""
        lines.append(f"{shown(path)} is named like no program of the collection{hint}, and was not checked.")
    for _, path, reason in learner.refused:
        lines.append(f"{shown(path)} was not checked: {reason}.")
    for each in checked:
        lines += program_report(each)
    return lines + isolation


def table(rows):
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
SHORT = {"does not compile": "error", "could not be checked": "??", "not taken": "unread",
         "misnamed": "name?", "missing": "-"}
LEGEND = (
    ("9/13", "cases passed, of those that the exercise asks and the sound answers"),
    ("~", "(after a count) passed, but for the last digits at a rounding edge, as another order gives"),
    ("!", "(after a count) it did not finish: stopped at its time limit"),
    ("error", "it does not compile"),
    ("??", "it could not be checked, through no fault of its own"),
    ("unread", "the check did not take the source, such as a link: the report says why"),
    ("name?", "a source named like no program, though it may be this one: the report names the file"),
    ("-", "not handed in"),
)


def cell_text(result):
    """A program's cell in the class's table, in short."""
    if result.verdict in ("passed", "failed", "did not finish"):
        text = f"{result.passed}/{result.total}"
        if result.verdict == "did not finish":
            text += "!"
        elif result.verdict == "passed" and result.edges_passed < result.edges_total:
            text += "~"
        return text
    return SHORT.get(result.verdict, result.verdict)


def cell_words(result):
    """A program's cell in words, where there is room: on the page."""
    if result.verdict in ("passed", "failed", "did not finish"):
        text = f"{result.passed}/{result.total}"
        if result.edges_passed < result.edges_total:
            text += f", edges {result.edges_passed}/{result.edges_total}"
        if result.verdict == "did not finish":
            text += " did not finish"
        return text
    if result.verdict == "misnamed":
        return f"misnamed: {shown(result.reason or '')}"
    return result.verdict


def legend(cells):
    """The legend's lines for the marks and words that the cells use."""
    used = set()
    for text in cells:
        if "/" in text:
            used.add("9/13")
            used.update(mark for mark in "~!" if text.endswith(mark))
        else:
            used.add(text)
    return [f"  {word:<8}{words}" for word, words in LEGEND if word in used]
