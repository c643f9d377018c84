"""Names as a person reads them: a learner's or a file's name may hold
any character the file system allows, and is shown so that none of them
can break a line, a table, a terminal or a spreadsheet."""

import unicodedata

_ESCAPES = {"\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"}


def shown(name):
    """The name with every character that would not show as itself
    escaped: control and format characters, and bytes that are no UTF-8."""
    out = []
    for char in name:
        code = ord(char)
        if char in _ESCAPES:
            out.append(_ESCAPES[char])
        elif 0xDC80 <= code <= 0xDCFF:
            # A byte the file system gave that is no UTF-8 (surrogateescape).
            out.append(f"\\x{code - 0xDC00:02x}")
        elif unicodedata.category(char) in ("Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp"):
            out.append(f"\\x{code:02x}" if code < 0x100 else f"\\u{code:04x}")
        else:
            out.append(char)
    return "".join(out)


def cell(name):
    """The name as a cell of the class's table and CSV file: shown, and,
    where it begins as a formula would, behind an apostrophe, which a
    spreadsheet takes as the mark of a text."""
    text = shown(name)
    if text[:1] in ("=", "+", "-", "@"):
        return "'" + text
    return text


def width(text):
    """How many columns a text takes on a terminal."""
    columns = 0
    for char in text:
        if unicodedata.combining(char):
            continue
        columns += 2 if unicodedata.east_asian_width(char) in ("W", "F") else 1
    return columns


def printable(text):
    """A text that a program or a compiler wrote, with every control
    character but the line end and the tab escaped, so that it cannot
    steer the terminal that shows it."""
    return "".join(char if char in "\n\t" or not unicodedata.category(char).startswith("C")
                   or unicodedata.category(char) == "Co" else f"\\x{ord(char):02x}" if ord(char) < 0x100
                   else f"\\u{ord(char):04x}" for char in text)
