"""Reads the example runs that a Markdown text shows, for readme_runs() in
ReadmeRuns.cmake, so that the text and the programs cannot drift apart. A
run is a fenced block whose info string is "console":

  ```console
  $ echo 1 1 300 310 5 > input.dat
  $ ./gastable
  Printing of pressure as a function of temperature
  ...
  $ echo $?
  0
  ```

Fences are read as CommonMark reads them: three or more backticks or
tildes, closed by a fence of the same character at least as long; the
info string's first word names the block's kind. A fence may be
indented (as in a list item), and the block's lines lose that much
indentation. Nothing that looks like a run is passed over in silence: a
line beginning with "$ " anywhere but in a console block (in another
fenced block, an indented code block, a quote or prose, after any
indentation), a fenced block in a quote, and a block left open at the
end each stop the configuration, naming their line.

A line that begins with "$ " is a command; the lines under it, up to the
next command or the end of the block, are what a terminal shows for it:
standard output and standard error as they interleave. Four commands
are understood, and any other stops the configuration, naming its line:

  ./<program>                runs a program of the build (add_program)
  ./check <paths>            runs ./check from the collection's folder
  echo <words> > input.dat   writes the words, one blank between each,
                             and a line end to input.dat
  echo $?                    shows the exit status of the run right
                             above it

What the user types at the prompts stands in an HTML comment right above
the block, one entry a line; it is the standard input of the block's one
program run:

  <!-- typed:
  1.5
  2
  -->

A terminal echoes each entry after its prompt, so the run shows it at the
end of a line. Taken in order, each entry is cut from the end of the
first line that ends with it, together with that line's end; the rest is
what the program writes. A run without such a comment gets an empty
standard input, as if Ctrl-D were pressed at its first prompt. A comment
without entries, a second comment for one block, and entries that no
console block follows each stop the configuration.

Each run of a program or of ./check is a golden case of its own, data
that checker/run-case runs and reports on, as GoldenTest.cmake's: the
test <file name>:<line of its command>, whose folder <root>/<that name>/
holds expected/, the case. It is given the block's typed entries and the
input.dat that the block wrote before it, expects the lines under its
command, standard output and standard error together, and the status
that an "echo $?" right after it shows; without one, an end of its own
(no signal, no time limit). expected/where names the text's lines, so
that a failure names the line where the run first differs from the text.

The text is read as CMake's file(READ) reads it, a line end being "\\n"
with one "\\r" before it dropped, and taken a byte a character (Latin-1),
so that lengths and cuts count bytes whatever the encoding.

  readme_runs.py <text> <root> <calls> <program>...

reads the text, whose programs are <program>..., writes each case's
expected/ folder in <root>, and writes <calls>, a CMake file of one call
a case, each argument a bracket argument:

  _readme_program_run(<test> <program> <input.dat> <description> <typed entry>...)
  _readme_check_run(<test> <argument of ./check>...)

<input.dat> is "<none>" where the block wrote none; <description> is the
line that ./check shows for the case. The typed entries are passed, not
the standard input that they make: no entry holds a line end, and CMake
reads a "\r" before a line end in its files as nothing. Where the text
breaks a rule, it writes nothing and says why on standard error, naming
<text's name>:<line>, with status 1.
"""

import os
import re
import sys
from collections import namedtuple

# A fence that opens a block: its run of backticks or tildes, the length
# of the indentation before it, and the first word of its info string.
Fence = namedtuple("Fence", "marker indent kind")
# A console block: its lines (without the fence's indentation), the first
# of them on line first, and the entries typed at its prompts.
Block = namedtuple("Block", "first lines typed heading")
# A command of a block, on line line, and the lines it shows.
Command = namedtuple("Command", "line text shown")
# What a command shows with the typed entries cut out: the text, the line
# on which each of its lines begins and then the line after it, the
# entries that end no line, and how many characters of the text each
# line shown holds (a line's end not counted), so that a column of the
# text can be told as a line of the document.
Output = namedtuple("Output", "text starts left pieces")
# A run of a program, or of ./check (program None, arguments its
# arguments, description None), and its case: typed are the entries it is
# given (its standard input, each with a line end), input None where the
# block wrote no input.dat, status "any" until an echo $? shows one, on
# status_line.
Run = namedtuple("Run", "test line command program arguments typed input stdout starts pieces "
                 "status status_line description")


