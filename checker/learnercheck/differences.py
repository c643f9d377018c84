"""What differs between what a case expects and what a run of it did,
and of what kind: the one judge of every run, ./check's and the test
suite's. It works on data alone: judge.py reads a case's folder and
renders what is found here. It is the same in every locale: an output
is taken as UTF-8, and a byte that is no UTF-8 as itself.

A run passes when its status is the one expected ("any": an end of its
own, no signal and no time limit) and each of its outputs is the
expected one, byte for byte. Otherwise the Judgement says, for each
stream that differs, where it first differs and the lines around it,
and the kinds of difference. A kind is named only where it is what
differs, with its evidence, and with a hint only where the hint is sure
to be right.

Whatever a run printed (up to the runner's limit, 1 MiB a stream), it is
judged on every byte, and quickly: where outputs part, and what they
hold alike, is found by comparing whole stretches of text, which Python
does at C's speed; lines are read one by one only where they differ, and
of their numbers no more than MOST_PAIRS pairs. Evidence quotes a few
characters of them."""

import functools
import itertools
import math
import re
import sys
from collections import namedtuple

from .names import escaped_characters
from .results import End

# A case as data: standard input; input.dat (None, its bytes, or FOLDER);
# the expected outputs; the expected status (a number, or "any"); whether
# the two outputs are one, as on a terminal; whether standard output is
# /dev/full; the line on how the collection computes (or None); and where
# a document shows the run (Where, or None).
Case = namedtuple("Case", "stdin input stdout stderr status merged stdout_full where")
FOLDER = "folder"
# What a run did: how it ended (results.Ending), whether its control
# group's memory limit ended any of its processes, and its outputs.
Run = namedtuple("Run", "ending out_of_memory stdout stderr")
# Where a document (README.md) shows a run: its name, the line of the
# command and the command, the line on which each line of the output
# stands and then the line after them, the line of its status (or None),
# and how many characters of the output each line of the document under
# the command holds (a line of output with typed entries spans several).
Where = namedtuple("Where", "document command_line command output_lines status_line pieces", defaults=[()])
# The line of that document at which the run differs.
Place = namedtuple("Place", "document line command_line command")
# A line of an output: its number (from 1), its text (None where the
# output ends before it), and whether it ends without a line feed.
Line = namedtuple("Line", "number text unended")
# A stream that differs: "stdout", "stderr" or "merged" (the two as on a
# terminal); the number of its first line that differs and the column of
# that line's first differing character (both from 1); and the lines
# around it, expected and actual.
Stream = namedtuple("Stream", "name line column expected actual")
# A status that differs: the expected one (a number or "any"), how the
# run ended (results.Ending), and its time limit in seconds (or None).
Status = namedtuple("Status", "expected ending time_limit")
# A kind of difference: its code (a key of TITLES), its headline, its
# evidence, a tuple of lines, and its hint, a tuple of sentences.
Kind = namedtuple("Kind", "code title evidence hint")
# The verdict on a run: whether it passed, the Streams that differ, the
# Status where it differs, the Kinds, and the Place where a document shows
# the run.
Judgement = namedtuple("Judgement", "passed streams status kinds place")

PASSED = Judgement(True, (), None, (), None)

# Each kind's code, and its headline where one line names it.
TITLES = {
    "time": "it did not finish within its time limit",
    "output": "it printed more than the output limit",
    "memory": "it used more memory than its limit allows",
    "sanitizer": "undefined behaviour or a memory error, found by the sanitizers",
    "signal": "it was ended by a signal, a crash",
    "stream": "the right text, on the wrong stream",
    "took": "it took an input that the collection refuses",
    "refused": "it refused an input that the collection takes",
    "whitespace": "only white space differs",
    "notation": "numbers in another form than a stream's default",
    "digits": "only the last digits of a number differ",
    "whole": "a whole number where the collection prints a real one",
    "numbers": "a number differs",
    "row-more-end": "a row too many at the end of a table",
    "row-fewer-end": "a row too few at the end of a table",
    "row-more-start": "a row too many at the start of a table",
    "row-fewer-start": "a row too few at the start of a table",
    "lines-more": "lines that the collection does not print",
    "lines-fewer": "lines missing",
    "text-more": "text that the collection does not print",
    "text-fewer": "text missing",
    "status": "the exit status differs",
}

