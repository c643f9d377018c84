"""Names as a person reads them: a learner's or a file's name may hold
any character the file system allows, and is shown so that none of them
can break a line, a table, a terminal or a spreadsheet."""

import unicodedata

# The characters that stand for themselves as C's escapes.
_ESCAPES = {"\\": "\\\\", "\a": "\\a", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\v": "\\v", "\f": "\\f",
            "\r": "\\r"}
# Characters that do not show as themselves: controls, formats, private
# and unassigned ones, line and paragraph separators.
_HIDDEN = ("Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp")


def hidden(char):
    """Whether a character would not show as itself, or would steer how
    the text around it shows: a control; a format character (Cf), such as
    the controls of bidirectional text (U+202E shows "exe.txt" as
    "txt.exe") and the characters of no width; a private, unassigned or
    lone surrogate one; a line or paragraph separator."""
    return unicodedata.category(char) in _HIDDEN


def escaped_characters(text, keep=""):
    """Each character of a text as a terminal or a page may show it, the
    one rule for names, outputs and compilers' words alike: a letter as
    itself; a backslash, a tab, a line end and the other controls that C
    names as C's escapes (\\\\, \\t, \\n); any other character that would not
    show as itself, or would steer a terminal, as the hexadecimal numbers
    of its UTF-8 bytes (\\x1b, \\xe2\\x80\\xae); and a byte that is no UTF-8
    (surrogateescape) as its number (\\xff). keep names the characters
    that stay as they are."""
    pieces = []
    for char in text:
        code = ord(char)
        if char in keep:
            pieces.append(char)
        elif char in _ESCAPES:
            pieces.append(_ESCAPES[char])
        elif 0xDC80 <= code <= 0xDCFF:
            pieces.append(f"\\x{code - 0xDC00:02x}")
        elif hidden(char):
            pieces.append("".join(f"\\x{byte:02x}" for byte in char.encode("utf-8", "surrogatepass")))
        else:
            pieces.append(char)
    return pieces


def _escaped(text, keep):
    return "".join(escaped_characters(text, keep))


def shown(name):
    """The name with every character that would not show as itself
    escaped, a backslash, tab and line end among them."""
    return _escaped(name, "")


def printable(text):
    """A text that a program or a compiler wrote, with every character
    that would not show as itself but the line end, the tab and the
    backslash escaped, so that it cannot steer the terminal that shows it.
    It is also text that XML can hold."""
    return _escaped(text, "\n\t\\")


def exact(name):
    """The name as data for a spreadsheet: as it is, but, where it begins
    as a formula would (or with a tab or a carriage return, which some
    spreadsheets skip to find one, or with any other character that would
    not show as itself, such as U+202E, which turns the cell around and may
    hide what follows), behind an apostrophe, which a spreadsheet takes as
    the mark of a text; and so, that it may be told apart, is a name that
    begins with an apostrophe."""
    if name[:1] in ("=", "+", "-", "@", "'") or (name and hidden(name[0])):
        return "'" + name
    return name


def xml(text):
    """The text as XML 1.0 can hold it: as it is, but for the characters
    that XML cannot hold at all (controls other than the tab and the line
    ends, and bytes that are no UTF-8), each as its number."""
    out = []
    for char in text:
        code = ord(char)
        if 0xDC80 <= code <= 0xDCFF:
            out.append(f"\\x{code - 0xDC00:02x}")
        elif (code < 0x20 and char not in "\t\n\r") or code in (0xFFFE, 0xFFFF) or 0xD800 <= code <= 0xDFFF:
            out.append(f"\\x{code:02x}" if code < 0x100 else f"\\u{code:04x}")
        else:
            out.append(char)
    return "".join(out)


def order(name):
    """Where a name comes in a list that a person reads: case and accents
    do not count, and names that differ in those alone keep an order."""
    plain = "".join(char for char in unicodedata.normalize("NFKD", name) if not unicodedata.combining(char))
    return plain.casefold(), name


def width(text):
    """How many columns a text takes on a terminal."""
    columns = 0
    for char in text:
        if unicodedata.combining(char):
            continue
        columns += 2 if unicodedata.east_asian_width(char) in ("W", "F") else 1
    return columns


# Letters that a person takes for others, each with the one it is taken
# for: the Cyrillic and Greek letters that look like Latin ones, and the
# Latin letters and digits that look like another (after the confusables
# of Unicode's security mechanisms, UTS #39, those of these scripts that
# a common font shows alike).
_CONFUSABLES = {
    # Cyrillic
    "\u0430": "a", "\u0435": "e", "\u04bb": "h", "\u0456": "i", "\u0458": "j", "\u043e": "o", "\u0440": "p",
    "\u0441": "c", "\u0455": "s", "\u0443": "y", "\u04af": "y", "\u0445": "x", "\u0501": "d", "\u051b": "q",
    "\u051d": "w", "\u04cf": "l", "\u0475": "v", "\u0410": "A", "\u0412": "B", "\u0415": "E", "\u041a": "K",
    "\u041c": "M", "\u041d": "H", "\u041e": "O", "\u0420": "P", "\u0421": "C", "\u0422": "T", "\u0423": "Y",
    "\u04ae": "Y", "\u0425": "X", "\u0405": "S", "\u0406": "l", "\u0408": "J", "\u051a": "Q", "\u051c": "W",
    "\u04c0": "l",
    # Greek
    "\u03b1": "a", "\u03b9": "i", "\u03bd": "v", "\u03bf": "o", "\u03c1": "p", "\u03c5": "u", "\u03b3": "y",
    "\u03f2": "c", "\u03f3": "j", "\u0391": "A", "\u0392": "B", "\u0395": "E", "\u0396": "Z", "\u0397": "H",
    "\u0399": "l", "\u039a": "K", "\u039c": "M", "\u039d": "N", "\u039f": "O", "\u03a1": "P", "\u03a4": "T",
    "\u03a5": "Y", "\u03a7": "X", "\u03f9": "C", "\u037f": "J",
    # Latin, and digits and a bar (in ASCII as themselves)
    "\u0131": "i", "\u0251": "a", "\u0261": "g", "\u01c0": "l", "I": "l", "1": "l", "|": "l", "0": "O", "m": "rn",
}


def skeleton(name):
    """What a name looks like: two names that look alike, letter for
    letter, have one skeleton. Each character in its compatibility form
    (a full-width or a mathematical letter as the letter), a character of
    no width left out, and each letter that is taken for another as that
    other: "bob", and "bob" with a Cyrillic o (U+043E) or a space of no
    width (U+200B) in it, have one."""
    plain = unicodedata.normalize("NFKD", name)
    return "".join(_CONFUSABLES.get(char, char) for char in plain if unicodedata.category(char) != "Cf")


def spelled(name):
    """A name with each character but a printable ASCII one as its number
    (U+043E), so that names that look alike may be told apart."""
    out = []
    for char in name:
        code = ord(char)
        if " " <= char <= "~":
            out.append(char)
        elif 0xDC80 <= code <= 0xDCFF:
            out.append(f"\\x{code - 0xDC00:02x}")
        else:
            out.append(f"<U+{code:04X}>")
    return "".join(out)
