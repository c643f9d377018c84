"""The README parser's rules (cmake/readme_runs.py), each a table: how a
text is split into lines, which lines open and close a fence, how typed
entries are cut from the ends of lines, what each run becomes, every
refusal with its line, and the bracket arguments of the calls it writes."""

import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "cmake"))
import readme_runs  # noqa: E402
from readme_runs import Fence, Refusal  # noqa: E402

PROGRAMS = ["gastable", "quotient", "Temperatur", "arrays", "loop"]


def runs(text):
    return readme_runs.text_runs(text.split("\n"), "t.md", PROGRAMS)


def refusal(text):
    """The (line, message) with which text is refused, or None."""
    try:
        runs(text)
    except Refusal as refused:
        return refused.args
    return None


class Lines(unittest.TestCase):
    def test_table(self):
        table = [
            ("a line end ends a line; the last line is empty", b"a\nb\n", ["a", "b", ""]),
            ("one carriage return before a line end is dropped", b"a\r\nb\r\r\n", ["a", "b\r", ""]),
            ("and at the end of the text", b"a\nb\r", ["a", "b"]),
            ("elsewhere it stays", b"a\rb", ["a\rb"]),
            ("a byte a character", b"\xc3\xa9\xff", ["\xc3\xa9\xff"]),
        ]
        for name, data, lines in table:
            with self.subTest(name):
                self.assertEqual(readme_runs.text_lines(data), lines)


class Fences(unittest.TestCase):
    def test_opening(self):
        table = [
            ("```console", Fence("```", 0, "console")),
            ("~~~~ console title", Fence("~~~~", 0, "console")),
            ("  ```sh", Fence("```", 2, "sh")),
            ("\t~~~", Fence("~~~", 1, "")),
            ("```\tconsole\v", Fence("```", 0, "console")),
            ("``````", Fence("``````", 0, "")),
            ("~~~ `x`", Fence("~~~", 0, "`x`")),
            ("```[a;b]", Fence("```", 0, "[a;b]")),
            # Not a fence: inline code, too short, after text or a quote.
            ("```console `x`", None),
            ("``console", None),
            ("text ```", None),
            ("> ```console", None),
        ]
        for line, fence in table:
            with self.subTest(line):
                self.assertEqual(readme_runs.fence(line), fence)

    def test_closing(self):
        table = [
            ("```", "```", True),
            ("````", "```", True),
            ("  ```  ", "```", True),
            ("\t~~~~\t", "~~~", True),
            ("```", "````", False),
            ("~~~", "```", False),
            ("``` x", "```", False),
            ("```\r", "```", False),
        ]
        for line, marker, closes in table:
            with self.subTest(line=line, marker=marker):
                self.assertEqual(readme_runs.closes(line, marker), closes)


class TypedEntries(unittest.TestCase):
    def test_cut_from_line_ends(self):
        # The command stands on line 1.
        table = [
            ("no entries", [], ["a", "b"], ("a\nb\n", [2, 3, 4], [], [1, 1])),
            ("an entry and its line end cut", ["37"], ["Celsius: 37", "F."], ("Celsius: F.\n", [2, 4], [], [9, 2])),
            ("a whole line", ["37"], ["37"], ("", [2, 3], [], [0])),
            ("only from a line that ends with it", ["ab"], ["ab ab x", "ab ab"],
             ("ab ab x\nab ", [2, 3, 4], [], [7, 3])),
            ("in order", ["1", "2"], ["x: 2", "y: 1", "z: 2"], ("x: 2\ny: z: ", [2, 3, 5], [], [4, 3, 3])),
            ("an entry longer than the line", ["long entry"], ["entry"], ("entry\n", [2, 3], ["long entry"], [5])),
            ("what a CMake list cannot hold", ["x;[y]\\", "]\\;["], ["a[;]\\: x;[y]\\", "b: ]\\;[", "\\;"],
             ("a[;]\\: b: \\;\n", [2, 5], [], [7, 3, 2])),
        ]
        for name, entries, shown, (text, starts, left, pieces) in table:
            with self.subTest(name):
                self.assertEqual(readme_runs.output(entries, 1, shown), (text, starts, left, pieces))


