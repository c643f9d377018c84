"""./check's command line: parses the arguments and calls the job they
name: checking a learner's sources or a class's (the confinement chosen
by confinement.py, the programs built and run by schedule.py, the outputs
written by render.py), or merging a class's shares (merge.py). A fault
of the checker's own, or of the machine's, is told in one line, with
status 3: never a learner's."""

import argparse
import os
import shutil
import signal
import sys
import tempfile
import traceback

from . import (classes, collection, confinement, merge, outputs, render, sandbox, schedule, sources, supervisor,
               users, witness)
from .names import printable, shown
from .results import NOT_CHECKED_STATUS, PASSED_STATUS, USAGE_STATUS

SYNOPSIS = """usage: ./check --help | --version
       ./check [--sanitize] [--unconfined] [--junit FILE] [--html FILE] PATH...
       ./check [--sanitize] [--unconfined] [--junit FILE] [--html FILE] --class DIR
               [--csv FILE] [--reports DIR] [--shard K/N | --learner NAME...]
       ./check --merge-csv FILE SHARD-CSV... [--reports DIR [--html FILE]]"""

# The signals that tell the check to stop.
STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
# The tools that the runner starts, with the Debian package of each.
TOOLS = {"python3": "python3"}


def _parser():
    parser = argparse.ArgumentParser(prog="./check", add_help=False, allow_abbrev=False,
                                     usage=SYNOPSIS[len("usage: "):])
    parser.add_argument("--sanitize", action="store_true")
    parser.add_argument("--unconfined", action="store_true")
    parser.add_argument("--junit")
    parser.add_argument("--class", dest="class_folder")
    parser.add_argument("--csv")
    parser.add_argument("--reports")
    parser.add_argument("--html")
    parser.add_argument("--shard")
    parser.add_argument("--learner", action="append")
    parser.add_argument("--merge-csv", nargs="+")
    parser.add_argument("--help", "-h", action="store_true")
    parser.add_argument("--version", action="store_true")
    parser.add_argument("paths", nargs="*")
    return parser


def _usage(message):
    print(f"check: {message}", file=sys.stderr)
    print(SYNOPSIS, file=sys.stderr)
    return USAGE_STATUS


def _misused(options):
    """Why the options go together in no way that ./check knows, or None."""
    if options.merge_csv:
        others = (options.paths, options.class_folder, options.csv, options.junit, options.shard, options.learner,
                  options.sanitize, options.unconfined)
        if any(others) or len(options.merge_csv) < 2:
            return "--merge-csv takes the class's CSV file to write and the shares' files, with --html and --reports alone"
        if options.html and options.reports is None:
            return "--html with --merge-csv needs --reports, the folder where the shares kept their results"
        written = (options.merge_csv[0], options.html)
    else:
        if options.class_folder is not None and options.paths:
            return "--class takes a folder, and no PATH besides"
        for option, value in (("--csv", options.csv), ("--reports", options.reports),
                              ("--shard", options.shard), ("--learner", options.learner)):
            if value is not None and options.class_folder is None:
                return f"{option} goes with --class"
        if options.class_folder is None and not options.paths:
            return "name a source file or a folder to check"
        if options.learner and options.shard:
            return "--learner checks learners again, whatever their share: it goes without --shard"
        if options.learner and options.reports is None:
            return "--learner goes with --reports, the folder of the class's earlier results"
        written = (options.csv, options.junit, options.html)
    for value in written:
        refusal = value is not None and outputs.writable(value)
        if refusal:
            return refusal
    return None


def _stopped(number, frame):
    """Told to stop (SIGTERM, SIGINT, SIGHUP): once, every job ends, and
    the check ends once it has removed what it made."""
    for each in STOP_SIGNALS:
        signal.signal(each, signal.SIG_IGN)
    supervisor.stop()
    raise supervisor.Stopped(number)