# What a signal usually means.
CRASHES = {"ABRT": "an uncaught exception, a failed assertion, or no memory left",
           "SEGV": "a memory access out of bounds, or through a bad pointer",
           "FPE": "a whole number divided by zero"}
# The words of a run's outputs that tell that its memory ran out, and that
# the sanitizers found something.
OUT_OF_MEMORY = ("std::bad_alloc", "hard rss limit exhausted", "out of memory")
SANITIZERS = ("runtime error:", "Sanitizer")
SANITIZER_WIDEST = 200

# A number as the collection prints one: digits, a point, an exponent; a
# minus sign belongs to it, a plus sign does not.
NUMBER = re.compile(r"-?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?")
WHITE = " \t\r\n"
_WHITE_NAMES = {" ": "blank", "\t": "tab", "\r": "carriage return", "\n": "line end"}
# The most cells of the table of interleavings that the wrong-stream
# test fills.
_MOST_CELLS = 400000


def decoded(data):
    """An output as text: UTF-8, with any byte that is none kept as itself."""
    return data.decode("utf-8", "surrogateescape")


def quoted(text, most=60):
    """A text shown in quotes, a line feed as $, cut after most characters
    (of a long text, only those are escaped)."""
    text = text[:most + 1]
    pieces = ["$" if char == "\n" else piece for char, piece in zip(text, escaped_characters(text))]
    if len(pieces) > most:
        pieces = pieces[:most] + ["[...]"]
    return '"' + "".join(pieces) + '"'


# --- Where the outputs part --------------------------------------------

def common_prefix(a, b):
    """How many characters (or bytes) two texts begin with alike, found by
    comparing ever shorter stretches: at C's speed, however long they
    are, never a character at a time."""
    most = min(len(a), len(b))
    if a[:most] == b[:most]:
        return most
    # a[:alike] == b[:alike], and they differ within [alike, differs).
    alike, differs = 0, most
    while differs - alike > 1:
        middle = (alike + differs) // 2
        if a[alike:middle] == b[alike:middle]:
            alike = middle
        else:
            differs = middle
    return alike


def common_suffix(a, b):
    """How many characters (or bytes) two texts end with alike."""
    most = min(len(a), len(b))
    if a[len(a) - most:] == b[len(b) - most:]:
        return most
    alike, differs = 0, most
    while differs - alike > 1:
        middle = (alike + differs) // 2
        if a[len(a) - middle:len(a) - alike] == b[len(b) - middle:len(b) - alike]:
            alike = middle
        else:
            differs = middle
    return alike


def lines_of(text):
    """The Lines of a text."""
    if not text:
        return []
    parts = text.split("\n")
    unended = parts[-1] != ""
    if not unended:
        parts.pop()
    return [Line(number, part, unended and number == len(parts)) for number, part in enumerate(parts, 1)]


def line_count(text):
    """How many Lines a text has, as lines_of() counts them."""
    return text.count("\n") + (1 if text and not text.endswith("\n") else 0)


def _line_at(text, start, number):
    """The Line of a text that begins at start, and where the next one
    begins; None where the text ends before it."""
    if start >= len(text):
        return None, start
    end = text.find("\n", start)
    if end < 0:
        return Line(number, text[start:], True), len(text)
    return Line(number, text[start:end], False), end + 1


def _stream(name, want, got):
    """The Stream where two texts first differ: its line, its column, and
    a line of context on either side. Where they part is found in the
    texts themselves, not line by line: a million lines cost no more than
    one."""
    parting = common_prefix(want, got)
    start = want.rfind("\n", 0, parting) + 1
    line = want.count("\n", 0, start) + 1
    # The line's start is the same in both, which are alike up to parting.
    column = parting - start + 1

    def around(text):
        region = []
        if line > 1:
            region.append(Line(line - 1, text[text.rfind("\n", 0, start - 1) + 1:start - 1], False))
        found, after = _line_at(text, start, line)
        region.append(found or Line(line, None, False))
        if found:
            following, _ = _line_at(text, after, line + 1)
            region += [following] if following else []
        return tuple(region)
    return Stream(name, line, column, around(want), around(got))