class Refusal(Exception):
    """The text breaks a rule on line line: args are (line, message)."""


# Whitespace as CMake's string(STRIP) knows it.
BLANKS = " \t\n\v\f\r"
FENCE = re.compile(r"([ \t]*)(```+|~~~+)(.*)")
HEADING = re.compile(r"#+ +(.*[^ #])")
QUOTED_FENCE = re.compile(r"[ \t]*>[ \t>]*(```|~~~)")
LOOSE_COMMAND = re.compile(r"[ \t>]*\$ ")
BLOCK_COMMAND = re.compile(r"[ \t]*\$ ")
STATUS = re.compile(r"[0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5]")
WORD = r"[-+.,:=/%@A-Za-z0-9_]+"
WRITE_INPUT = re.compile(rf"echo ({WORD}( {WORD})*) > input\.dat")
CHECK = re.compile(r"\./check(( [-+./A-Za-z0-9_]+)+)")
PROGRAM = re.compile(r"\./([A-Za-z0-9_]+)")
TYPED_OPEN = "<!-- typed:"
TYPED_CLOSE = "-->"


def text_lines(data):
    """The lines of a text given as bytes, as CMake's file(READ) and a split
    at each line end make them: the last one empty when the text ends
    with a line end."""
    lines = data.decode("latin-1").split("\n")
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def fence(line):
    """The Fence that line opens, or None. After backticks, an info string
    with a backtick makes the line inline code, not a fence."""
    match = FENCE.fullmatch(line)
    if not match:
        return None
    space, marker, info = match.groups()
    if marker.startswith("`") and "`" in info:
        return None
    kind = re.match(r"[^ \t]*", info.strip(BLANKS)).group()
    return Fence(marker, len(space), kind)


def closes(line, marker):
    """Whether line closes the block that marker opened: a fence of the
    same character, at least as long, with nothing after it but blanks."""
    match = re.fullmatch(r"[ \t]*(" + re.escape(marker[0]) + r"{3,})[ \t]*", line)
    return bool(match) and len(match.group(1)) >= len(marker)


def unindent(line, indent):
    """line without up to indent blanks or tabs at its start."""
    cut = 0
    while cut < indent and line[cut:cut + 1] in (" ", "\t"):
        cut += 1
    return line[cut:]


def console_blocks(lines, name):
    """The console blocks of a text's lines, each as its closing fence is
    read, so that a refusal within a block comes before any of a later
    line. Refuses what looks like a run outside them, and typed comments
    that break the rules."""
    opened = None  # the Fence of the block being read, on line block_open
    block_open, block_lines = 0, []
    typing = False  # within a typed comment
    typed, typed_start, typed_end = [], 0, 0
    heading = name
    for number, line in enumerate(lines, 1):
        if opened:
            if closes(line, opened.marker):
                if opened.kind == "console":
                    yield Block(block_open + 1, block_lines, typed, heading)
                opened, typed = None, []
                continue
            line = unindent(line, opened.indent)
            if opened.kind == "console":
                block_lines.append(line)
            elif BLOCK_COMMAND.match(line):
                kind = f'a "{opened.kind}" block' if opened.kind else "a block without an info string"
                raise Refusal(number, f'a "$ " transcript in {kind}. The test suite runs only "console" '
                              'blocks: make it one, or drop the "$ " if the reader is to type the line.')
        elif typing:
            if line == TYPED_CLOSE:
                if not typed:
                    raise Refusal(typed_start, "a typed comment without entries.")
                typing, typed_end = False, number
            elif line == "":
                raise Refusal(number, "a typed entry cannot be empty.")
            else:
                typed.append(line)
        elif line == TYPED_OPEN:
            if typed:
                raise Refusal(number, "a second typed comment for one block. List all of the block's "
                              "entries in one comment.")
            typing, typed, typed_start = True, [], number
        else:
            match = HEADING.match(line)
            if match:
                heading = match.group(1)
            opens = fence(line)
            # Typed entries may be followed by blank lines and then a
            # console block, and by nothing else.
            if typed and line != "" and not (opens and opens.kind == "console"):
                raise Refusal(typed_end, "typed entries stand right above a console block.")
            if opens:
                opened, block_open, block_lines = opens, number, []
            elif QUOTED_FENCE.match(line):
                raise Refusal(number, "a fenced block in a quote. The test suite does not look into "
                              "quotes: take the block out of the quote.")
            elif LOOSE_COMMAND.match(line):
                raise Refusal(number, 'a "$ " transcript outside a fenced block (in an indented code '
                              'block, a quote or prose). The test suite runs only fenced "console" '
                              'blocks: fence it as one, or drop the "$ ".')
    if opened:
        raise Refusal(block_open, "this block is not closed before the end.")
    if typing:
        raise Refusal(typed_start, "this comment is not closed before the end.")
    if typed:
        raise Refusal(typed_end, "typed entries stand right above a console block.")


