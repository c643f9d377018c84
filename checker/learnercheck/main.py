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
import traceback

from . import (build, cgroups, classes, collection, landlock, limits, outputs, page, progress, records, report,
               run, sandbox, seccomp, sources, supervisor, users)
from .names import printable, shown

SYNOPSIS = """usage: ./check --help | --version
       ./check [--sanitize] [--unconfined] [--junit FILE] [--html FILE] PATH...
       ./check [--sanitize] [--unconfined] [--junit FILE] [--html FILE] --class DIR
               [--csv FILE] [--reports DIR] [--shard K/N | --learner NAME...]
       ./check --merge-csv FILE SHARD-CSV... [--reports DIR [--html FILE]]"""

CONFINED = ("Each program, and the compiler that built it, ran confined by bubblewrap:"
            " its own folder was the only place it could write, it saw no file of yours"
            " and had no network, with limits on time, memory, output and processes.")
# Where bubblewrap cannot confine, Landlock does: at which ABI, and why
# bubblewrap could not.
LANDLOCKED = ("Each program, and the compiler that built it, ran confined by Landlock (ABI {abi}) and seccomp:"
              " its own folder was the only place it could write, it could read no file of yours and had no"
              " network, with limits on time, memory, output and processes. Bubblewrap could not confine them"
              " here: {reason}.")
# What Landlock's confinement lacks against bubblewrap's: how signals are
# held where the kernel's Landlock cannot hold them, and, where no control
# group counts a run's memory, the size of its folder.
LANDLOCK_LACKS = ("Unlike bubblewrap, Landlock does not hide the machine: a program could learn which of your"
                  " files and processes exist, though it could not read, change or signal them{signals}.{folder}")
JUDGED_SIGNALS = " (the check let its signals reach its own processes alone, as Landlock before ABI 6 cannot)"
UNBOUNDED_FOLDER = " Its folder's size was bounded only by that of each file it wrote, as no control group counted it."
UNCONFINED = ("Not confined (--unconfined): the programs and the compiler ran with limits on"
              " time, memory, output and processes alone, and could read and write what you can.")
# Where no sandbox gets a control group, what did not hold.
UNGROUPED = ("Memory was limited for each process alone: no control group could be made here"
             " ({reason}), so the memory of a program's processes together, and what the kernel"
             " holds for them, such as their files and folders, was not counted.")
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
    return USAGE


def _work_folder(root):
    """Where ./check works in the collection's folder: build/check, or, for
    a user who may not write there (the collection is another's), the
    user's cache, as an installed check does."""
    folder = os.path.join(root, "build", "check")
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError:
        pass
    if os.access(folder, os.W_OK | os.X_OK):
        return folder
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(cache, "console-collection")


def _isolation(confinement, no_group, abi=None, refused=None):
    """The report's last lines: how the programs were confined
    ("bubblewrap", "landlock" at an ABI level, as bubblewrap was refused,
    or None), and which limits held."""
    if confinement == "bubblewrap":
        lines = [CONFINED]
    elif confinement == "landlock":
        lines = [LANDLOCKED.format(abi=abi, reason=refused),
                 LANDLOCK_LACKS.format(signals="" if abi >= landlock.SIGNALS_ABI else JUDGED_SIGNALS,
                                       folder="" if no_group is None else UNBOUNDED_FOLDER)]
    else:
        lines = [UNCONFINED]
    if no_group is not None:
        lines.append(UNGROUPED.format(reason=no_group))
    return lines


def _refusal(reasons, situation):
    """What ./check says where neither bubblewrap nor Landlock confines a
    program: the reasons, and the remedies for the machine's situation
    (landlock.Situation)."""
    lines = [f"check: the programs cannot be confined here: {'; '.join(reasons)}.",
             "check: nothing was built or run. To confine them:"]
    if not situation.bubblewrap:
        lines.append("  - install bubblewrap, as root: apt-get install bubblewrap;")
    elif not situation.root:
        if situation.apparmor:
            install = "" if situation.profile else "apt-get install apparmor-profiles, then "
            lines += ["  - let bwrap make the user namespaces that AppArmor refuses it, with Ubuntu's",
                      f"    own profile for it, as root: {install}cp {landlock.PROFILE}",
                      "    /etc/apparmor.d/ && apparmor_parser -r /etc/apparmor.d/bwrap-userns-restrict;"]
        if situation.max_user_namespaces == 0:
            lines.append("  - let ordinary users make user namespaces, as root: sysctl -w user.max_user_namespaces=10000;")
        if situation.userns_clone == 0:
            lines.append("  - let ordinary users make user namespaces, as root: sysctl -w kernel.unprivileged_userns_clone=1;")
    if situation.landlock < 1:
        lines.append("  - or use a kernel with Landlock (Linux 5.13 or later), which confines them without bubblewrap;")
    if not situation.root:
        lines.append("  - or run ./check as root, which needs no user namespace;")
    lines += ["  - or, to check a program of your own that you trust, run it without",
              "    confinement: ./check --unconfined ..."]
    return lines