def _place(where, streams, status):
    """The line of the document at which the run differs: that on which
    the first output line that differs stands, or that of its status, or
    of its command."""
    if where is None:
        return None
    if streams and streams[0].name in ("stdout", "merged") and where.output_lines:
        number = min(streams[0].line, len(where.output_lines)) - 1
        line = where.output_lines[number]
        column = streams[0].column
        # Of a line of output that spans lines of the document, the one
        # that holds the column where it differs.
        while (number + 1 < len(where.output_lines) and line + 1 < where.output_lines[number + 1]
               and line - where.command_line - 1 < len(where.pieces)
               and column > where.pieces[line - where.command_line - 1]):
            column -= where.pieces[line - where.command_line - 1]
            line += 1
    elif status is not None and where.status_line is not None:
        line = where.status_line
    else:
        line = where.command_line
    return Place(where.document, line, where.command_line, where.command)


# --- The kinds of difference ---------------------------------------------

def _kind(code, title=None, evidence=(), hint=()):
    return Kind(code, title or TITLES[code], tuple(evidence), tuple(hint))


def _limits(run, time_limit, output_limit, status_same):
    """The kind where a limit, a signal or the sanitizers ended the run,
    else None."""
    words = decoded(run.stderr + run.stdout)
    ending = run.ending
    if ending.end is End.TIME:
        seconds = f" of {time_limit} seconds" if time_limit else ""
        return _kind("time", f"{TITLES['time']}{seconds}",
                     hint=["Is a loop never ending, or is it waiting for input that never comes?"])
    if ending.end is End.OUTPUT or (output_limit and len(run.stdout) >= output_limit):
        limit = f" of {output_limit} bytes" if output_limit else ""
        return _kind("output", f"{TITLES['output']}{limit}", hint=["Is a loop never ending?"])
    if ending.end is End.MEMORY or run.out_of_memory or any(word in words for word in OUT_OF_MEMORY):
        return _kind("memory")
    if any(word in words for word in SANITIZERS):
        return _kind("sanitizer", evidence=_sanitizer_line(words),
                     hint=["Their report, in the error output, names the file and the line."])
    if ending.end is End.SIGNALLED and not status_same:
        name = ending.signal_name()
        called = f"SIG{name}" if name else f"number {ending.number}"
        return _kind("signal", f"it was ended by the signal {called}, a crash",
                     evidence=[f"SIG{name}: {CRASHES[name]}."] if name in CRASHES else [],
                     hint=["Check it with ./check --sanitize: the sanitizers name the file and the line"
                           " where it goes wrong."])
    return None


def _sanitizer_line(words):
    """The sanitizers' first line, the file's folders left out, so that a
    source deep in folders still shows its line and what went wrong there
    (at most SANITIZER_WIDEST characters)."""
    # The line of the first of their words, found without splitting the
    # whole output into lines.
    first = min(place for place in (words.find(word) for word in SANITIZERS) if place >= 0)
    end = words.find("\n", first)
    line = words[words.rfind("\n", 0, first) + 1:end if end >= 0 else len(words)]
    line = re.sub(r"^\S*/(?=[^/\s]+:[0-9]+:[0-9]+: runtime error:)", "", line.strip())
    if len(line) > SANITIZER_WIDEST:
        line = line[:SANITIZER_WIDEST] + "[...]"
    return [f"The sanitizers say: {line}"]


def _interleaves(whole, first, second):
    """Whether whole is first and second interleaved, each in its order;
    None where that would take too long to tell."""
    if len(whole) != len(first) + len(second):
        return False
    if (len(first) + 1) * (len(second) + 1) > _MOST_CELLS:
        return None
    # reach: the counts i of first's characters that whole[:k] can hold,
    # the rest of it being second's first k - i.
    reach = {0}
    for k, char in enumerate(whole):
        reach = {i + step for i in reach for step in (0, 1)
                 if (step and i < len(first) and first[i] == char)
                 or (not step and 0 <= k - i < len(second) and second[k - i] == char)}
        if not reach:
            return False
    return True


def _same_lines(a, b):
    """Whether two lists hold the same lines, in any order."""
    return len(a) == len(b) and sorted(a) == sorted(b)