def commands(block):
    """The Commands of a console block."""
    found = []
    for number, line in enumerate(block.lines, block.first):
        if line.startswith("$ "):
            found.append(Command(number, line[2:], []))
        elif not found:
            raise Refusal(number, 'a console block begins with a command, "$ ".')
        else:
            found[-1].shown.append(line)
    if not found:
        raise Refusal(block.first - 1, "a console block without a command.")
    return found


def output(entries, command_line, shown):
    """The Output of the lines shown under the command on command_line,
    with entries, in order, each cut from the end of the first line that
    ends with it, together with that line's end."""
    left = list(entries)
    text, starts, pieces, line_start = [], [], [], True
    for number, line in enumerate(shown, command_line + 1):
        if line_start:
            starts.append(number)
        line_start = not (left and line.endswith(left[0]))
        if line_start:
            text.append(line + "\n")
        else:
            text.append(line[:len(line) - len(left.pop(0))])
        pieces.append(len(text[-1].rstrip("\n")))
    starts.append(command_line + len(shown) + 1)
    return Output("".join(text), starts, left, pieces)


def description(name, block, input_dat):
    """The line that ./check shows for a program's run in a block of the
    text name: the section it stands in, and what the program is given."""
    given = ""
    if input_dat is not None:
        given = ": input.dat holds " + input_dat.strip(BLANKS)
    elif block.typed:
        given = ": typed " + ", ".join(block.typed)
    return f'{name}\'s run under "{block.heading}"{given}'


def block_runs(block, name, programs):
    """The Runs of a console block of the text name, whose programs are
    programs."""
    runs = []
    input_dat = None
    program_runs = 0
    found = commands(block)
    last_run = None  # the index in found of the last run
    for index, command in enumerate(found):
        test = f"{name}:{command.line}"
        if command.text == "echo $?":
            if index == 0 or last_run != index - 1:
                raise Refusal(command.line, "echo $? shows the status of a run right above it, and none "
                              "is there.")
            if len(command.shown) != 1 or not STATUS.fullmatch(command.shown[0]):
                raise Refusal(command.line, "echo $? shows one line, an exit status from 0 to 255.")
            runs[-1] = runs[-1]._replace(status=command.shown[0], status_line=command.line + 1)
            continue
        words = WRITE_INPUT.fullmatch(command.text)
        checked = CHECK.fullmatch(command.text)
        program = PROGRAM.fullmatch(command.text)
        if words:
            if command.shown:
                raise Refusal(command.line, "writing input.dat shows no output.")
            input_dat = words.group(1) + "\n"
            continue
        if checked:
            program, arguments = None, checked.group(1).strip(BLANKS).split(" ")
        elif program:
            program, arguments = program.group(1), []
            if program not in programs:
                raise Refusal(command.line, f"{program} is not a program of this build.")
            program_runs += 1
            if program_runs > 1 and block.typed:
                raise Refusal(command.line, "a block with typed entries may run one program only.")
        else:
            raise Refusal(command.line, f'the test suite cannot run "{command.text}". A run may use '
                          "./<program>, ./check <paths>, echo <words> > input.dat and echo $? "
                          "(cmake/readme_runs.py).")
        # A run: the case, with the status of its own end until an echo $?
        # says otherwise. ./check is given neither entries nor input.dat.
        last_run = index
        entries = block.typed if program else []
        shown = output(entries, command.line, command.shown)
        if shown.left:
            raise Refusal(command.line, f'the typed entry "{shown.left[0]}" ends no line of the run.')
        runs.append(Run(
            test=test, line=command.line, command=command.text, program=program, arguments=arguments,
            typed=entries, input=input_dat if program else None, stdout=shown.text, starts=shown.starts,
            pieces=shown.pieces,
            status="any", status_line=None,
            description=description(name, block, input_dat) if program else None))
    if program_runs == 0 and block.typed:
        raise Refusal(found[0].line, "typed entries, but no program runs.")
    return runs