def main(arguments, root, installed_cases=None, installed_work=None):
    """./check with arguments, from the collection's folder root; an
    installed check names its cases and its work folder. A fault of the
    checker's own, or of the machine's, is told in one line, with status
    3: never a learner's."""
    options = _parser().parse_args(arguments)
    try:
        if options.help:
            print(SYNOPSIS)
            print("README.md's \"Check your own version\" tells more.")
            return PASSED
        if options.version:
            try:
                print(f"console-collection check {_cases(root, installed_cases, installed_work).version}")
            except collection.CollectionError as error:
                print(f"check: {printable(str(error))}", file=sys.stderr)
                return NOT_CHECKED
            return PASSED
        if options.merge_csv:
            others = (options.paths, options.klass, options.csv, options.junit, options.shard, options.learner,
                      options.sanitize, options.unconfined)
            if any(others) or len(options.merge_csv) < 2:
                return _usage("--merge-csv takes the class's CSV file to write and the shares' files,"
                              " with --html and --reports alone")
            if options.html and options.reports is None:
                return _usage("--html with --merge-csv needs --reports, the folder where the shares kept"
                              " their results")
            return _merge(options)
        if options.klass is not None and options.paths:
            return _usage("--class takes a folder, and no PATH besides")
        for option, value in (("--csv", options.csv), ("--reports", options.reports),
                              ("--shard", options.shard), ("--learner", options.learner)):
            if value is not None and options.klass is None:
                return _usage(f"{option} goes with --class")
        if options.klass is None and not options.paths:
            return _usage("name a source file or a folder to check")
        if options.learner and options.shard:
            return _usage("--learner checks learners again, whatever their share: it goes without --shard")
        if options.learner and options.reports is None:
            return _usage("--learner goes with --reports, the folder of the class's earlier results")
        for value in (options.csv, options.junit, options.html):
            refusal = value is not None and outputs.writable(value)
            if refusal:
                return _usage(refusal)

        work = os.path.abspath(os.environ.get("CHECK_BUILD") or installed_work or _work_folder(root))
        try:
            os.makedirs(os.path.join(work, "runs"), exist_ok=True)
            scratch = tempfile.mkdtemp(dir=os.path.join(work, "runs"))
        except OSError as error:
            print(f"check: nothing was built or run: it cannot work in {shown(work)}: {error.strerror}."
                  " CHECK_BUILD names a folder to work in instead.", file=sys.stderr)
            return NOT_CHECKED
        try:
            return _check(options, root, work, scratch, installed_cases)
        except sources.UsageError as error:
            # Its names are shown already; whatever could still steer a
            # terminal is escaped all the same.
            return _usage(printable(str(error)).replace("\n", "\\n").replace("\t", "\\t"))
        except collection.CollectionError as error:
            print(f"check: {printable(str(error))}", file=sys.stderr)
            return NOT_CHECKED
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    except KeyboardInterrupt:
        print("check: interrupted: the check stopped, and what it found is not told.", file=sys.stderr)
        # A shell's status for a command that Ctrl-C ended.
        return 130
    except outputs.OutputError as error:
        print(f"check: the results could not be written: {error}.", file=sys.stderr)
        return NOT_CHECKED
    except users.UsersError as error:
        print(f"check: nothing was built or run: {shown(str(error))}.", file=sys.stderr)
        return NOT_CHECKED
    except Exception as error:
        # The checker's own fault, whatever it is: where it lies, in a line.
        place = traceback.extract_tb(error.__traceback__)[-1]
        print(f"check: the check failed, through no fault of what it checks:"
              f" {shown(f'{type(error).__name__}: {error}')}"
              f" (at {shown(os.path.basename(place.filename))}:{place.lineno}).", file=sys.stderr)
        return NOT_CHECKED