class Runs(unittest.TestCase):
    TEXT = "\n".join([
        "# The title ##",                      # 1
        "```console",                          # 2
        "$ echo 1 1 300 310 5 > input.dat",    # 3
        "$ ./gastable",                        # 4
        "table",                               # 5
        "$ echo $?",                           # 6
        "0",                                   # 7
        "$ ./check gas exercises/arrays.cpp",  # 8
        "report; [x] \\",                      # 9
        "```",                                 # 10
        "## Typed [a;b]",                      # 11
        "<!-- typed:",                         # 12
        "1;5\\",                               # 13
        "2",                                   # 14
        "-->",                                 # 15
        "",                                    # 16
        "  ~~~ console",                       # 17
        "  $ ./arrays",                        # 18
        "  i[0]: 1;5\\",                       # 19
        "   i[1]: 2",                          # 20
        "sum",                                 # 21
        "  ~~~",                               # 22
        ""])

    def test_runs(self):
        found = runs(self.TEXT)
        table = [
            ("test", ["t.md:4", "t.md:8", "t.md:18"]),
            ("program", ["gastable", None, "arrays"]),
            ("arguments", [[], ["gas", "exercises/arrays.cpp"], []]),
            ("typed", [[], [], ["1;5\\", "2"]]),
            ("input", ["1 1 300 310 5\n", None, None]),
            ("stdout", ["table\n", "report; [x] \\\n", "i[0]:  i[1]: sum\n"]),
            ("starts", [[5, 6], [9, 10], [19, 22]]),
            # A line of the text spans lines 19 to 21, 6, 7 and 3 characters.
            ("pieces", [[5], [13], [6, 7, 3]]),
            ("status", ["0", "any", "any"]),
            ("status_line", [7, None, None]),
            ("description", ["t.md's run under \"The title\": input.dat holds 1 1 300 310 5",
                             None,
                             "t.md's run under \"Typed [a;b]\": typed 1;5\\, 2"]),
        ]
        for field, values in table:
            with self.subTest(field):
                self.assertEqual([getattr(run, field) for run in found], values)

    def test_expected_files(self):
        gastable, check, arrays = runs(self.TEXT)
        table = [
            ("a program's run", gastable, {
                "stdin": "", "stdout": "table\n", "stderr": "", "merged": "", "status": "0\n",
                "where": "document t.md\ncommand 4 ./gastable\noutput 5 6\npieces 5\nstatus 7\n",
                "input.dat": "1 1 300 310 5\n"}),
            ("./check's, without the input.dat of its block", check, {
                "stdin": "", "stdout": "report; [x] \\\n", "stderr": "", "merged": "", "status": "any\n",
                "where": "document t.md\ncommand 8 ./check gas exercises/arrays.cpp\noutput 9 10\npieces 13\n"}),
            ("typed entries", arrays, {
                "stdin": "1;5\\\n2\n", "stdout": "i[0]:  i[1]: sum\n", "stderr": "", "merged": "",
                "status": "any\n", "where": "document t.md\ncommand 18 ./arrays\noutput 19 22\npieces 6 7 3\n"}),
        ]
        for name, run, files in table:
            with self.subTest(name):
                self.assertEqual(readme_runs.expected_files(run, "t.md"), files)

    def test_calls(self):
        gastable, check, arrays = runs(self.TEXT)
        self.assertEqual(readme_runs.calls([gastable, check, arrays]).splitlines()[1:], [
            '_readme_program_run([[t.md:4]] [[gastable]] [[1 1 300 310 5',
            ']] [[t.md\'s run under "The title": input.dat holds 1 1 300 310 5]])',
            "_readme_check_run([[t.md:8]] [[gas]] [[exercises/arrays.cpp]])",
            '_readme_program_run([[t.md:18]] [[arrays]] [[<none>]] '
            '[[t.md\'s run under "Typed [a;b]": typed 1;5\\, 2]] [[1;5\\]] [[2]])'])

    def test_check_given_nothing(self):
        # Neither the block's entries nor its input.dat are ./check's.
        text = "<!-- typed:\n1\n-->\n```console\n$ echo 2 > input.dat\n$ ./loop\n: 1\n$ ./check gas\nx 1\n```"
        program, check = runs(text)
        self.assertEqual((program.typed, program.input, program.stdout), (["1"], "2\n", ": "))
        self.assertEqual((check.typed, check.input, check.stdout), ([], None, "x 1\n"))

    def test_accepted(self):
        table = [
            ("no runs at all", "text\n\n```sh\nls\n```\n", 0),
            ("a prompt without a blank is no command", "```console\n$ ./loop\n$\n$x\n```", 1),
            ("typed entries, blank lines, then the block",
             "<!-- typed:\n1\n-->\n\n\n```console\n$ ./loop\n: 1\n```", 1),
            ("a comment that is not quite the typed one", "<!-- typed: \n1\n-->\n", 0),
            ("a shorter fence inside a longer one", "````console\n$ ./loop\n```\n````", 1),
            ("indentation beyond the fence's stays", "  ```console\n  $ ./loop\n    1\n  ```", 1),
        ]
        for name, text, count in table:
            with self.subTest(name):
                self.assertEqual(len(runs(text)), count)