# What str.splitlines() ends a line at ("\r\n" is one end).
LINE_ENDS = "\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029"


def _line_total(text):
    """How many lines str.splitlines() makes of a text, and how many
    characters they hold, told without splitting it."""
    ends = sum(text.count(end) for end in LINE_ENDS)
    lines = ends - text.count("\r\n") + (1 if text and text[-1] not in LINE_ENDS else 0)
    return lines, len(text) - ends


def _moved_lines(want_out, want_err, got_out, got_err):
    """Whether the program wrote the expected lines, but some of them to
    the other stream. How many lines the outputs have, and how many
    characters they hold, tell almost any two apart at C's speed: only
    where those agree are the lines sorted to tell for sure."""
    totals = [_line_total(text) for text in (want_out, want_err, got_out, got_err)]
    if [a + b for a, b in zip(*totals[:2])] != [a + b for a, b in zip(*totals[2:])]:
        return False
    wanted, found = want_out.splitlines(), got_out.splitlines()
    return (_same_lines(wanted + want_err.splitlines(), found + got_err.splitlines())
            and not _same_lines(wanted, found))


def _stream_kind(want_out, want_err, got_out, got_err):
    """The wrong-stream kind: the program wrote the expected text, but some
    of it to the other stream, even on a line with other output; else
    None."""
    moved = direction = None
    if not want_err and got_err and _interleaves(want_out, got_out, got_err):
        moved, direction = got_err, "out"
    elif not want_out and got_out and _interleaves(want_err, got_err, got_out):
        moved, direction = got_out, "err"
    elif _moved_lines(want_out, want_err, got_out, got_err):
        direction = "err" if len(got_out) > len(want_out) else "out"
    else:
        return None
    if direction == "out":
        evidence = ["What belongs in standard output went to the error output"
                    + (f": {quoted(moved)}." if moved else ".")]
    else:
        evidence = ["What belongs in the error output went to standard output"
                    + (f": {quoted(moved)}." if moved else ".")]
    return _kind("stream", evidence=evidence)


def _refusal(case, run):
    """The kind where the program refused an input that the collection
    takes (it printed no answer, and ended with another status), or took
    one that it refuses (it ended with status 0 where the collection
    prints its warning alone); else None."""
    if case.stdout_full or case.status == "any" or not run.ending.own:
        return None
    status = run.ending.number
    answered = line_count(decoded(run.stdout)) > (1 if case.merged else 0)
    if case.status == 0 and status != 0 and not answered:
        said = decoded(run.stderr).partition("\n")[0]
        said = f", and wrote {quoted(said)} to the error output" if said else ""
        return _kind("refused", evidence=[f"The collection takes it and ends with status 0; the program ended"
                                          f" with status {status}{said}."])
    if case.status != 0 and status == 0 and (case.merged or not case.stdout):
        said = decoded(case.stderr).partition("\n")[0]
        said = f" and writes {quoted(said)} to the error output" if said else ""
        return _kind("took", evidence=[f"The collection ends with status {case.status}{said}; the program"
                                       " ended with status 0."])
    return None


def _white(wants, gots):
    """The white-space kind, with where white space first differs, where
    the outputs differ in nothing else; else None."""
    if [_without_white(w) for w in wants] != [_without_white(g) for g in gots]:
        return None
    want, got = next((w, g) for w, g in zip(wants, gots) if w != g)
    i = common_prefix(want, got)
    x, y = want[i:i + 1], got[i:i + 1]
    if x in _WHITE_NAMES and y in _WHITE_NAMES:
        what = f"A {_WHITE_NAMES[y]} where the collection prints a {_WHITE_NAMES[x]}"
    elif x in _WHITE_NAMES:
        what = f"A {_WHITE_NAMES[x]} missing"
    else:
        what = f"A {_WHITE_NAMES[y]} too many"
    return _kind("whitespace", evidence=[f"{what} {_where_in(want, i)}."])


def _where_in(text, place):
    """Where in a text a place is: its line, and what stands before it."""
    line = text.count("\n", 0, place) + 1
    before = text[max(text.rfind("\n", 0, place) + 1, place - 30):place]
    return f"in line {line}, after {quoted(before)}" if before else f"at the start of line {line}"