def _check(options, root, work, scratch, installed_cases):
    """Checks what the options name; returns the status."""
    cases = _cases(root, installed_cases, work)
    if options.klass is not None:
        all_learners = sources.from_class(options.klass, cases.programs)
        learners = classes.select(all_learners, options.shard, options.learner)
        reports = _reports_folder(options.reports, work)
    else:
        all_learners = learners = sources.from_paths(options.paths, cases.programs)
    missing = _missing_tools(cases.compiler)
    if missing:
        print(f"check: nothing was built or run: this machine lacks {', '.join(missing)}.", file=sys.stderr)
        return NOT_CHECKED
    no_group = cgroups.trial()
    try:
        seccomp_file = None if options.unconfined else _seccomp_file(scratch)
    except seccomp.FilterUnavailable as error:
        print("\n".join(_refusal([f"{error} (as root: apt-get install python3-seccomp)"],
                                 _situation())), file=sys.stderr)
        return NOT_CHECKED
    setting = build.Setting(not options.unconfined, _hidden(root, work, installed_cases),
                            seccomp_file, no_group is None)
    # The confinement: bubblewrap's, else Landlock's, else none.
    confinement, abi, refused = None if options.unconfined else "bubblewrap", None, None
    if setting.confined:
        refused = supervisor.trial(setting, scratch)
        if refused is not None:
            setting, abi, not_landlocked = _landlocked(setting, scratch)
            if setting is None:
                print("\n".join(_refusal([refused, not_landlocked], _situation())), file=sys.stderr)
                return NOT_CHECKED
            confinement = "landlock"
    isolation = _isolation(confinement, no_group, abi, refused)
    processes = limits.PROGRAM.processes
    if os.geteuid() != 0 and not setting.confined:
        # Not root, the programs run as the user, whose every process
        # counts toward the limit (supervisor.py raises it by those).
        isolation = isolation + SHARED_LIMIT
    if confinement is None:
        print("\n".join(isolation) + "\n", flush=True)

    checked_by_learner = _check_programs(options, root, work, scratch, setting, cases, learners, processes)
    if options.klass is not None:
        return _class(options, cases, all_learners, checked_by_learner, reports, isolation)
    learner, checked = checked_by_learner[0]
    lines = report.learner_report(learner, checked, isolation)
    _print(lines)
    columns = classes.columns([learner], cases.programs)
    found = classes.cells(cases, columns, learner, checked)
    kept = [classes.entry(learner, checked, found, lines)]
    if options.junit:
        records.write_junit(options.junit, columns, kept, cases, alone=True)
    if options.html:
        page.write(options.html, columns, kept, isolation)
    # A source refused before its program was known is no cell of the
    # table, and not taken all the same.
    return _status([each.verdict for each in found] + ["not taken" for _ in learner.refused])


def _cases(root, installed_cases, work):
    """The collection's cases. Installed, or told where a build wrote them
    (CHECK_CASES), they are read as they are; in the collection's folder,
    configured once."""
    given = installed_cases or os.environ.get("CHECK_CASES")
    if given:
        return collection.read(given)
    return collection.configured(root, os.path.abspath(os.environ.get("CHECK_BUILD") or work or _work_folder(root)))


def _landlocked(setting, scratch):
    """The setting confined by Landlock, with its filter, and its ABI level;
    or None, and why Landlock cannot confine here."""
    abi, reason = landlock.abi()
    if abi < 1:
        return None, abi, f"nor can Landlock: {reason}"
    path = os.path.join(scratch, "landlock.bpf")
    try:
        with open(path, "wb") as file:
            file.write(landlock.program_filter(abi))
    except seccomp.FilterUnavailable as error:
        return None, abi, f"nor can Landlock: {error}"
    landlocked = setting._replace(confined=False, seccomp=path)
    reason = supervisor.trial(landlocked, scratch)
    if reason is not None:
        return None, abi, f"nor can Landlock: {reason}"
    return landlocked, abi, None


def _situation():
    """What the machine lacks, for the refusal's advice."""
    return landlock.situation(shutil.which(sandbox.BUBBLEWRAP, path=sandbox.PATH) is not None)


def _seccomp_file(scratch):
    """The file of the seccomp filter that a program's runs get; raises
    seccomp.FilterUnavailable where none can be built."""
    data = seccomp.program_filter()
    path = os.path.join(scratch, "seccomp.bpf")
    with open(path, "wb") as file:
        file.write(data)
    return path