IN_BLOCK = ('The test suite runs only "console" blocks: make it one, or drop the "$ " if the reader '
            "is to type the line.")
OUTSIDE = ('a "$ " transcript outside a fenced block (in an indented code block, a quote or prose). '
           'The test suite runs only fenced "console" blocks: fence it as one, or drop the "$ ".')
NOT_ABOVE = "typed entries stand right above a console block."
NO_STATUS = "echo $? shows the status of a run right above it, and none is there."
BAD_STATUS = "echo $? shows one line, an exit status from 0 to 255."


class Refusals(unittest.TestCase):
    def test_table(self):
        table = [
            ("a transcript in another block", "x\n```shell\ncd x\n$ ./loop\n```",
             4, f'a "$ " transcript in a "shell" block. {IN_BLOCK}'),
            ("indented in a block", "```sh\n  $ ./loop\n```", 2, f'a "$ " transcript in a "sh" block. {IN_BLOCK}'),
            ("in a block without an info string", "~~~\n$ ./loop\n~~~",
             2, f'a "$ " transcript in a block without an info string. {IN_BLOCK}'),
            ("in an indented code block", "x\n\n    $ ./loop\n", 3, OUTSIDE),
            ("in a quote", "> $ ./loop", 1, OUTSIDE),
            ("in prose after blanks and a tab", "x\n \t$ ./loop", 2, OUTSIDE),
            ("after inline code that looks like a fence", "```console `x`\n$ ./loop\n```", 2, OUTSIDE),
            ("a fenced block in a quote", "x\n > > ~~~ console\n", 2,
             "a fenced block in a quote. The test suite does not look into quotes: take the block out of "
             "the quote."),
            ("a block left open", "```console\n$ ./loop\n```\n\n~~~console\n$ ./loop\n```\n", 5,
             "this block is not closed before the end."),
            ("a block begins with output", "```console\n\n$ ./loop\n```", 2,
             'a console block begins with a command, "$ ".'),
            ("a command indented beyond the fence's", "  ```console\n    $ ./loop\n  ```", 2,
             'a console block begins with a command, "$ ".'),
            ("a block without a command", "x\n```console\n```", 2, "a console block without a command."),
            ("an unknown command", "```console\n$ ./loop\n1\n$ ls\nloop\n```", 4,
             'the test suite cannot run "ls". A run may use ./<program>, ./check <paths>, '
             "echo <words> > input.dat and echo $? (cmake/readme_runs.py)."),
            ("a blank after the command", "```console\n$ ./loop \n```", 2,
             'the test suite cannot run "./loop ". A run may use ./<program>, ./check <paths>, '
             "echo <words> > input.dat and echo $? (cmake/readme_runs.py)."),
            ("./check without paths", "```console\n$ ./check\n```", 2, "check is not a program of this build."),
            ("a program of another build", "```console\n$ ./nosuch\n```", 2,
             "nosuch is not a program of this build."),
            ("output after writing input.dat", "```console\n$ echo 1 2 > input.dat\nx\n```", 2,
             "writing input.dat shows no output."),
            ("two blanks between words", "```console\n$ echo 1  2 > input.dat\n```", 2,
             'the test suite cannot run "echo 1  2 > input.dat". A run may use ./<program>, ./check '
             "<paths>, echo <words> > input.dat and echo $? (cmake/readme_runs.py)."),
            ("echo $? first", "```console\n$ echo $?\n0\n```", 2, NO_STATUS),
            ("echo $? after input.dat", "```console\n$ echo 1 > input.dat\n$ echo $?\n0\n```", 3, NO_STATUS),
            ("echo $? twice", "```console\n$ ./loop\n$ echo $?\n0\n$ echo $?\n0\n```", 5, NO_STATUS),
            ("a status that is no number", "```console\n$ ./loop\n$ echo $?\nzero\n```", 3, BAD_STATUS),
            ("a status beyond 255", "```console\n$ ./loop\n$ echo $?\n256\n```", 3, BAD_STATUS),
            ("a status with a leading 0", "```console\n$ ./loop\n$ echo $?\n07\n```", 3, BAD_STATUS),
            ("no status", "```console\n$ ./loop\n$ echo $?\n```", 3, BAD_STATUS),
            ("two lines", "```console\n$ ./loop\n$ echo $?\n0\n1\n```", 3, BAD_STATUS),
            ("a typed comment without entries", "<!-- typed:\n-->\n```console\n$ ./loop\n```", 1,
             "a typed comment without entries."),
            ("an empty entry", "<!-- typed:\n1\n\n-->\n", 3, "a typed entry cannot be empty."),
            ("a comment at the end, its last line empty", "<!-- typed:\n37\n", 3,
             "a typed entry cannot be empty."),
            ("a comment left open", "<!-- typed:\n37", 1, "this comment is not closed before the end."),
            ("a second comment", "<!-- typed:\n1\n-->\n<!-- typed:\n2\n-->\n```console\n$ ./loop\n```", 4,
             "a second typed comment for one block. List all of the block's entries in one comment."),
            ("entries above prose", "<!-- typed:\n1\n-->\n\ntext\n```console\n$ ./loop\n1\n```", 3, NOT_ABOVE),
            ("entries above another block", "<!-- typed:\n1\n-->\n```sh\nls\n```", 3, NOT_ABOVE),
            ("entries at the end", "```console\n$ ./loop\n```\n<!-- typed:\n1\n-->\n", 6, NOT_ABOVE),
            ("entries for two programs", "<!-- typed:\n1\n-->\n```console\n$ ./loop\n1\n$ ./loop\n```", 7,
             "a block with typed entries may run one program only."),
            ("an entry that ends no line", "<!-- typed:\nab;[\\]\n-->\n```console\n$ ./loop\nab\n```", 5,
             'the typed entry "ab;[\\]" ends no line of the run.'),
            ("entries, but only ./check", "<!-- typed:\n1\n-->\n```console\n$ ./check gas\nx 1\n```", 5,
             "typed entries, but no program runs."),
            # A block's refusal comes before that of a later line.
            ("the first refusal", "```console\n$ ls\n```\n> $ ./loop\n", 2,
             'the test suite cannot run "ls". A run may use ./<program>, ./check <paths>, '
             "echo <words> > input.dat and echo $? (cmake/readme_runs.py)."),
        ]
        for name, text, line, message in table:
            with self.subTest(name):
                self.assertEqual(refusal(text), (line, message))


def unbracket(argument):
    """The value of a CMake bracket argument, and where its closing
    bracket first stands (at its end, where the argument is sound)."""
    match = re.match(r"\[(=*)\[\n?", argument)
    closing = "]" + match.group(1) + "]"
    return argument[match.end():-len(closing)], argument.find(closing, match.end()) + len(closing)


class Brackets(unittest.TestCase):
    def test_table(self):
        table = [
            ("", 0), ("a", 0), ("x;[y]\\", 0), ("a]", 1), ("]", 1), ("]]", 1), ("a]=", 0),
            ("]=]", 2), ("]]]=]", 2), ("\nx", 0), ("\rx", 0), ("${x} @y@", 0),
        ]
        for value, equals in table:
            with self.subTest(value):
                argument = readme_runs.bracket(value)
                self.assertTrue(argument.startswith("[" + "=" * equals + "["), argument)
                self.assertEqual(unbracket(argument), (value, len(argument)))


if __name__ == "__main__":
    unittest.main()
