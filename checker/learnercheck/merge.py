"""./check --merge-csv: the CSV file of a class from those of its shares
(--shard K/N), its table, and, from the results that the shares kept in
--reports, the class's results and page. A set of files that is no
complete set of one class's shares is refused, and nothing is written."""

import sys

from . import classes, outputs, page, records
from .render import printed
from .results import ClassResult, USAGE_STATUS, status
from .sources import UsageError


def merge(target, shares_files, reports=None, html=None):
    """Merges the shares' CSV files into target, with the page html where
    named; returns the status of a run of the whole class, or 2 for files
    that are no complete set of one class's shares. Raises
    sources.UsageError for a --reports folder that is not the user's
    own."""
    try:
        shares = sorted((records.read_share(path) for path in shares_files), key=lambda s: s.k)
        rows = records.joined(shares)
        columns, learners = records.learners_of(rows)
        if classes.identity([each.name for each in learners], columns) != shares[0].digest:
            raise records.NoShares("the shares do not hold the whole class that they record: a learner or a"
                                   " program is missing from them, or added")
        isolation = []
        if reports is not None:
            learners, isolation = _kept(reports, shares, learners)
            classes.save(reports, ClassResult(columns, learners, shares[0].digest, isolation))
    except records.NoShares as error:
        print(f"check: {error}: nothing was merged.", file=sys.stderr)
        return USAGE_STATUS
    records.write_rows(target, rows)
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
