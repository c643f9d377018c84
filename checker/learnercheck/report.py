"""The report of a ./check run: for a learner, each program's cases in
their groups with the report of each failure; for a class, a table of
learners and programs."""

from collections import namedtuple

from .names import shown, width

GROUPS = (
    ("exercise", "What the exercise asks"),
    ("sound", "Sound answers to bad input, which the collection adds"),
    ("rounding", "Rounding edges: a correct program that computes in another order may fail these"),
)

# One learner's program, checked: its name, its source as shown, how it
# was built, its cases' results, and the verdict drawn from them.
Checked = namedtuple("Checked", "program source built results verdict")
# passed and total count the cases; verdict is "passed", "failed", "does
# not compile", "did not finish", "could not be checked", "missing" or
# "not taken" (a source that the checker refused to read).
Verdict = namedtuple("Verdict", "passed total verdict reason")


def verdict(built, cases, results):
    """The verdict on one program from its build and its cases' results."""
    if built.outcome == "could not be checked":
        return Verdict(0, len(cases), "could not be checked", built.log)
    if built.outcome != "built":
        return Verdict(0, len(cases), "does not compile", None)
    unchecked = [r for r in results if r.outcome == "could not be checked"]
    passed = sum(r.outcome == "pass" for r in results)
    total = sum(r.outcome != "skip" for r in results)
    if unchecked:
        return Verdict(passed, total, "could not be checked", unchecked[0].report)
    if passed == total:
        return Verdict(passed, total, "passed", None)
    late = any(kind.startswith("it did not finish") for r in results for kind in r.kinds)
    return Verdict(passed, total, "did not finish" if late else "failed", None)


def _indented(text, prefix):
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
        lines.append("  The compiler warns (the program was built all the same):")
        lines += ["  | " + line for line in built.log.rstrip("\n").split("\n")[:30]]
    elif built.outcome == "does not compile":
        lines.append("  It does not compile. The compiler's first error:")
        lines += ["  | " + line for line in _first_error(built.log)]
    if built.outcome == "built":
        by_case = {r.case.name: r for r in checked.results}
        for group, title in GROUPS:
            cases = [r.case for r in checked.results if r.case.group == group]
            if not cases:
                continue
            lines.append(f"  {title}:")
            for case in cases:
                lines += _case_lines(by_case[case.name])
    if result.verdict == "does not compile":
        lines.append(f"  No case ran: {checked.program} does not compile.")
    elif result.verdict == "could not be checked":
        lines.append(f"  {checked.program} could not be checked, through no fault of its own:")
        lines += _indented(result.reason, "  | ")[:8]
    else:
        lines.append(f"  {result.passed} of {result.total} cases passed")
    return lines + [""]


def _case_lines(result):
    description = result.case.description
    if result.outcome == "pass":
        return [f"    ok      {description}"]
    if result.outcome == "skip":
        return [f"    skipped {description}: {result.report.strip()}"]
    if result.outcome == "could not be checked":
        return [f"    NOT RUN {description}: {result.report.strip()}"]
    return [f"    FAILED  {description}"] + _indented(result.report, " " * 12)


def learner_report(learner, checked, isolation):
    """The lines of one learner's report."""
    lines = []
    for path in learner.ignored:
        lines.append(f"{shown(path)} is named like no program of the collection, and was not checked.")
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
    if result.verdict in ("passed", "failed"):
        return f"{result.passed}/{result.total}"
    return result.verdict