def _without_white(text):
    """A text without its white space: each kind taken out in a pass of
    its own, at C's speed whatever characters the text holds."""
    for char in WHITE:
        text = text.replace(char, "")
    return text


# --- Numbers ---------------------------------------------------------------

def _default(value):
    """A double as a C++ stream prints it by default: six significant
    digits, no trailing zeros, exponent form for large and small ones."""
    return "%g" % value


def _unit(value, scale):
    """One unit of the sixth significant digit of value, as the collection
    prints it; for 0, of the largest number beside it (scale, a number, or
    a function that gives it)."""
    size = abs(value) or (scale() if callable(scale) else scale) or 1.0
    return 10.0 ** (math.floor(math.log10(size)) - 5)


# The smallest double with all its digits: below it, a subnormal's.
SMALLEST_NORMAL = sys.float_info.min
# The smallest number whose whole part alone, printed, tells of an int.
SMALLEST_CUT = 1e-6
# The most characters of a number that a line of evidence shows.
MOST_DIGITS = 24
# The most pairs of differing numbers that are told apart one by one (a
# table of the collection's has a few dozen): of more, a run is told
# that numbers differ, and no more.
MOST_PAIRS = 1000


def _number(text):
    return text if len(text) <= MOST_DIGITS else text[:MOST_DIGITS] + "[...]"


# A pair of numbers that differ: the expected and actual text, their
# values, the column (its line's text around numbers, and its place
# there), what it is ("notation" alone, "digits", "cut", "whole", "int",
# "other"), and whether the actual one is printed in another form than the
# stream's default.
Pair = namedtuple("Pair", "want got want_value got_value column category other_form")


def _pair(want, got, column, scale):
    e, a = float(want), float(got)
    if not (math.isfinite(e) and math.isfinite(a)):
        return Pair(want, got, e, a, column, "other", False)
    whole_text = re.fullmatch(r"-?[0-9]+", got) is not None
    other_form = _default(a) != got and not whole_text
    if other_form and _default(a) == want:
        return Pair(want, got, e, a, column, "notation", True)
    if whole_text and _default(a) != got and _default(a) == want:
        return Pair(want, got, e, a, column, "int", False)
    if max(abs(e), abs(a)) < SMALLEST_NORMAL or (e and abs(a - e) <= _unit(e, scale) * 1.000001):
        # Within the last digit printed; or both subnormal, where another
        # order of the same operations loses more than the last digit. A 0
        # has no last digit to differ in.
        return Pair(want, got, e, a, column, "digits", other_form)
    if e != int(e) and whole_text:
        # A positive number without its fraction. For a negative one, the
        # whole number nearer zero is as much the collection's plus a
        # constant; for one too small for a float, its 0 is a float's.
        if e >= SMALLEST_CUT and a == math.trunc(e):
            return Pair(want, got, e, a, column, "cut", False)
        if abs(a - e) >= 1:
            return Pair(want, got, e, a, column, "whole", False)
    return Pair(want, got, e, a, column, "other", other_form)


def _pairs(want, got, alike=False):
    """The pairs of numbers that differ where two texts are the same around
    their numbers (alike: they are known to be), the first MOST_PAIRS + 1
    of them at most; None where the texts are not the same around them.
    Only the stretch of lines from the first that differs to the last is
    read, and its numbers only as far as the pairs go."""
    # The lines before the first that differs are alike, and so are those
    # after the last: the same text, around their numbers too.
    first = want.rfind("\n", 0, common_prefix(want, got)) + 1
    last = want.find("\n", len(want) - common_suffix(want, got))
    if last < first:
        last = len(want)
    want, got = want[first:last], got[first:len(got) - len(want) + last]
    if not (alike or _same_shape(want, got)):
        return None
    pairs = []
    for a, b in zip(want.split("\n"), got.split("\n")):
        if len(pairs) > MOST_PAIRS:
            break
        if a == b:
            continue
        around, scale = _shape(a), _scale_of(a)
        differing = ((x.group(), y.group(), i) for i, (x, y) in enumerate(zip(NUMBER.finditer(a), NUMBER.finditer(b)))
                     if x.group() != y.group())
        pairs += [_pair(x, y, (around, i), scale)
                  for x, y, i in itertools.islice(differing, MOST_PAIRS + 1 - len(pairs))]
    return pairs


