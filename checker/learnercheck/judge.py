"""Judges a run of a case, from the case's folder of data (checker/run-case
describes it), with differences.py, and renders the Judgement as the
report that the terminal, a learner's report file, the page, the JUnit
file and the test suite show: what the program was given, each output
that differs at the line where it parts with a line around it and a
mark under its first differing character, the status, and the kinds of
difference with their evidence and hints. The same in every locale.

What it shows of an output is bounded, whatever the run printed: a
stretch of a long line around its mark, and of the whole outputs the
first lines, each cut after a few KiB; what is left out is told. Only
what is shown is escaped."""

import functools
import os
import textwrap

from . import differences
from .names import escaped_characters, shown, width
from .results import Ending

# Why a case that needs /dev/full is skipped.
SKIPPED = "Skipped: /dev/full does not exist here, so standard output cannot be made to fail.\n"
# How the report names each stream that differs.
STREAMS = {"stdout": ("standard output differs", "standard output"),
           "stderr": ("error output differs", "error output"),
           "merged": ("standard output and error output differ (together, as on a terminal)",
                      "standard output and error output")}
# The most lines of an input that the report shows, and the widest line of
# an output: a longer one is shown around its mark.
MOST_GIVEN = 10
# The most lines of a whole output that the page shows, folded; the most
# bytes of one of its lines, and of all of them: what is shown of a run is
# bounded, whatever it printed. (The collection's longest output is 450
# bytes.)
MOST_WHOLE = 200
WHOLE_LINE = 2048
WHOLE_BYTES = 16384
WIDEST = 150
# The most characters of a line that are escaped to tell its width: a
# longer one is always shown around its mark.
MOST_MEASURED = 4 * WIDEST
# The width of a hint's lines.
HINT_WIDTH = 96


