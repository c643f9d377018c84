"""./check: checks a learner's own version of the collection's programs,
or a whole class's, against the collection's cases."""

import argparse
import concurrent.futures
import itertools
import os
import shutil
import sys
import tempfile
import threading

from . import build, collection, records, report, run, sandbox, sources
from .names import cell, shown

SYNOPSIS = """usage: ./check [--sanitize] [--unconfined] [--junit FILE] PATH...
       ./check [--sanitize] [--unconfined] [--junit FILE] --class DIR [--csv FILE] [--reports DIR]"""

CONFINED = ["Each program, and the compiler that built it, ran confined by bubblewrap:"
            " its own folder was the only place it could write, it saw no file of yours"
            " and had no network, with limits on time, memory, output and processes."]
UNCONFINED = ["Not confined (--unconfined): the programs and the compiler ran with limits on"
              " time, memory, output and processes alone, and could read and write what you can."]
SHARED_LIMIT = ["Not started by root, the programs ran as you and shared one limit on processes"
                " with yours."]

# The exit statuses.
PASSED, FAILED, USAGE, NOT_CHECKED = 0, 1, 2, 3


def _parser():
    parser = argparse.ArgumentParser(prog="./check", add_help=False, allow_abbrev=False,
                                     usage=SYNOPSIS[len("usage: "):])
    parser.add_argument("--sanitize", action="store_true")
    parser.add_argument("--unconfined", action="store_true")
    parser.add_argument("--junit")
    parser.add_argument("--class", dest="klass")
    parser.add_argument("--csv")
    parser.add_argument("--reports")
    parser.add_argument("--help", "-h", action="store_true")
    parser.add_argument("paths", nargs="*")
    return parser


def _usage(message):
    print(f"check: {message}", file=sys.stderr)
    print(SYNOPSIS, file=sys.stderr)
    return USAGE


def _writable(path):
    """Whether a file can be written, tried before anything runs."""
    if os.path.isdir(path):
        return False
    try:
        with open(path, "a", encoding="utf-8"):
            return True
    except OSError:
        return False


def _refusal(reason):
    """What ./check says where bubblewrap cannot confine a program."""
    return [
        f"check: the programs cannot be confined here: {reason}.",
        "check: nothing was built or run. To confine them:",
        "  - install bubblewrap, as root: apt-get install bubblewrap;",
        "  - where user namespaces are refused to ordinary users (Ubuntu 24.04 and later",
        "    refuse them through AppArmor), allow them to bwrap with an AppArmor profile",
        "    that grants it userns, or run ./check as root, which needs none;",
        "  - or, to check a program of your own that you trust, run it without",
        "    confinement: ./check --unconfined ...",
    ]


def main(arguments, root, installed_cases=None, installed_work=None):
    """./check with arguments, from the collection's folder root; an
    installed check names its cases and its work folder."""
    options = _parser().parse_args(arguments)
    if options.help:
        print(SYNOPSIS)
        print("README.md's \"Check your own version\" tells more.")
        return PASSED
    if options.klass is not None and options.paths:
        return _usage("--class takes a folder, and no PATH besides")
    if options.klass is None and not options.paths:
        return _usage("name a source file or a folder to check")
    for option, value in (("--csv", options.csv), ("--reports", options.reports)):
        if value is not None and options.klass is None:
            return _usage(f"{option} goes with --class")
    for value in (options.csv, options.junit):
        if value is not None and not _writable(value):
            return _usage(f"cannot write {value}")

    work = os.path.abspath(os.environ.get("CHECK_BUILD") or installed_work or
                           os.path.join(root, "build", "check"))
    os.makedirs(os.path.join(work, "runs"), exist_ok=True)
    scratch = tempfile.mkdtemp(dir=os.path.join(work, "runs"))
    try:
        return _check(options, root, work, scratch, installed_cases)
    except sources.UsageError as error:
        return _usage(str(error))
    except collection.CollectionError as error:
        print(f"check: {error}", file=sys.stderr)
        return NOT_CHECKED
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def _check(options, root, work, scratch, installed_cases):
    if installed_cases is not None:
        cases = collection.read(installed_cases)
    else:
        cases = collection.configure(root, os.path.join(scratch, "cases"))
    if options.klass is not None:
        learners = sources.from_class(options.klass, cases.programs)
    else:
        learners = sources.from_paths(options.paths, cases.programs)
    reports = None
    if options.klass is not None:
        # Each class run keeps its reports in a folder of its own, unless
        # --reports names one.
        reports = options.reports
        if reports is None:
            os.makedirs(os.path.join(work, "reports"), exist_ok=True)
            reports = tempfile.mkdtemp(prefix="class-", dir=os.path.join(work, "reports"))
        os.makedirs(reports, exist_ok=True)

    script = os.path.join(root, "checker", "sandbox")
    # No sandbox sees the collection's own files, its cases among them,
    # even where they lie under /usr, which every sandbox sees.
    hidden = [os.path.realpath(root), work]
    if installed_cases is not None:
        # Installed: the cases, and the collection's programs, which a
        # program could otherwise run in its own place.
        prefix = os.path.dirname(os.path.dirname(os.path.realpath(root)))
        hidden += [os.path.join(prefix, "share", "console-collection"),
                   os.path.join(prefix, "libexec", "console-collection")]
    setting = build.Setting(not options.unconfined, script, hidden)
    if setting.confined:
        reason = sandbox.trial(script, scratch)
        if reason is not None:
            print("\n".join(_refusal(reason)), file=sys.stderr)
            return NOT_CHECKED
    isolation = CONFINED if setting.confined else UNCONFINED
    jobs = len(os.sched_getaffinity(0))
    processes = run.PROCESSES
    if os.geteuid() != 0 and not setting.confined:
        # Not root, the programs run as the user, whose every process counts.
        processes = _running() + run.PROCESSES * jobs
        isolation = isolation + SHARED_LIMIT
    if not setting.confined:
        print("\n".join(isolation) + "\n", flush=True)

    first_uid, holder = sandbox.reserve_users()
    counter = itertools.count()
    lock = threading.Lock()

    def next_uid():
        if first_uid is None:
            return None
        with lock:
            return first_uid + next(counter) % 65536

    compiler = os.path.realpath(shutil.which(cases.compiler) or cases.compiler)
    flags = cases.flags + (build.SANITIZE_FLAGS if options.sanitize else [])
    pch = build.headers(setting, compiler, flags, os.path.join(work, "headers"), scratch, next_uid())
    runner = os.path.join(root, "checker", "run-case")

    programs = [(learner, program, path, shown_path)
                for learner in learners for program, path, shown_path in learner.sources]
    outcomes = {}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        def compile_one(number, program, path):
            folder = os.path.join(scratch, str(number))
            return build.compile_source(setting, compiler, flags, pch, path, folder, program, next_uid())

        def case_one(number, case, binary):
            work_folder = os.path.join(scratch, str(number), "cases", case.name)
            return run.run_case(setting, runner, case, binary, work_folder, next_uid(),
                                options.sanitize, processes)

        builds = {pool.submit(compile_one, number, program, path): number
                  for number, (_, program, path, _) in enumerate(programs)}
        runs = {}
        for done in concurrent.futures.as_completed(builds):
            number = builds[done]
            built = done.result()
            outcomes[number] = built
            if built.outcome == "built":
                program = programs[number][1]
                runs[number] = [pool.submit(case_one, number, case, built.program)
                                for case in cases.cases[program]]
        results = {number: [f.result() for f in futures] for number, futures in runs.items()}
    if holder is not None:
        holder.close()

    checked_by_learner = []
    for learner in learners:
        checked = []
        for number, (whose, program, _, shown_path) in enumerate(programs):
            if whose is learner:
                found = results.get(number, [])
                checked.append(report.Checked(program, shown_path, outcomes[number], found,
                                              report.verdict(outcomes[number], cases.cases[program], found)))
        checked_by_learner.append((learner, checked))

    if options.junit:
        records.write_junit(options.junit, [(learner.name, checked) for learner, checked in checked_by_learner])
    if options.klass is None:
        learner, checked = checked_by_learner[0]
        _print(report.learner_report(learner, checked, isolation))
        return _status([c.verdict.verdict for c in checked] + ["not taken" for _ in learner.refused])
    return _class(cases, checked_by_learner, reports, options.csv, isolation)