def _scale_of(line):
    """The largest of the finite numbers of a line, as _unit() takes it:
    read only where it is asked for."""
    @functools.cache
    def scale():
        values = [abs(float(x)) for x in NUMBER.findall(line) if math.isfinite(float(x))]
        return max(values, default=0.0)
    return scale


def _pattern(pairs):
    """A line on what the differing numbers of one column have in common,
    where at least two differ and each is the collection's plus the same
    amount, or times the same factor; else None."""
    if len(pairs) < 2 or len({p.column for p in pairs}) != 1:
        return None
    first = pairs[0]
    said = f"In each of the {len(pairs)} lines where it differs, that number is"
    offset = first.got_value - first.want_value
    # How far each is from the same amount, or the same factor, in units
    # of what rounding to six digits allows; the nearer of the two, where
    # it is within them.
    spread = max(abs((p.got_value - p.want_value) - offset) / (_unit(p.want_value, 1) + _unit(first.want_value, 1))
                 for p in pairs)
    factor_spread = math.inf
    if all(p.want_value for p in pairs):
        factor = first.got_value / first.want_value
        factor_spread = max(abs(p.got_value / p.want_value - factor) / (4e-5 * abs(factor) or 1) for p in pairs)
    if factor_spread < spread and factor_spread <= 1:
        # Read off numbers rounded to six digits, a factor is known to
        # five at most, and only about.
        return f"{said} about {'%.5g' % factor} times the collection's."
    if spread <= 1:
        # An amount is told as it is where every line shows it so, else
        # about.
        about = "" if len({_default(p.got_value - p.want_value) for p in pairs}) == 1 else "about "
        return (f"{said} {about}{_default(abs(offset))} {'more' if offset > 0 else 'less'}"
                " than the collection's.")
    return None


# What the collection prints, as a fact of its outputs: no hint of the
# code, which only a witness tells (witness.py).
NOTATION = "The collection prints each number as a stream does by default: six significant digits at most."


def _number_kinds(pairs):
    """The kinds of the differing numbers of texts that are the same around
    them. Numbers in another form than the default are that kind alone:
    their values cannot be held to the collection's digits. Of more than
    MOST_PAIRS pairs, no more is told than that numbers differ."""
    form = [p for p in pairs if p.other_form]
    if form:
        return [_kind("notation", evidence=[f"{_number(form[0].got)} where the collection prints {form[0].want}.",
                                            NOTATION])]
    if len(pairs) > MOST_PAIRS:
        p = next((p for p in pairs if p.category not in ("notation", "digits")), pairs[0])
        return [_kind("numbers", evidence=[f"{_number(p.got)} where the collection prints {_number(p.want)}."])]
    others = [p for p in pairs if p.category not in ("notation", "digits")]
    if not others:
        first = pairs[0]
        return [_kind("digits", evidence=[f"{_number(first.got)} where the collection prints {_number(first.want)}."])]
    pattern = _pattern(others)
    cut = [p for p in others if p.category in ("cut", "int")]
    whole = [p for p in others if p.category == "whole"]
    if pattern is None and cut:
        p = cut[0]
        if p.category == "cut":
            evidence = f"{_number(p.got)} is {_number(p.want)} without its fraction."
        else:
            evidence = f"{_number(p.got)}: an int prints every digit, where a double prints {p.want}."
        return [_kind("whole", evidence=[evidence])]
    if pattern is None and whole:
        p = whole[0]
        return [_kind("whole", evidence=[f"{_number(p.got)} where the collection prints {p.want}: not even"
                                         f" {p.want} without its fraction."])]
    p = others[0]
    return [_kind("numbers", evidence=[f"{_number(p.got)} where the collection prints {_number(p.want)}."] +
                  ([pattern] if pattern else []))]


# --- Text left out or added ------------------------------------------------