def main(arguments, root, installed_cases=None, installed_work=None):
    """./check with arguments, from the collection's folder root; an
    installed check names its cases and its work folder."""
    options = _parser().parse_args(arguments)
    for each in STOP_SIGNALS:
        signal.signal(each, _stopped)
    try:
        if options.help:
            print(SYNOPSIS)
            print("README.md's \"Check your own version\" tells more; TEACHING.md, for a class.")
            return PASSED_STATUS
        if options.version:
            work = collection.work_folder(root, installed_work)
            print(f"console-collection check {collection.cases(root, installed_cases, work).version}")
            return PASSED_STATUS
        misused = _misused(options)
        if misused:
            return _usage(misused)
        if options.merge_csv:
            # The shares' rows are held to the collection's programs and cases.
            cases = collection.cases(root, installed_cases, collection.work_folder(root, installed_work))
            return merge.merge(options.merge_csv[0], options.merge_csv[1:], cases, options.reports, options.html)
        return _in_scratch(options, root, collection.work_folder(root, installed_work), installed_cases)
    except sources.UsageError as error:
        # Its names are shown already; whatever could still steer a
        # terminal is escaped all the same.
        return _usage(printable(str(error)).replace("\n", "\\n").replace("\t", "\\t"))
    except collection.CollectionError as error:
        print(f"check: {printable(str(error))}", file=sys.stderr)
        return NOT_CHECKED_STATUS
    except supervisor.Stopped as stopped:
        supervisor.settle()
        name = signal.Signals(stopped.args[0]).name if stopped.args else "a signal"
        print(f"check: stopped by {name}: its runs were ended and its folders removed;"
              " what it found is not told.", file=sys.stderr)
        # A shell's status for a command that the signal ended.
        return 128 + (stopped.args[0] if stopped.args else 0)
    except outputs.OutputError as error:
        print(f"check: the results could not be written: {error}.", file=sys.stderr)
        return NOT_CHECKED_STATUS
    except users.UsersError as error:
        print(f"check: nothing was built or run: {shown(str(error))}.", file=sys.stderr)
        return NOT_CHECKED_STATUS
    except Exception as error:
        # The checker's own fault, whatever it is: where it lies, in a line.
        place = traceback.extract_tb(error.__traceback__)[-1]
        print(f"check: the check failed, through no fault of what it checks:"
              f" {shown(f'{type(error).__name__}: {error}')}"
              f" (at {shown(os.path.basename(place.filename))}:{place.lineno}).", file=sys.stderr)
        return NOT_CHECKED_STATUS


def _in_scratch(options, root, work, installed_cases):
    """Checks what the options name in a scratch folder of this run's own,
    which goes at the end."""
    try:
        os.makedirs(os.path.join(work, "runs"), exist_ok=True)
        scratch = tempfile.mkdtemp(dir=os.path.join(work, "runs"))
    except OSError as error:
        print(f"check: nothing was built or run: it cannot work in {shown(work)}: {error.strerror}."
              " CHECK_BUILD names a folder to work in instead.", file=sys.stderr)
        return NOT_CHECKED_STATUS
    try:
        return _check(options, root, work, scratch, installed_cases)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def _check(options, root, work, scratch, installed_cases):
    """Checks the sources or the class that the options name; returns the
    status."""
    cases = collection.cases(root, installed_cases, work)
    reports, made = None, False
    if options.class_folder is not None:
        all_learners = sources.from_class(options.class_folder, cases.programs)
        learners = classes.select(all_learners, options.shard, options.learner)
        made = options.reports is None or not os.path.lexists(options.reports)
        reports = render.reports_folder(options.reports, work)
    else:
        all_learners = learners = sources.from_paths(options.paths, cases.programs)
    status = None
    try:
        status = _checked(options, root, work, scratch, installed_cases, cases, all_learners, learners, reports)
        return status
    finally:
        if made and status in (None, NOT_CHECKED_STATUS):
            # Stopped, or refused before it built anything: the reports'
            # folder that this check made goes where nothing was written
            # in it (rmdir removes an empty folder alone).
            try:
                os.rmdir(reports)
            except OSError:
                pass


def _checked(options, root, work, scratch, installed_cases, cases, all_learners, learners, reports):
    """_check() once the cases, the learners and the reports' folder are
    known."""
    missing = _missing_tools(cases.compiler)
    if missing:
        print(f"check: nothing was built or run: this machine lacks {', '.join(missing)}.", file=sys.stderr)
        return NOT_CHECKED_STATUS
    hidden = confinement.hidden_folders(root, work, installed_cases)
    try:
        setting = confinement.choose(options.unconfined, hidden, scratch)
    except confinement.Refused as refusal:
        print(refusal, file=sys.stderr)
        return NOT_CHECKED_STATUS
    isolation = confinement.isolation(setting, options.sanitize)
    if options.unconfined:
        print("\n".join(isolation) + "\n", flush=True)
    checked = schedule.check_programs(setting, cases, learners, work, scratch, options.sanitize)
    witness.attach(setting, cases, checked, work, scratch, options.sanitize)
    closing = confinement.closing_lines(setting, options.sanitize)
    if options.class_folder is not None:
        return render.a_class(options, cases, all_learners, checked, reports, isolation, closing)
    learner, programs = checked[0]
    return render.one_learner(options, cases, learner, programs, isolation, closing)


def _missing_tools(compiler):
    """What ./check needs and the machine lacks, each with its package:
    found missing now, it is the machine's fault, not a learner's later."""
    missing = [f"{tool} ({package})" for tool, package in TOOLS.items()
               if shutil.which(tool, path=sandbox.PATH) is None]
    if shutil.which(compiler, path=sandbox.PATH) is None:
        missing.append(f"the C++ compiler {compiler} (apt-get install g++)")
    return missing