def _running():
    """How many processes the user runs now."""
    count = 0
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.stat(f"/proc/{entry}").st_uid == os.geteuid():
                    count += 1
            except OSError:
                pass
    return count


def _status(verdicts):
    if "could not be checked" in verdicts:
        return NOT_CHECKED
    if any(v not in ("passed", "missing", "misnamed", "nothing handed in") for v in verdicts):
        return FAILED
    return PASSED


def _print(lines):
    sys.stdout.write("\n".join(lines) + "\n")
    sys.stdout.flush()


def _report_file(reports, name, number):
    """Where a learner's report goes: named after the learner, or, for a
    name too long for a file name, after its place in the class."""
    path = os.path.join(reports, name + ".txt")
    if len(os.fsencode(name + ".txt")) > 255:
        path = os.path.join(reports, f"learner-{number}.txt")
    return path


def _cells(cases, columns, learner, checked):
    """A learner's verdict on each program of the table's columns."""
    by_program = {c.program: c.verdict for c in checked}
    refused = {program for program, _, _ in learner.refused}
    meant = {guess: path for path, guess in learner.ignored if guess}
    nothing = not (learner.sources or learner.refused or learner.ignored)
    found = []
    for program in columns:
        program_cases = cases.cases[program]
        if program in by_program:
            found.append(by_program[program])
        elif program in refused or None in refused:
            found.append(report.without_run(program_cases, "not taken"))
        elif program in meant:
            name = os.path.basename(meant[program])
            found.append(report.without_run(program_cases, "misnamed", f"{name}?"))
        elif nothing:
            found.append(report.without_run(program_cases, "nothing handed in"))
        else:
            found.append(report.without_run(program_cases, "missing"))
    return found


def _class(cases, checked_by_learner, reports, csv_path, isolation):
    """The class's table, its CSV file and each learner's report."""
    handed_in = {c.program for _, checked in checked_by_learner for c in checked} | \
        {p for learner, _ in checked_by_learner for p, _, _ in learner.refused} | \
        {guess for learner, _ in checked_by_learner for _, guess in learner.ignored if guess}
    columns = [p for p in cases.programs if p in handed_in]
    rows = [["learner"] + columns + ["total"]]
    csv_rows = []
    verdicts = []
    for number, (learner, checked) in enumerate(checked_by_learner):
        with open(_report_file(reports, learner.name, number), "w", encoding="utf-8",
                  errors="surrogateescape") as file:
            file.write("\n".join(report.learner_report(learner, checked, isolation)) + "\n")
        found = _cells(cases, columns, learner, checked)
        verdicts += [each.verdict for each in found]
        passed = sum(each.passed for each in found)
        total = sum(each.total for each in found)
        rows.append([cell(learner.name)] + [report.cell_text(each) for each in found] + [f"{passed}/{total}"])
        csv_rows += [(learner.name, program, each) for program, each in zip(columns, found)]
    lines = report.table(rows)
    lines += ["", f"Each learner's report, case by case: {shown(reports)}/<learner>.txt"] + isolation
    _print(lines)
    if csv_path:
        records.write_csv(csv_path, csv_rows)
    return _status(verdicts)
