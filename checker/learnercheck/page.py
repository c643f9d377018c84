"""The check's results as one self-contained HTML page: the table of
learners and programs, each cell leading to that program's cases, and
each failing case's report. Nothing is loaded from elsewhere and no
script runs; pass and fail are told by words and marks, not colour alone;
it reads on a phone and prints. What a program or its compiler wrote is
shown as the report shows it, every character that would not show as
itself escaped, and then as HTML's text."""

import html

from . import classes, outputs, report
from .names import printable

STYLE = """
body { font-family: sans-serif; margin: 1em; line-height: 1.4; color: #111; background: #fff; }
table { border-collapse: separate; border-spacing: 0; margin: 1em 0; }
th, td { border: 1px solid #999; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
td { white-space: nowrap; }
td.pass { background: #dfd; } td.fail { background: #fdd; } td.none { background: #eee; }
tbody th, tfoot th { position: sticky; left: 0; background: #fff; }
tfoot td, tfoot th { font-weight: bold; border-top: 2px solid #111; }
.scroll { overflow-x: auto; }
h2 { position: sticky; top: 0; background: #fff; margin: 1.5em 0 0.5em; padding: 0.2em 0;
     border-bottom: 1px solid #999; }
pre { white-space: pre; overflow-x: auto; background: #f6f6f6; padding: 0.5em;
      border-left: 3px solid #c00; font-size: 0.9em; }
li.group { list-style: none; margin-left: -1em; } li.ok { color: #060; } li.fail { color: #900; }
li.fail pre, li.fail details { color: #111; }
details.whole pre { border-left-color: #999; }
a { color: inherit; }
@media print {
  pre { white-space: pre-wrap; }
  a { text-decoration: none; }
  td.pass, td.fail, td.none, pre { background: none; }
  h2, tbody th, tfoot th { position: static; }
  .scroll { overflow: visible; }
  section section, li { break-inside: avoid-page; }
  h2, h3 { break-after: avoid-page; }
}
"""

_MARKS = {"passed": "✓", "failed": "✗", "did not finish": "✗", "does not compile": "✗",
          "could not be checked": "?", "not taken": "✗", "misnamed": "✗", "nothing handed in": "✗"}


def _written(text):
    """What a program or a compiler wrote, as the page's text: no byte of
    it steers a terminal or a browser."""
    return html.escape(printable(text))


def _cell_class(verdict):
    if verdict == "passed":
        return "pass"
    if verdict == "missing":
        return "none"
    return "fail"


def _anchor(number, program=None):
    return f"learner-{number}" + (f"-{html.escape(program)}" if program else "")


def _table(columns, learners):
    out = ['<div class="scroll"><table><thead><tr><th scope="col">learner</th>']
    out += [f'<th scope="col">{html.escape(p)}</th>' for p in columns]
    out.append('<th scope="col">total</th></tr></thead><tbody>')
    for number, kept in enumerate(learners):
        found = classes.verdicts_of(kept)
        out.append(f'<tr><th scope="row"><a href="#{_anchor(number)}">{html.escape(classes.shown_name(kept))}</a></th>')
        if found and all(verdict.verdict == "nothing handed in" for verdict in found):
            out.append(f'<td class="fail" colspan="{len(columns) + 1}">{_MARKS["nothing handed in"]}'
                       ' nothing handed in</td></tr>')
            continue
        for program, verdict in zip(columns, found):
            text = html.escape(f'{_MARKS.get(verdict.verdict, "–")} {report.cell_words(verdict)}')
            out.append(f'<td class="{_cell_class(verdict.verdict)}"><a href="#{_anchor(number, program)}">'
                       f'{text}</a></td>')
        out.append(f"<td>{classes.total(found)}</td></tr>")
    out.append('</tbody><tfoot><tr><th scope="row">passed by</th>')
    out += [f"<td>{count} of {len(learners)}</td>" for count in classes.passed_by(columns, learners)]
    out.append("<td></td></tr></tfoot></table></div>")
    return out


def _case(case):
    description = html.escape(case["description"])
    if case["outcome"] == "pass":
        return [f'<li class="ok">✓ ok: {description}</li>']
    if case["outcome"] == "skip":
        return [f'<li>– skipped: {description}</li>']
    word = "not run" if case["outcome"] == "could not be checked" else "FAILED"
    if report.edge_only(case["group"], case["kinds"]):
        word = "last digits differ"
    kinds = f' ({html.escape("; ".join(case["kinds"]))})' if case["kinds"] else ""
    whole = case.get("whole")
    folded = (f'<details class="whole"><summary>The whole outputs</summary><pre>{_written(whole)}</pre></details>'
              if whole else "")
    return [f'<li class="fail">✗ {word}: {description}{kinds}<pre>{_written(case["report"])}</pre>{folded}</li>']


def _program(number, name, verdict, program):
    """A learner's section on one program: its cases, or why none ran."""
    out = [f'<section id="{_anchor(number, name)}"><h3>{html.escape(name)}:'
           f' {_MARKS.get(verdict.verdict, "–")} {html.escape(report.cell_words(verdict))}'
           + (f', {html.escape(report.summary(verdict))}' if program and program["cases"] else "") + "</h3>"]
    if program is None:
        return out + ["</section>"]
    if verdict.verdict in ("does not compile", "not taken", "could not be checked"):
        out.append(f'<pre>{_written(program["log"] or verdict.reason or "")}</pre>')
    cases = []
    for group, title in report.GROUPS:
        in_group = [case for case in program["cases"] if case["group"] == group]
        if in_group:
            cases.append(f'<li class="group">{html.escape(title)}:<ul>')
            cases += [line for case in in_group for line in _case(case)]
            cases.append("</ul></li>")
    if verdict.verdict == "passed" and verdict.edges_passed == verdict.edges_total:
        # Nothing to look at: the cases on request.
        out += ["<details><summary>Its cases</summary><ul>"] + cases + ["</ul></details>"]
    elif cases:
        out += ["<ul>"] + cases + ["</ul>"]
    return out + ["</section>"]


def _learner(number, kept, columns):
    """A learner's section: a section on each program, in the table's
    columns' order, and the whole report, folded."""
    out = [f'<section id="{_anchor(number)}"><h2>{html.escape(classes.shown_name(kept))}</h2>']
    programs = {program["program"]: program for program in kept["programs"]}
    for name, verdict in zip(columns, classes.verdicts_of(kept)):
        out += _program(number, name, verdict, programs.get(name))
    if kept["report"]:
        out.append(f'<details><summary>The whole report</summary><pre>'
                   f'{_written(chr(10).join(kept["report"]))}</pre></details>')
    out.append("</section>")
    return out
def write(path, columns, learners, isolation):
    """Writes the page of learners (as classes.entry keeps them)."""
    out = ["<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
           '<meta name="viewport" content="width=device-width, initial-scale=1">',
           f"<title>./check: {len(learners)} learner{'s' if len(learners) != 1 else ''}</title>",
           f"<style>{STYLE}</style></head><body>",
           "<h1>The check's results</h1>"]
    out += [f"<p>{html.escape(line)}</p>" for line in isolation]
    out += _table(columns, learners)
    for number, kept in enumerate(learners):
        out += _learner(number, kept, columns)
    out.append("</body></html>")
    outputs.write(path, ("\n".join(out) + "\n").encode("utf-8", "surrogateescape"))
