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
from .results import Outcome, Verdict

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

_MARKS = {Verdict.PASSED: "✓", Verdict.FAILED: "✗", Verdict.DID_NOT_FINISH: "✗", Verdict.DOES_NOT_COMPILE: "✗",
          Verdict.NOT_CHECKED: "?", Verdict.NOT_TAKEN: "✗", Verdict.MISNAMED: "✗", Verdict.NOTHING: "✗"}


def _written(text):
    """What a program or a compiler wrote, as the page's text: no byte of
    it steers a terminal or a browser."""
    return html.escape(printable(text))


def _cell_class(verdict):
    if verdict is Verdict.PASSED:
        return "pass"
    if verdict is Verdict.MISSING:
        return "none"
    return "fail"


def _anchor(number, program=None):
    return f"learner-{number}" + (f"-{html.escape(program)}" if program else "")


def _table(columns, learners):
    out = ['<div class="scroll"><table><thead><tr><th scope="col">learner</th>']
    out += [f'<th scope="col">{html.escape(p)}</th>' for p in columns]
    out.append('<th scope="col">total</th></tr></thead><tbody>')
    for number, kept in enumerate(learners):
        out.append(f'<tr><th scope="row"><a href="#{_anchor(number)}">{html.escape(classes.shown_name(kept))}</a></th>')
        if kept.nothing():
            out.append(f'<td class="fail" colspan="{len(columns) + 1}">{_MARKS[Verdict.NOTHING]}'
                       ' nothing handed in</td></tr>')
            continue
        for result in kept.programs:
            text = html.escape(f'{_MARKS.get(result.verdict, "–")} {report.cell_words(result)}')
            out.append(f'<td class="{_cell_class(result.verdict)}"><a href="#{_anchor(number, result.program)}">'
                       f'{text}</a></td>')
        out.append(f"<td>{classes.total(kept)}</td></tr>")
    out.append('</tbody><tfoot><tr><th scope="row">passed by</th>')
    out += [f"<td>{count} of {len(learners)}</td>" for count in classes.passed_by(columns, learners)]
    out.append("<td></td></tr></tfoot></table></div>")
    return out


def _case(case):
    """A case's line (results.CaseResult)."""
    description = html.escape(case.description)
    if case.outcome is Outcome.PASS:
        return [f'<li class="ok">✓ ok: {description}</li>']
    if case.outcome is Outcome.SKIP:
        return [f'<li>– skipped: {description}</li>']
    word = "not run" if case.outcome is Outcome.NOT_CHECKED else "FAILED"
    if case.edge_only():
        word = "last digits differ"
    kinds = f' ({html.escape("; ".join(kind.title for kind in case.kinds))})' if case.kinds else ""
    folded = (f'<details class="whole"><summary>The whole outputs</summary><pre>{_written(case.whole)}</pre>'
              '</details>' if case.whole else "")
    return [f'<li class="fail">✗ {word}: {description}{kinds}<pre>{_written(case.report)}</pre>{folded}</li>']


def _program(number, result):
    """A learner's section on one program (results.ProgramResult): its
    cases, or why none ran."""
    out = [f'<section id="{_anchor(number, result.program)}"><h3>{html.escape(result.program)}:'
           f' {_MARKS.get(result.verdict, "–")} {html.escape(report.cell_words(result))}'
           + (f', {html.escape(report.summary(result))}' if result.cases else "") + "</h3>"]
    if result.source is None:
        return out + ["</section>"]
    if result.verdict in (Verdict.DOES_NOT_COMPILE, Verdict.NOT_TAKEN, Verdict.NOT_CHECKED):
        out.append(f'<pre>{_written(result.log or result.reason or "")}</pre>')
    cases = []
    for title in report.HEADINGS:
        in_group = [case for case in result.cases if report.heading_of(case) == title]
        if in_group:
            cases.append(f'<li class="group">{html.escape(title)}:<ul>')
            cases += [line for case in in_group for line in _case(case)]
            cases.append("</ul></li>")
    if result.verdict is Verdict.PASSED and result.edges_passed == result.edges_total:
        # Nothing to look at: the cases on request.
        out += ["<details><summary>Its cases</summary><ul>"] + cases + ["</ul></details>"]
    elif cases:
        out += ["<ul>"] + cases + ["</ul>"]
    return out + ["</section>"]


def _learner(number, kept):
    """A learner's section (results.LearnerResult): a section on each
    program, in the table's columns' order, and the whole report,
    folded."""
    out = [f'<section id="{_anchor(number)}"><h2>{html.escape(classes.shown_name(kept))}</h2>']
    for result in kept.programs:
        out += _program(number, result)
    if kept.report:
        out.append(f'<details><summary>The whole report</summary><pre>'
                   f'{_written(chr(10).join(kept.report))}</pre></details>')
    out.append("</section>")
    return out


def write(path, columns, learners, isolation):
    """Writes the page of learners (results.LearnerResult)."""
    out = ["<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
           '<meta name="viewport" content="width=device-width, initial-scale=1">',
           f"<title>./check: {len(learners)} learner{'s' if len(learners) != 1 else ''}</title>",
           f"<style>{STYLE}</style></head><body>",
           "<h1>The check's results</h1>"]
    out += [f"<p>{html.escape(line)}</p>" for line in isolation]
    out += _table(columns, learners)
    for number, kept in enumerate(learners):
        out += _learner(number, kept)
    out.append("</body></html>")
    outputs.write(path, ("\n".join(out) + "\n").encode("utf-8", "surrogateescape"))