def _reports_folder(reports, work):
    """Where a class's reports go: the folder named, or one of this run's
    own, which the table names."""
    if reports is None:
        os.makedirs(os.path.join(work, "reports"), exist_ok=True)
        return tempfile.mkdtemp(prefix="class-", dir=os.path.join(work, "reports"))
    try:
        outputs.own_folder(reports)
    except outputs.OutputError as error:
        raise sources.UsageError(f"--reports: {error}") from None
    return reports


def _hidden(root, work, installed_cases):
    """The folders that no sandbox may see: the collection's own files, its
    cases among them, even where they lie under /usr, which every sandbox
    sees; installed, also the collection's programs, which a program could
    otherwise run in its own place: both this check's, and those of the
    collection installed where the system finds its command."""
    hidden = [os.path.realpath(root), work]
    prefixes = set()
    if installed_cases is not None:
        prefixes.add(os.path.dirname(os.path.dirname(os.path.realpath(root))))
    for path in (sandbox.PATH, os.environ.get("PATH", "")):
        command = shutil.which("console-collection", path=path)
        if command is not None:
            prefixes.add(os.path.dirname(os.path.dirname(os.path.realpath(command))))
    for prefix in sorted(prefixes):
        for folder in (os.path.join(prefix, "share", "console-collection"),
                       os.path.join(prefix, "libexec", "console-collection")):
            if installed_cases is not None or os.path.isdir(folder):
                hidden.append(folder)
    return hidden