def _read(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return b""


def _where(path):
    """A README run's place (differences.Where), from its file of lines
    "document NAME", "command LINE COMMAND", "output LINE..." and "status
    LINE"; None where there is none."""
    if not os.path.exists(path):
        return None
    found = {}
    for line in _read(path).decode("utf-8", "surrogateescape").splitlines():
        key, _, value = line.partition(" ")
        found[key] = value
    command_line, _, command = found.get("command", "").partition(" ")
    return differences.Where(found.get("document", ""), int(command_line or 0), command,
                             [int(n) for n in found.get("output", "").split()],
                             int(found["status"]) if found.get("status") else None,
                             [int(n) for n in found.get("pieces", "").split()])


@functools.lru_cache(maxsize=4096)
def case_of(folder):
    """The case in a folder of expected data, as differences.Case."""
    given = os.path.join(folder, "input.dat")
    status = _read(os.path.join(folder, "status")).decode("ascii", "replace").strip()
    return differences.Case(
        stdin=_read(os.path.join(folder, "stdin")),
        input=differences.FOLDER if os.path.isdir(given) else _read(given) if os.path.isfile(given) else None,
        stdout=_read(os.path.join(folder, "stdout")), stderr=_read(os.path.join(folder, "stderr")),
        status=status if status == "any" else int(status or 0),
        merged=os.path.exists(os.path.join(folder, "merged")),
        stdout_full=os.path.exists(os.path.join(folder, "stdout-full")),
        where=_where(os.path.join(folder, "where")))


def judged(folder, run, time_limit=None, output_limit=0):
    """The differences.Judgement on a run (differences.Run) of the case in
    folder."""
    return differences.judge(case_of(folder), run, time_limit, output_limit)


def record(work, ending, stdout=None, stderr=None):
    """Writes what a run did into work/actual/: how it ended
    (results.Ending), and, when given, what it wrote."""
    actual = os.path.join(work, "actual")
    for name, data in (("stdout", stdout), ("stderr", stderr)):
        if data is not None:
            with open(os.path.join(actual, name), "wb") as file:
                file.write(data)
    with open(os.path.join(actual, "ending"), "w", encoding="ascii") as file:
        file.write(ending.text() + "\n")


def judge_files(folder, work, time_limit):
    """Judges the run recorded in work/actual/ against the case in folder,
    as checker/run-case does: writes work/result ("pass", or "fail" and the
    kinds' codes, one a line) and, after a failure, work/report, with the
    command of work/command where there is one. Returns the report, or
    None for a pass."""
    actual = os.path.join(work, "actual")
    run = differences.Run(Ending.from_text(_read(os.path.join(actual, "ending")).decode("ascii")), False,
                          _read(os.path.join(actual, "stdout")), _read(os.path.join(actual, "stderr")))
    found = judged(folder, run, time_limit)
    with open(os.path.join(work, "result"), "w", encoding="ascii") as file:
        file.write("".join(f"{line}\n" for line in ["pass" if found.passed else "fail"] +
                           [kind.code for kind in found.kinds]))
    if found.passed:
        return None
    command = _read(os.path.join(work, "command")).decode("utf-8", "surrogateescape") or None
    text = report(case_of(folder), found, command)
    with open(os.path.join(work, "report"), "w", encoding="utf-8", errors="surrogateescape") as file:
        file.write(text)
    return text


# --- The report --------------------------------------------------------------

def _ending(line):
    return "[no line feed]" if line.unended else "$"


def _given(title, data):
    """A part of what the program was given, on the title's line, each of
    its lines ended by $ (the first MOST_GIVEN lines)."""
    lines = differences.lines_of(differences.decoded(data))
    if not lines:
        return [f"{title}, which is empty"]
    text = "".join(f"{shown(line.text)}{_ending(line)}" for line in lines[:MOST_GIVEN])
    if len(lines) > MOST_GIVEN:
        text += f" [... {len(lines)} lines in all]"
    return [f"{title}: {text}"]


def given_lines(case):
    """What the program was given."""
    lines = []
    if case.stdin:
        lines += _given("given on standard input (the typed entries)", case.stdin)
    if case.input == differences.FOLDER:
        lines.append("given: input.dat is a folder, not a file")
    elif case.input is not None:
        lines += _given("given: input.dat", case.input)
    elif not case.stdin:
        lines.append("given: nothing (no input.dat, and standard input is empty)")
    if case.stdout_full:
        lines.append("standard output is /dev/full, where every write fails")
    return lines


def _window(text, column):
    """What to show of a line: the escaped pieces (names.escaped_characters)
    of all of it, or, for a long line, of a stretch of WIDEST characters
    around its mark at column; and where that stretch begins and ends.
    Only what is shown is escaped, however long the line."""
    if len(text) <= MOST_MEASURED:
        pieces = escaped_characters(text)
        if sum(width(piece) for piece in pieces) <= WIDEST:
            return pieces, 0, len(text)
    start = max(0, column - 1 - WIDEST // 3)
    end = min(len(text), start + WIDEST)
    return escaped_characters(text[start:end]), start, end


def _side(label, stream, lines):
    """One side of a stream that differs: its lines, with the mark under
    the one that differs."""
    first, last = lines[0].number, lines[-1].number
    out = [f"- {label} line {first}:" if first == last else f"- {label} lines {first} to {last}:"]
    for line in lines:
        if line.text is None:
            out.append("  (none: the output ends before it)")
            continue
        pieces, start, end = _window(line.text, stream.column)
        text = ("[...]" if start else "") + "".join(pieces)
        text += "[...]" if end < len(line.text) else _ending(line)
        out.append("  " + text)
        if line.number == stream.line:
            mark = width("[...]" if start else "") + sum(width(p) for p in pieces[:stream.column - 1 - start])
            out.append("  " + " " * mark + "^")
    return out


def stream_lines(stream):
    """Where an output differs: its first line that differs, with a line on
    either side, expected and actual."""
    return ([f"{STREAMS[stream.name][0]}, first at line {stream.line}:"] +
            _side("expected", stream, stream.expected) + _side("actual", stream, stream.actual))


def status_line(status):
    """The statuses, where they differ: the expected one, and how the run
    ended (results.Ending)."""
    if status.expected == "any":
        expected = "an end of the program's own (any status, no signal, no limit)"
    else:
        expected = str(status.expected)
    return f"exit status differs: expected {expected}, but it {status.ending.words(status.time_limit)}"


def kind_lines(kind):
    """A kind of difference: its headline, then its evidence, a line each,
    and its hint, in lines of HINT_WIDTH at most."""
    hint = [line for sentence in kind.hint for line in textwrap.wrap(sentence, HINT_WIDTH)]
    return [f"Kind of difference: {kind.title}"] + [f"  {line}" for line in list(kind.evidence) + hint]


def report(case, judgement, command=None):
    """The report on a run that differs from its case, as text; command,
    where given, is how to run it again in a shell."""
    lines = given_lines(case)
    for stream in judgement.streams:
        lines += stream_lines(stream)
    if judgement.status is not None:
        lines.append(status_line(judgement.status))
    place = judgement.place
    if place is not None:
        lines.append(f'{place.document}:{place.line}: here the run of "{place.command}" (line {place.command_line})'
                     f" differs from {place.document}")
    for kind in judgement.kinds:
        lines += kind_lines(kind)
    if command:
        lines += ["--- command", command.rstrip("\n")]
    return "\n".join(lines) + "\n"


def _whole_side(title, data):
    """One output, each line ended by $: its first MOST_WHOLE lines, as far
    as the first WHOLE_BYTES bytes of them go, each line cut after
    WHOLE_LINE bytes; a cut line ends in how many bytes were left out, and
    a line tells how many lines were. Only what is shown is read line by
    line and escaped."""
    total = data.count(b"\n") + (1 if data and not data.endswith(b"\n") else 0)
    out = [f"{title}:" if total else f"{title}: none"]
    start = used = 0
    while len(out) - 1 < min(total, MOST_WHOLE) and used < WHOLE_BYTES:
        end = data.find(b"\n", start)
        ended = end >= 0
        end = end if ended else len(data)
        cut = _cut(data, start, min(end, start + WHOLE_LINE))
        text = shown(differences.decoded(data[start:cut]))
        if cut < end:
            text += f"[... {end - cut} more bytes]"
        else:
            text += "$" if ended else "[no line feed]"
        out.append(f"  {text}")
        used += cut - start
        start = end + 1
    if len(out) - 1 < total:
        out.append(f"  [... {total - len(out) + 1} more lines]")
    return out


def _cut(data, start, cut):
    """Where to cut data between start and cut, at the latest: not within
    a character of UTF-8."""
    if cut >= len(data):
        return cut
    for _ in range(3):
        if cut > start and data[cut] & 0xC0 == 0x80:
            cut -= 1
    return cut


def whole(case, run, judgement):
    """The whole of each output that differs, expected and actual, each
    line ended by $, as text: what the page folds under a difference."""
    lines = []
    for stream in judgement.streams:
        want, got = (case.stderr, run.stderr) if stream.name == "stderr" else (case.stdout, run.stdout)
        name = STREAMS[stream.name][1]
        lines += _whole_side(f"expected {name}", want) + _whole_side(f"actual {name}", got)
    return "\n".join(lines) + "\n" if lines else ""
