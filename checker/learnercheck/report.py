"""The report of a ./check run: for a learner, each program's cases in
their groups with the report of each failure; for a class, a table of
learners and programs."""

from collections import namedtuple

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
LAST_DIGITS = "only the last digits of a number differ"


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
    late = any(kind.startswith("it did not finish") for r in results for kind in r.kinds)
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
    """The compiler's first error: its first line that names an error, up
    to the next one, at most 8 lines."""
    lines = log.strip("\n").split("\n")
    start = next((i for i, line in enumerate(lines) if "error" in line), 0)
    if lines[start].startswith("collect2:"):
        # The linker's summary: what it says before is the error.
        start = 0
    end = next((i for i in range(start + 1, len(lines)) if "error" in lines[i]), len(lines))
    return lines[start:min(end, start + 8)]


def program_report(checked):
    """The lines on one program."""
    lines = [f"{checked.program} ({shown(checked.source)})"]
    built, result = checked.built, checked.verdict
    if built.outcome == "built" and built.log.strip():
        if result.verdict == "passed":
            lines.append("  A note: the compiler warns, though the program passes:")
        else:
            lines.append("  The compiler warns (the program was built all the same):")
        lines += ["  | " + line for line in printable(built.log).rstrip("\n").split("\n")[:30]]
    elif built.outcome == "does not compile":
        lines.append("  It does not compile. The compiler's first error:")
        lines += ["  | " + line for line in _first_error(printable(built.log))]
    if built.outcome == "built":
        # A difference is shown once: a later case that differs in the same
        # kinds of way names the first instead.
        first = set()
        for group, title in GROUPS:
            results = [r for r in checked.results if r.case.group == group]
            if results:
                lines.append(f"  {title}:")
            for each in results:
                key = _signature(each)
                if each.outcome == "fail" and key and key in first:
                    lines.append(f"    {_label(each)} {each.case.description}"
                                 " (the same kind of difference as above)")
                    continue
                if each.outcome == "fail":
                    first.add(key)
                lines += _case_lines(each)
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


def _case_lines(result):
    description = result.case.description
    if result.outcome == "pass":
        return [f"    ok      {description}"]
    if result.outcome == "skip":
        return [f"    skipped {description}: {printable(result.report.strip())}"]
    if result.outcome == "could not be checked":
        return [f"    NOT RUN {description}: {printable(result.report.strip())}"]
    return [f"    {_label(result)} {description}"] + _indented(result.report, " " * 12)


def _signature(result):
    """What makes two failures the same difference: the same kinds of it,
    or, where none is named, the same wrong line printed where the outputs
    part (a program that prints nothing prints it everywhere)."""
    if result.kinds:
        return tuple(result.kinds)
    lines = result.report.split("\n")
    for i, line in enumerate(lines[:-1]):
        if line.startswith("- actual line "):
            return ("", lines[i + 1])
    return None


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
    """Rows of cells, aligned in columns two blanks apart."""
    widths = {}
    for row in rows:
        for i, text in enumerate(row):
            widths[i] = max(widths.get(i, 0), width(text))
    lines = []
    for row in rows:
        cells = [text + " " * (widths[i] + 2 - width(text)) if i < len(row) - 1 else text
                 for i, text in enumerate(row)]
        lines.append("".join(cells))
    return lines


def cell_text(result):
    """A program's cell in the class's table."""
    if result.verdict in ("passed", "failed", "did not finish"):
        text = f"{result.passed}/{result.total}"
        if result.edges_passed < result.edges_total:
            text += f", edges {result.edges_passed}/{result.edges_total}"
        if result.verdict == "did not finish":
            text += " did not finish"
        return text
    if result.verdict == "misnamed":
        return result.reason
    return result.verdict
