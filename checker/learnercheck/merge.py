"""./check --merge-csv: the CSV file of a class from those of its shares
(--shard K/N), its table, and, from the results that the shares kept in
--reports, the class's results and page. A set of files that is no
complete set of one class's shares is refused, and nothing is written.

A share is a file that anyone may have made, its class's digest too,
which tells a class from another and proves nothing. So each row is held
to what a check writes: a program of the collection, a verdict that its
counts bear out, counts within the program's cases, and each name as a
check writes it, behind an apostrophe where it begins as a formula would.
The merged file is written anew from the rows as read, as a check of the
whole class writes it, never copied from the shares."""

import sys

from . import classes, outputs, page, records
from .render import printed
from .results import ClassResult, USAGE_STATUS, status
from .sources import UsageError


def merge(target, shares_files, cases, reports=None, html=None):
    """Merges the shares' CSV files into target, with the page html where
    named; cases, the collection's (collection.Collection), whose programs
    and cases the shares' rows must count. Returns the status of a run of
    the whole class, or 2 for files that are no complete set of one
    class's shares. Raises sources.UsageError for a --reports folder that
    is not the user's own."""
    try:
        most = records.bounds(cases.cases)
        shares = sorted((records.read_share(path, most) for path in shares_files), key=lambda s: s.k)
        rows = records.joined(shares)
        columns, learners = records.learners_of(rows)
        if columns != [program for program in cases.programs if program in columns]:
            raise records.NoShares("the shares' programs are not in the collection's order, as a check writes them")
        if classes.identity([each.name for each in learners], columns) != shares[0].digest:
            raise records.NoShares("the shares do not hold the whole class that they record: a learner or a"
                                   " program is missing from them, or added")
        cells = classes.csv_cells(learners)
        isolation = []
        if reports is not None:
            learners, isolation = _kept(reports, shares, learners)
            classes.save(reports, ClassResult(columns, learners, shares[0].digest, isolation))
    except records.NoShares as error:
        print(f"check: {error}: nothing was merged.", file=sys.stderr)
        return USAGE_STATUS
    records.write_csv(target, cells, shares[0].digest)
    printed(classes.table(columns, learners))
    if html:
        page.write(html, columns, learners, isolation)
    return status([verdict for each in learners for verdict in each.verdicts()])


def _kept(reports, shares, learners):
    """The learners' whole results, and the closing lines on confinement,
    that the shares kept in reports, which must be those of the shares'
    CSV files."""
    # Results that another user may have written are not read.
    try:
        outputs.own_folder(reports)
    except outputs.OutputError as error:
        raise UsageError(f"--reports: {error}") from None
    kept, isolation = [], []
    for each in shares:
        found = classes.load(reports, (each.k, each.n))
        if found.digest != each.digest:
            raise records.NoShares(f"the results of share {each.k}/{each.n} in --reports are another class's")
        kept += found.learners
        isolation += [line for line in found.isolation if line not in isolation]
    if [each.name for each in kept] != [each.name for each in learners]:
        raise records.NoShares("the results in --reports are not those of the shares' CSV files")
    return kept, isolation