def _check_programs(options, root, work, scratch, setting, cases, learners, processes):
    """Builds and runs every learner's programs: (learner, [Checked]) for
    each learner."""
    first_uid, holder = users.reserve()
    counter = itertools.count()
    lock = threading.Lock()

    def next_uid():
        if first_uid is None:
            return None
        with lock:
            return first_uid + next(counter) % 65536

    programs = [(learner, program, path, shown_path)
                for learner in learners for program, path, shown_path in learner.sources]
    totals = progress.Totals(len(learners), len(programs),
                             {"compile": len(programs), "case": sum(len(cases.cases[p]) for _, p, _, _ in programs)})
    done, measured, stop = progress.start(totals, len(os.sched_getaffinity(0)),
                                          sum(not learner.sources for learner in learners))
    try:
        compiler = os.path.realpath(shutil.which(cases.compiler, path=sandbox.PATH) or cases.compiler)
        flags = cases.flags + (build.SANITIZE_FLAGS if options.sanitize else [])
        pch = build.headers(setting, compiler, flags, os.path.join(work, "headers"), scratch, next_uid())

        def compile_batch(numbers):
            given = [build.Source(programs[n][1], programs[n][2], flags + cases.program_flags.get(programs[n][1], []),
                                  next_uid()) for n in numbers]
            return build.compile_sources(setting, compiler, pch, given, os.path.join(scratch, f"build-{numbers[0]}"),
                                         programs[numbers[0]][0].within)

        batches = _batches(programs)
        # Fewer batches than cores: each batch's cases share the cores that
        # would idle, in sandboxes side by side.
        parts = max(1, len(os.sched_getaffinity(0)) // max(1, len(batches)))

        def cases_of(built, done_one):
            tasks = [run.Task(case, binary, os.path.join(scratch, str(number), "cases", case.name), next_uid(),
                              number)
                     for number, binary in built for case in cases.cases[programs[number][1]]]
            found = run.run_cases(setting, tasks, options.sanitize, processes,
                                  lambda index: done_one(tasks[index].owner), parts)
            by_number = {number: [] for number, _ in built}
            for task, result in zip(tasks, found):
                by_number[task.owner].append(result)
            return by_number

        outcomes, results = _run_all(programs, cases, batches, compile_batch, cases_of, done, measured)
    finally:
        stop()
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
    return checked_by_learner


def _batches(programs):
    """The programs' numbers in batches that are compiled one after another
    in one sandbox, for a sandbox's start costs what a quarter of a compile
    does: each batch holds one learner's programs alone, and a learner's
    are shared among the cores that would idle otherwise."""
    by_learner = {}
    for number, (learner, _, _, _) in enumerate(programs):
        by_learner.setdefault(id(learner), []).append(number)
    shares = max(1, len(os.sched_getaffinity(0)) // max(1, len(by_learner)))
    batches = []
    for numbers in by_learner.values():
        size = -(-len(numbers) // shares)
        batches += [numbers[first:first + size] for first in range(0, len(numbers), size)]
    return batches


def _run_all(programs, cases, batches, compile_batch, cases_of, done, measured=None):
    """Compiles each batch of programs and runs their cases, as many
    batches and programs at once as there are cores; a program's cases run
    once its batch is built, and the program is removed once they have
    run. Returns each program's build and its cases' results, by its
    number. done(kind, finished, steps) hears of each step ("compile",
    "case"), and of each program and learner finished; measured(kind,
    seconds, steps) of what steps took."""
    measured = measured or (lambda kind, seconds, steps: None)
    lock = threading.Lock()
    programs_left = {}
    for learner, _, _, _ in programs:
        programs_left[id(learner)] = programs_left.get(id(learner), 0) + 1

    def finished(number):
        with lock:
            learner = id(programs[number][0])
            programs_left[learner] -= 1
            return number, programs_left[learner] == 0

    def compile_step(numbers):
        built = progress.timed(lambda: compile_batch(numbers), measured, "compile", len(numbers))
        for number, each in zip(numbers, built):
            count = len(cases.cases[programs[number][1]])
            if each.outcome != "built" and count:
                # Its cases will never run.
                done("case", steps=count)
            last = each.outcome != "built" or not count
            done("compile", finished(number) if last else None)
        return built

    def cases_step(built):
        left = {number: len(cases.cases[programs[number][1]]) for number, _ in built}

        def done_one(number):
            with lock:
                left[number] -= 1
                last = left[number] == 0
            done("case", finished(number) if last else None)
        count = sum(left.values())
        try:
            return progress.timed(lambda: cases_of(built, done_one), measured, "case", count)
        finally:
            # Their cases have run: the programs go now, not with the
            # scratch folder at the end, which a class's programs would
            # otherwise fill.
            for _, binary in built:
                try:
                    os.unlink(binary)
                except FileNotFoundError:
                    pass

    outcomes, runs = {}, []
    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        try:
            builds = {pool.submit(compile_step, numbers): numbers for numbers in batches}
            for future in concurrent.futures.as_completed(builds):
                outcomes.update(zip(builds[future], future.result()))
                built = [(number, outcomes[number].program) for number in builds[future]
                         if outcomes[number].outcome == "built"]
                if built:
                    runs.append(pool.submit(cases_step, built))
            results = {}
            for future in runs:
                results.update(future.result())
        except BaseException:
            # Interrupted, or a fault of the checker's: what runs ends
            # within its limits, and what has not begun never does.
            pool.shutdown(cancel_futures=True)
            raise
    return outcomes, results


# The tools that the runner starts, with the Debian package of each.
TOOLS = {"python3": "python3"}


def _missing_tools(compiler):
    """What ./check needs and the machine lacks, each with its package:
    found missing now, it is the machine's fault, not a learner's later."""
    missing = [f"{tool} ({package})" for tool, package in TOOLS.items()
               if shutil.which(tool, path=sandbox.PATH) is None]
    if shutil.which(compiler, path=sandbox.PATH) is None:
        missing.append(f"the C++ compiler {compiler} (apt-get install g++)")
    return missing


def _status(verdicts):
    if "could not be checked" in verdicts:
        return NOT_CHECKED
    # A misnamed source is work handed in that was not checked; an empty
    # folder, work that was not handed in at all.
    if any(v not in ("passed", "missing") for v in verdicts):
        return FAILED
    return PASSED


def _print(lines):
    sys.stdout.write("\n".join(lines) + "\n")
    sys.stdout.flush()


def _report_file(reports, name, number):
    """Where a learner's report goes: named after the learner, or, for a
    name too long for a file name, after its place in the whole class
    (number, from 0), in a folder of such reports, which no learner's
    report can be. The place is the class's, not that of the learners
    checked now, so that --shard and --learner write each learner's
    report where every other run does."""
    if len(os.fsencode(name + ".txt")) <= 255:
        return os.path.join(reports, name + ".txt")
    os.makedirs(os.path.join(reports, "long names"), exist_ok=True)
    return os.path.join(reports, "long names", f"learner {number + 1}.txt")




def _class(options, cases, all_learners, checked_by_learner, reports, isolation):
    """The class's table, its CSV, JUnit and page files, and each learner's
    report; with --learner, those of an earlier run brought up to date. A
    share (--shard) keeps its results under a name of its own, so that
    shares that share a reports folder keep theirs all."""
    columns = classes.columns(all_learners, cases.programs)
    klass = classes.identity([learner.name for learner in all_learners], columns)
    share = classes.share(options.shard)
    place = {learner.name: number for number, learner in enumerate(all_learners)}
    now = []
    for learner, checked in checked_by_learner:
        lines = report.learner_report(learner, checked, isolation)
        outputs.write(_report_file(reports, learner.name, place[learner.name]),
                      ("\n".join(lines) + "\n").encode("utf-8", "surrogateescape"))
        now.append(classes.entry(learner, checked, classes.cells(cases, columns, learner, checked), lines))
    kept = now
    if options.learner:
        earlier = classes.load(reports)
        names = {os.fsencode(learner.name).hex() for learner in all_learners}
        if any(each["name"] not in names for each in earlier["learners"]):
            raise sources.UsageError(f"--reports {shown(reports)} holds the results of another class: a learner"
                                     " of theirs is none of this class")
        kept = classes.merged(earlier, now, [learner.name for learner in all_learners])
        # What an earlier run kept of a program that no learner had then
        # is missing.
        kept = [_widened(each, earlier["columns"], columns, cases) for each in kept]
    classes.save(reports, {"columns": columns, "learners": kept, "class": klass, "isolation": isolation}, share)
    lines = classes.table(columns, kept)
    lines += ["", f"Each learner's report, case by case: {shown(reports)}/<learner>.txt"] + isolation
    _print(lines)
    _class_files(options, columns, kept, cases, isolation, klass, share)
    return _status([v.verdict for each in kept for v in classes.verdicts_of(each)])


def _class_files(options, columns, kept, cases, isolation, klass, share=None):
    """The class's CSV, JUnit and page files, where the options name them."""
    if options.csv:
        records.write_csv(options.csv, classes.csv_rows(columns, kept), klass, share or (1, 1))
    if options.junit:
        records.write_junit(options.junit, columns, kept, cases)
    if options.html:
        page.write(options.html, columns, kept, isolation)


def _merge(options):
    """./check --merge-csv: the CSV file of a class from those of its
    shares, its table, and, from the results that the shares kept in
    --reports, the class's results and page. The status of a run of the
    whole class, or 2 for files that are no complete set of one class's
    shares."""
    for value in (options.merge_csv[0], options.html):
        refusal = value is not None and outputs.writable(value)
        if refusal:
            return _usage(refusal)
    try:
        shares = sorted((records.read_share(path) for path in options.merge_csv[1:]), key=lambda s: s.k)
        rows = records.joined(shares)
        columns, learners = records.learners_of(rows)
        if classes.identity([classes.name_of(each) for each in learners], columns) != shares[0].klass:
            raise records.NoShares("the shares do not hold the whole class that they record: a learner or a"
                                   " program is missing from them, or added")
        isolation = []
        if options.reports is not None:
            # Results that another user may have written are not read.
            _reports_folder(options.reports, None)
            kept = []
            for each in shares:
                found = classes.load(options.reports, (each.k, each.n))
                if found.get("class") != each.klass:
                    raise records.NoShares(f"the results of share {each.k}/{each.n} in --reports are another"
                                           " class's")
                kept += found["learners"]
                isolation += [line for line in found.get("isolation", []) if line not in isolation]
            if [each["name"] for each in kept] != [each["name"] for each in learners]:
                raise records.NoShares("the results in --reports are not those of the shares' CSV files")
            learners = kept
            classes.save(options.reports, {"columns": columns, "learners": kept, "class": shares[0].klass,
                                           "isolation": isolation})
    except records.NoShares as error:
        print(f"check: {error}: nothing was merged.", file=sys.stderr)
        return USAGE
    except sources.UsageError as error:
        return _usage(printable(str(error)))
    records.write_rows(options.merge_csv[0], rows)
    _print(classes.table(columns, learners))
    if options.html:
        page.write(options.html, columns, learners, isolation)
    # The status of a run of the whole class.
    return _status([v.verdict for each in learners for v in classes.verdicts_of(each)])


def _widened(kept, earlier_columns, columns, cases):
    """A kept learner's verdicts in the columns of now."""
    if earlier_columns == columns:
        return kept
    by_program = dict(zip(earlier_columns, kept["verdicts"]))
    kept = dict(kept)
    kept["verdicts"] = [by_program.get(program) or dict(report.without_run(cases.cases[program], "missing")._asdict())
                        for program in columns]
    return kept