def _inserted(longer, shorter):
    """Where longer is shorter with one piece of text added: (its place,
    its length), the piece moved to begin a line where it can; else None."""
    size = len(longer) - len(shorter)
    if size <= 0:
        return None
    start = common_prefix(longer, shorter)
    if longer[start + size:] != shorter[start:]:
        return None
    # The same text added one place earlier, while the piece's last
    # character is the one before it: at each place from lowest to start.
    # The latest of them that begins a line, else that ends one, else the
    # first.
    lowest = start - common_suffix(longer[:start], longer[size:start + size])
    at_line = longer.rfind("\n", max(lowest - 1, 0), start)
    if at_line >= 0 or lowest == 0:
        return at_line + 1, size
    ends_line = longer.rfind("\n", lowest + size - 1, start + size)
    if ends_line >= 0:
        return ends_line - size + 1, size
    return lowest, size


def _fraction(line):
    """Whether a line holds a number with a fraction, as a float's counter
    may give."""
    return any(float(number) != int(float(number)) for number in NUMBER.findall(line)
               if math.isfinite(float(number)))


def _numbered(text):
    """Whether a text holds a number: a digit, found at C's speed, where
    the pattern of a number is slow to tell that a long text holds none."""
    return any(digit in text for digit in "0123456789")


def _shape(text):
    """A text with each number as #."""
    return NUMBER.sub("#", text) if _numbered(text) else text


_DIGITS_AS_0 = str.maketrans("123456789", "000000000")


def _same_shape(want, got):
    """Whether two texts are the same around their numbers: told at once
    where they have more line ends than the other, or where their digits
    stand in the same places (the pattern of a number tells no digit from
    another); else by their shapes."""
    if want.count("\n") != got.count("\n"):
        return False
    if want.isascii() and got.isascii() and want.translate(_DIGITS_AS_0) == got.translate(_DIGITS_AS_0):
        return True
    return _shape(want) == _shape(got)


def _row_kind(lines, index, more):
    """The kind where the line at index of lines (the longer output's) is
    a row at the end or the start of a table of lines alike; else None."""
    line = lines[index]
    if not _numbered(line):
        return None
    before = lines[index - 1] if index > 0 else None
    after = lines[index + 1] if index + 1 < len(lines) else None
    alike = lambda other: other is not None and _shape(other) == _shape(line)  # noqa: E731
    if (alike(before) or (before is not None and not _numbered(before))) and not alike(after):
        return _kind(f"row-{'more' if more else 'fewer'}-end",
                     evidence=[f"The program prints a last row {quoted(line)}, which the collection does not."
                               if more else
                               f"The collection prints a last row {quoted(line)}, which the program does not."])
    if alike(after) and not alike(before):
        return _kind(f"row-{'more' if more else 'fewer'}-start",
                     evidence=[f"The program prints a first row {quoted(line)}, which the collection does not."
                               if more else
                               f"The collection prints a first row {quoted(line)}, which the program does not."])
    return None


def _nearby(text, start):
    """The line of a text that begins at start, with the lines on either
    side of it, where there are: the lines, and the place of that line
    among them, as _row_kind() takes them."""
    lines = []
    if start > 0:
        lines.append(text[text.rfind("\n", 0, start - 1) + 1:start - 1])
    line, after = _line_at(text, start, 0)
    lines.append(line.text)
    following, _ = _line_at(text, after, 0)
    if following:
        lines.append(following.text)
    return lines, 1 if start > 0 else 0


def _insertion_kind(want, got):
    """The kind where one output is the other with a piece of text added or
    left out; else None."""
    found = _inserted(got, want)
    more = found is not None
    if not more:
        found = _inserted(want, got)
    if found is None:
        return None
    longer = got if more else want
    place, size = found
    piece = longer[place:place + size]
    whole_lines = (place == 0 or longer[place - 1] == "\n") and (piece.endswith("\n") or place + size == len(longer))
    if whole_lines:
        index = longer.count("\n", 0, place)
        count = piece.count("\n") + (not piece.endswith("\n"))
        if count == 1:
            row = _row_kind(*_nearby(longer, place), more)
            if row:
                return row
        first = index + 1
        which = f"line {first}" if count == 1 else f"lines {first} to {first + count - 1}"
        if more:
            title = "a line that the collection does not print" if count == 1 else f"{count} {TITLES['lines-more']}"
            evidence = f"The program prints {which}, {quoted(piece)}, which the collection does not."
        else:
            title = "a line missing" if count == 1 else f"{count} lines missing"
            evidence = f"The collection prints {which}, {quoted(piece)}, which the program leaves out."
        return _kind("lines-more" if more else "lines-fewer", title, evidence=[evidence])
    where = _where_in(longer, place)
    if more:
        evidence = f"The program prints {quoted(piece)} {where}, which the collection does not."
    else:
        evidence = f"The collection prints {quoted(piece)} {where}, which the program leaves out."
    return _kind("text-more" if more else "text-fewer", evidence=[evidence])


