#!/usr/bin/python3
"""The error model: the mistakes that beginners make most in each
program, as data beside its source (<program>.mistakes), made into the
sources that ./check builds and runs on every case of the program, so
that it can name a mistake where a learner's program prints, on every
case, exactly what the mistaken source prints.

A .mistakes file holds the digest of the source that its mistakes edit,
then blocks, one a mistake, and comments (# ...):

  source DIGEST         the first 16 hex digits of the source's SHA-256
  mistake NAME          letters, digits and '-'; once in the file
  says TEXT             what follows "exactly what the collection's
                        <program> prints" in the report: "with `<=` in
                        place of `<` in ..."
  replace TEXT          text of the source that stands in it exactly once
  replace-all TEXT      text that stands in it once or more, every time
  with TEXT             what stands in its place (may be empty)

A mistake has one or more replace (or replace-all) lines, each followed
by its with line. In TEXT, \\n is a line end and \\\\ a backslash; any
other backslash is itself. A mistake whose edit does not apply, or gives
the source unchanged, or the same source as another, is refused: the
configure fails and says where. So is a source whose digest is not the
one its mistakes were written for: what ./check says of "the collection's
program" must be said of the collection's own. With --lenient (the
configure that ./check makes for itself, where a learner may have edited
the collection's sources in place), such a program has no model instead,
and ./check makes no claim of its mistakes.

Usage: mistakes.py [--lenient] OUT PROGRAM SOURCE MISTAKES [PROGRAM SOURCE MISTAKES]...
writes OUT/mistakes.tsv (program, name, file, says; tab-separated, a
mistake a line) and each mistake's source, OUT/mistakes/<program>.<name>.cpp."""

import hashlib
import os
import re
import sys

NAME = re.compile(r"[a-z0-9][a-z0-9-]{0,39}")


class ModelError(Exception):
    """A .mistakes file that is not sound: where, and why."""


def unescaped(text):
    """TEXT as the source holds it: \\n a line end, \\\\ a backslash."""
    return re.sub(r"\\(\\|n)", lambda found: "\n" if found.group(1) == "n" else "\\", text)


def parse(text, where="<mistakes>"):
    """The digest of the source, and the mistakes of a .mistakes file:
    [(name, says, [(all, old, new)])]."""
    mistakes = []
    pending = digest = None
    for number, line in enumerate(text.split("\n"), 1):
        place = f"{where}:{number}"
        if not line.strip() or line.startswith("#"):
            continue
        word, _, rest = line.partition(" ")
        if word == "source":
            if digest is not None or mistakes or not re.fullmatch(r"[0-9a-f]{16}", rest):
                raise ModelError(f"{place}: one source line, before the mistakes, with 16 hex digits")
            digest = rest
        elif word == "mistake":
            if pending is not None:
                raise ModelError(f"{place}: a replace without its with")
            if not NAME.fullmatch(rest):
                raise ModelError(f"{place}: {rest!r} is no mistake's name")
            if rest in [each[0] for each in mistakes]:
                raise ModelError(f"{place}: the mistake {rest} is named twice")
            mistakes.append((rest, None, []))
        elif not mistakes:
            raise ModelError(f"{place}: {word} before any mistake")
        elif word == "says":
            if mistakes[-1][1] is not None or not rest.strip():
                raise ModelError(f"{place}: a mistake says one thing, once")
            mistakes[-1] = (mistakes[-1][0], rest.strip(), mistakes[-1][2])
        elif word in ("replace", "replace-all"):
            if pending is not None or not rest:
                raise ModelError(f"{place}: a replace needs text, and the one before its with")
            pending = (word == "replace-all", unescaped(rest))
        elif word == "with":
            if pending is None:
                raise ModelError(f"{place}: a with without its replace")
            mistakes[-1][2].append(pending + (unescaped(rest),))
            pending = None
        else:
            raise ModelError(f"{place}: {word!r} is no word of a .mistakes file")
    if pending is not None:
        raise ModelError(f"{where}: the last replace has no with")
    for name, says, edits in mistakes:
        if says is None or not edits:
            raise ModelError(f"{where}: the mistake {name} needs what it says and an edit")
    if digest is None:
        raise ModelError(f"{where}: no source line names the source's digest")
    return digest, mistakes


def applied(source, edits, where="<mistake>"):
    """The source with the edits made, each checked to apply as it says."""
    for every, old, new in edits:
        count = source.count(old)
        if count == 0 or (count > 1 and not every):
            raise ModelError(f"{where}: {old!r} stands {count} times in the source, not once")
        source = source.replace(old, new)
    return source


def digest_of(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:16]


class ChangedSource(ModelError):
    """The source is not the one that its mistakes were written for."""


def model(program, source_text, mistakes_text, where):
    """[(name, says, source)] of one program's mistakes."""
    made = []
    digest, mistakes = parse(mistakes_text, where)
    if digest_of(source_text) != digest:
        raise ChangedSource(f"{where}: its mistakes were written for the source {digest}, and {program}'s is"
                            f" {digest_of(source_text)} now: check that each still applies as it says, then"
                            f" write source {digest_of(source_text)}")
    for name, says, edits in mistakes:
        mistaken = applied(source_text, edits, f"{where}: {name}")
        if mistaken == source_text or mistaken in [each[2] for each in made]:
            raise ModelError(f"{where}: {name} gives the source unchanged, or another mistake's")
        made.append((name, says, mistaken))
    return made


def main(arguments):
    lenient = arguments[:1] == ["--lenient"]
    arguments = arguments[1:] if lenient else arguments
    if len(arguments) < 1 or (len(arguments) - 1) % 3:
        sys.stderr.write("usage: mistakes.py [--lenient] OUT PROGRAM SOURCE MISTAKES...\n")
        return 2
    out, rest = arguments[0], arguments[1:]
    os.makedirs(os.path.join(out, "mistakes"), exist_ok=True)
    rows = []
    try:
        for first in range(0, len(rest), 3):
            program, source, mistakes = rest[first:first + 3]
            with open(source, encoding="utf-8") as file:
                source_text = file.read()
            with open(mistakes, encoding="utf-8") as file:
                mistakes_text = file.read()
            try:
                made = model(program, source_text, mistakes_text, mistakes)
            except ChangedSource as changed:
                if not lenient:
                    raise
                sys.stderr.write(f"mistakes.py: {changed}; {program} has no model here\n")
                continue
            for name, says, mistaken in made:
                path = f"mistakes/{program}.{name}.cpp"
                with open(os.path.join(out, path), "w", encoding="utf-8") as file:
                    file.write(mistaken)
                rows.append(f"{program}\t{name}\t{path}\t{says}\n")
    except (OSError, ModelError) as error:
        sys.stderr.write(f"mistakes.py: {error}\n")
        return 1
    with open(os.path.join(out, "mistakes.tsv"), "w", encoding="utf-8") as file:
        file.write("".join(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