def text_runs(lines, name, programs):
    """Every Run of a text's lines, the text named name."""
    runs = []
    for block in console_blocks(lines, name):
        runs.extend(block_runs(block, name, programs))
    return runs


def expected_files(run, name):
    """The files of a run's expected/ folder, by name, as text."""
    where = (f"document {name}\ncommand {run.line} {run.command}\noutput {' '.join(map(str, run.starts))}\n"
             f"pieces {' '.join(map(str, run.pieces))}\n")
    if run.status_line is not None:
        where += f"status {run.status_line}\n"
    files = {"stdin": "".join(entry + "\n" for entry in run.typed), "stdout": run.stdout, "stderr": "",
             "merged": "", "status": run.status + "\n", "where": where}
    if run.input is not None:
        files["input.dat"] = run.input
    return files


def bracket(value):
    """value as a CMake bracket argument: with as many "=" as it takes that
    value cannot close it, and a line end after the opening bracket, which
    CMake drops, where value begins with one."""
    equals = 0
    while (value + "]" + "=" * equals + "]").find("]" + "=" * equals + "]") != len(value):
        equals += 1
    first = "\n" if value.startswith(("\n", "\r")) else ""
    return f"[{'=' * equals}[{first}{value}]{'=' * equals}]"


def call(function, *values):
    """A CMake call of function, its arguments the values."""
    return f"{function}({' '.join(bracket(value) for value in values)})\n"


def calls(runs):
    """The CMake file that adds the cases of runs."""
    text = ["# Made by cmake/readme_runs.py: the cases of a text's runs, for readme_runs().\n"]
    for run in runs:
        if run.program is None:
            text.append(call("_readme_check_run", run.test, *run.arguments))
        else:
            input_dat = "<none>" if run.input is None else run.input
            text.append(call("_readme_program_run", run.test, run.program, input_dat, run.description,
                             *run.typed))
    return "".join(text)


def as_bytes(text):
    """A text of this module's, a byte a character, as its bytes."""
    return text.encode("latin-1")


def write(path, text):
    with open(path, "wb") as file:
        file.write(as_bytes(text))


def main(arguments):
    path, root, calls_path, *programs = map(os.fsencode, arguments)
    name = os.path.basename(path).decode("latin-1")
    with open(path, "rb") as file:
        lines = text_lines(file.read())
    try:
        runs = text_runs(lines, name, [program.decode("latin-1") for program in programs])
    except Refusal as refusal:
        line, message = refusal.args
        sys.stderr.buffer.write(as_bytes(f"{name}:{line}: {message}\n"))
        return 1
    for run in runs:
        expected = os.path.join(root, as_bytes(run.test), b"expected")
        os.makedirs(expected, exist_ok=True)
        for file_name, text in expected_files(run, name).items():
            write(os.path.join(expected, as_bytes(file_name)), text)
    write(calls_path, calls(runs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