# --- The judge -------------------------------------------------------------

def status_same(case, run):
    """Whether a run ended as the case expects."""
    if case.status == "any":
        return run.ending.own
    if run.ending.end is End.SIGNALLED:
        # An expected status above 128 is a shell's for a signal: 137, for
        # SIGKILL, as README's runs show it.
        return case.status == 128 + run.ending.number
    return run.ending.own and run.ending.number == case.status


def judge(case, run, time_limit=None, output_limit=0):
    """The Judgement on a run of a case; time_limit and output_limit (in
    seconds and bytes, 0 for none) are what the run was given."""
    same = status_same(case, run)
    outputs = (("merged" if case.merged else "stdout", case.stdout, run.stdout), ("stderr", case.stderr, run.stderr))
    if same and all(want == got for _, want, got in outputs):
        return PASSED
    texts = [(name, decoded(want), decoded(got)) for name, want, got in outputs]
    streams = tuple(_stream(name, want, got) for name, want, got in texts if want != got)
    status = None if same else Status(case.status, run.ending, time_limit)
    return Judgement(False, streams, status, tuple(_kinds(case, run, texts, same, time_limit, output_limit)),
                     _place(case.where, streams, status))


def _kinds(case, run, texts, same, time_limit, output_limit):
    limit = _limits(run, time_limit, output_limit, same)
    if limit:
        return [limit]
    differing = [(want, got) for _, want, got in texts if want != got]
    if not differing:
        return [_kind("status", evidence=[f"The program {run.ending.words()}, where the collection"
                                          f" ends with status {case.status}; both print what they should."])]
    if not case.merged and not case.stdout_full:
        kind = _stream_kind(texts[0][1], texts[1][1], texts[0][2], texts[1][2])
        if kind:
            return [kind]
    if not same:
        kind = _refusal(case, run)
        if kind:
            return [kind]
    kind = _white([want for want, _ in differing], [got for _, got in differing])
    if kind:
        return [kind]
    kinds = []
    for want, got in differing:
        kinds += [k for k in _text_kinds(want, got) if k.code not in [each.code for each in kinds]]
    return kinds


def _text_kinds(want, got):
    """The kinds of difference of two texts of one stream."""
    pairs = _pairs(want, got)
    if pairs:
        return _number_kinds(pairs)
    kind = _insertion_kind(want, got)
    if kind:
        return [kind]
    return _row_and_numbers(want, got)


def _row_and_numbers(want, got):
    """The kinds where one text has a row more than the other at the end or
    the start of a table, and their other lines differ in numbers alone (a
    float's sum may give both); else none."""
    if abs(_line_total(want)[0] - _line_total(got)[0]) != 1:
        return []
    wanted, found = want.splitlines(keepends=True), got.splitlines(keepends=True)
    more = len(found) == len(wanted) + 1
    longer, shorter = (found, wanted) if more else (wanted, found)
    # Each line's shape, from the shape of the whole text, in one pass: a
    # number holds no line end.
    long_shapes, short_shapes = (_shape(text).splitlines(keepends=True) for text in ((got, want) if more else
                                                                                    (want, got)))
    index = next((i for i, (a, b) in enumerate(zip(long_shapes, short_shapes)) if a != b), len(shorter))
    if long_shapes[:index] + long_shapes[index + 1:] != short_shapes:
        return []
    rest = longer[:index] + longer[index + 1:]
    row = _row_kind([line.rstrip("\n") for line in longer[max(0, index - 1):index + 2]], min(index, 1), more)
    if row is None:
        return []
    pairs = _pairs(*(("".join(shorter), "".join(rest)) if more else ("".join(rest), "".join(shorter))), True)
    return [row] + (_number_kinds(pairs) if pairs else [])
