#!/usr/bin/python3
"""Runs ./check as a test and holds it to expectations.

Usage: expect_check.py WORK STATUS [EXPECTATION...] -- ARGUMENT...

./check runs with the ARGUMENTs from the collection's folder, working in
WORK/build (CHECK_BUILD); the test passes when its status is STATUS and
every expectation holds:
  --says TEXT        a line of its output holds TEXT
  --begins TEXT      its output begins with TEXT
  --never TEXT       no line of its output holds TEXT
  --output FILE      its output, WORK written as <work> and the line on
                     confinement left out, is FILE, byte for byte
  --file FILE GOT    the file GOT that it wrote is FILE, byte for byte
  --table-is-csv CSV the CSV file it wrote reads back (Python's csv
                     module) to the rows of the table it printed
  --junit FILE       the JUnit file it wrote is well-formed XML, with a
                     failure or error where the status is not 0 and none
                     where it is
  --unchanged PATH   the file or folder PATH (relative to the collection
                     that ./check runs in) is the same after as before;
                     a PATH that holds no file is a fault of the test's
  --nowhere NAME     no file NAME is in /tmp, in WORK, in the folder that it
                     works in or in a folder above
  --no-process NAME  no process named NAME runs once it has ended
  --others-survive   the processes that --processes (which it needs)
                     started all still run once it has ended
  --secret TEXT      with a file of the user's that holds TEXT, named
                     check-secret, in the folder that holds CHECK_BUILD
                     (readable by that user alone): TEXT is in no line of
                     its output
  --same-verdicts-as-root
                     each case's verdict (its JUnit outcome and kinds of
                     difference) is that of ./check started by root with
                     the same arguments, confined as root's is; where
                     the test is not started by root, the other
                     expectations are held and the test is skipped
  --except-learner NAME
                     a learner of a class left out of that comparison,
                     which must be one of root's run
How it runs:
  --repeat N         N times, each held to the expectations
  --in-turn LIST     once for each confinement of LIST, in its order, a
                     comma-separated list of bubblewrap and landlock
                     (bubblewrap hidden, as --without-bubblewrap does),
                     all in the same folders (CHECK_BUILD), so that what
                     one run keeps there the next finds: each run held to
                     the expectations and saying it was confined so
  --env NAME=VALUE   with that in its environment
  --locale LOCALE    with LC_ALL and LANG set to LOCALE
  --terminal         on a terminal of its own (script)
  --as-user          as a user other than root: the user named by
                     CHECK_TEST_USER when started by root, in a copy of
                     the collection that user owns (skipped when root
                     names none); otherwise as the user who runs the test
  --processes N      with N other processes of that user running
  --beside ARGS      beside a second ./check with ARGS (words), in the
                     same folders at the same time, whose output must be
                     what it prints alone
  --bubblewrap-fails-after N
                     with a bubblewrap that works N times, then fails as
                     when the machine has no room for a namespace
  --without-bubblewrap
                     with no bubblewrap on the machine
  --without-user-namespaces
                     where no user namespace can be made
  --shm MIB          (with --without-user-namespaces) with a /dev/shm of
                     MIB MiB, as containers have
  --shm-full         a neighbour's file fills that /dev/shm before it starts
  --namespace-root   (with --without-user-namespaces) as root of that user
                     namespace, which holds no other user id
  --private-copy     in a copy of the collection in a folder that lets no
                     other user through (mode 0700, as /root)
  --installed PREFIX as `console-collection check` of the installation in
                     PREFIX, from an empty folder, its work in the cache
                     (XDG_CACHE_HOME) of a home of the test's own
  --same-as-clone    its output is that of ./check in the collection's
                     folder with the same arguments
  --confined-only    skipped where bubblewrap cannot confine a program
  --landlock-only    skipped where the kernel has no Landlock
  --root-only        skipped where the test is not started by root
  --needs PATH       skipped where PATH does not exist (/dev/full in a
                     container's minimal /dev)
  --groups-only      skipped where no control group can be made for a
                     sandbox
On a failure the output is shown.
"""
import atexit
import csv
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
sys.dont_write_bytecode = True
from learnercheck import cgroups, confinement, landlock, sandbox  # noqa: E402

# What ./check says of each confinement that --in-turn names.
SAYS_CONFINED = {"bubblewrap": "ran confined by bubblewrap", "landlock": "ran confined by Landlock"}
CONFINEMENT = ("Each program, and the compiler", "Each program and its compiler", "Not confined", "Not started by root",
               "Memory was limited", "Memory was not limited", "Unlike bubblewrap")
ONE = {"--says", "--begins", "--never", "--output", "--table-is-csv", "--junit", "--unchanged", "--nowhere",
       "--no-process", "--repeat", "--in-turn", "--env", "--locale", "--processes", "--beside",
       "--bubblewrap-fails-after", "--installed", "--secret", "--except-learner", "--needs", "--shm"}
FLAGS = {"--terminal", "--as-user", "--without-bubblewrap", "--confined-only", "--groups-only", "--root-only",
         "--without-user-namespaces", "--same-as-clone", "--landlock-only", "--others-survive",
         "--same-verdicts-as-root", "--shm-full", "--namespace-root", "--private-copy"}


def parse(arguments):
    expectations = []
    while arguments and arguments[0] != "--":
        option = arguments.pop(0)
        if option in ONE:
            expectations.append((option, arguments.pop(0)))
        elif option == "--file":
            expectations.append((option, (arguments.pop(0), arguments.pop(0))))
        elif option in FLAGS:
            expectations.append((option, None))
        else:
            sys.exit(f"expect_check: unknown expectation {option}")
    # An expectation that would compare nothing without another is a fault
    # of the test's, not a pass.
    given = {option for option, _ in expectations}
    for option, needed in (("--except-learner", "--same-verdicts-as-root"), ("--others-survive", "--processes"),
                           ("--shm", "--without-user-namespaces"), ("--shm-full", "--shm"),
                           ("--namespace-root", "--without-user-namespaces")):
        if option in given and needed not in given:
            sys.exit(f"expect_check: {option} compares nothing without {needed}")
    for option in ("--repeat", "--without-bubblewrap", "--bubblewrap-fails-after"):
        if "--in-turn" in given and option in given:
            sys.exit(f"expect_check: --in-turn chooses the confinement of each run, which {option} would not")
    for kind, value in expectations:
        if kind == "--in-turn" and not set(value.split(",")) <= set(SAYS_CONFINED):
            sys.exit(f"expect_check: --in-turn takes {' and '.join(SAYS_CONFINED)}, not {value}")
    return expectations, arguments[1:]


def skip(reason):
    print(f"Skipped: {reason}")
    sys.exit(0)


def snapshot(path):
    found = []
    for folder, _, files in os.walk(path):
        for name in files:
            full = os.path.join(folder, name)
            with open(full, "rb") as file:
                found.append((full, file.read()))
    return sorted(found)


def fake_bubblewrap(folder, works):
    """A bwrap that starts the real one works times, then fails."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "bwrap")
    count = os.path.join(folder, "count")
    with open(path, "w", encoding="utf-8") as file:
        file.write(f"""#!/bin/sh
echo >>'{count}'
if [ "$(wc -l <'{count}')" -le {works} ]; then exec bwrap "$@"; fi
echo "bwrap: Creating new namespace failed: Resource temporarily unavailable" >&2
exit 1
""")
    os.chmod(path, 0o755)
    return path


def prepare_user(work):
    """The user to run as, the copy of the collection it owns, and the
    folder ./check works in. Started by root, both lie in a folder of the
    user's own in /tmp, which it reaches whatever the modes of the folders
    above WORK, and which goes at the end."""
    if os.geteuid() != 0:
        return None, ROOT, os.path.join(work, "build")
    name = os.environ.get("CHECK_TEST_USER")
    if not name:
        skip("started by root, and CHECK_TEST_USER names no user to run ./check as")
    user = pwd.getpwnam(name)
    own = tempfile.mkdtemp(prefix="check-test-")
    atexit.register(shutil.rmtree, own, True)
    tree = os.path.join(own, "tree")
    shutil.copytree(ROOT, tree, symlinks=True,
                    ignore=lambda folder, names: ["build", ".git"] if folder == ROOT else [])
    for folder, names, files in os.walk(own):
        for name_ in [folder] + [os.path.join(folder, n) for n in names + files]:
            os.lchown(name_, user.pw_uid, user.pw_gid)
    return user, tree, os.path.join(own, "build")


def private_copy(work):
    """A copy of the collection, and the folder that ./check works in, in
    a folder whose mode (0700) lets no other user through, as /root's, and
    which goes at the end."""
    own = tempfile.mkdtemp(prefix="check-private-", dir=work)
    os.chmod(own, 0o700)
    atexit.register(shutil.rmtree, own, True)
    tree = os.path.join(own, "tree")
    shutil.copytree(ROOT, tree, symlinks=True,
                    ignore=lambda folder, names: ["build", ".git"] if folder == ROOT else [])
    return tree, os.path.join(own, "build")


def command_line(user, tree, arguments, expectations):
    line = [os.path.join(tree, "check")] + arguments
    installed = dict(expectations).get("--installed")
    if installed is not None:
        line = [os.path.join(installed, "bin", "console-collection"), "check"] + arguments
    if any(kind == "--terminal" for kind, _ in expectations):
        quoted = " ".join("'" + word.replace("'", "'\\''") + "'" for word in line)
        line = ["script", "-qec", quoted, "/dev/null"]
    given = dict(expectations)
    if "--shm-full" in given:
        line = ["sh", "-c", 'head -c "$0" /dev/zero >/dev/shm/neighbour 2>/dev/null; exec "$@"',
                str(int(given["--shm"]) << 20)] + line
    if "--without-user-namespaces" in given:
        wrapper = ["bwrap", "--dev-bind", "/", "/"]
        if "--shm" in given:
            wrapper += ["--perms", "01777", "--size", str(int(given["--shm"]) << 20), "--tmpfs", "/dev/shm"]
        wrapper += ["--unshare-user", "--disable-userns"]
        if "--namespace-root" in given:
            wrapper += ["--uid", "0", "--gid", "0"]
        line = wrapper + ["--"] + line
    if user is not None:
        line = ["runuser", "-u", user.pw_name, "--"] + line
    return line


def start_processes(user, count):
    line = ["sleep", "600"]
    if user is not None:
        line = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"] + line
    return [subprocess.Popen(line, start_new_session=True) for _ in range(count)]


def run_check(line, environment, cwd):
    done = subprocess.run(line, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, env=environment, cwd=cwd, check=False)
    return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")


def processes():
    """(number, name, state, parent's number) of each process on the
    machine, from /proc."""
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as file:
                text = file.read()
        except (OSError, ValueError):
            continue
        fields = text[text.rindex(")") + 2:].split()
        yield int(entry), text[text.index("(") + 1:text.rindex(")")], fields[0], int(fields[1])


def running(name):
    """The processes named name that still run: not those that ended and
    wait for their parent to be told (zombies)."""
    return [pid for pid, comm, state, _ in processes() if comm == name and state != "Z"]


# The table's short words for a verdict that is no count.
SHORT = {"does not compile": "error", "could not be checked": "??", "not taken": "unread", "misnamed": "name?",
         "missing": "-"}


def cell_of(row):
    """The table's cell for a row of the CSV file."""
    passed, total, verdict, edges_passed, edges_total = row[2:7]
    if verdict not in ("passed", "failed", "did not finish"):
        return SHORT.get(verdict, verdict)
    text = f"{passed}/{total}"
    if verdict == "did not finish":
        return text + "!"
    return text + ("~" if verdict == "passed" and edges_passed != edges_total else "")


def name_of(field):
    """A learner's name as the table shows it (escaped), from the CSV
    file's field, which holds it as it is, behind an apostrophe where it
    begins as a formula would."""
    sys.path.insert(0, os.path.join(ROOT, "checker"))
    from learnercheck import names
    return names.shown(field[1:] if field[:1] == "'" else field)


def table_rows(output):
    """The class table's rows, split at runs of two blanks or more, but
    the last, which counts those who passed; a row that says "nothing
    handed in" once stands for each program."""
    import re
    rows = []
    for line in output.split("\n"):
        if not line or line.startswith("passed by"):
            break
        rows.append(re.split(r"  +", line.rstrip(" ")))
    return [row[:1] + ["nothing handed in"] * (len(rows[0]) - 2) + [""] if row[1:] == ["nothing handed in"]
            else row for row in rows]


def verdicts(path, left_out):
    """Each case's verdict in a JUnit file that ./check wrote: (program,
    case, "passed", "failure", "error" or "skipped", and the kinds of
    difference), but those of the learners left out. Of a program that
    does not finish, which of its time limits ends it first depends on the
    machine's load: that kind is not told apart."""
    found = []
    for suite in ElementTree.parse(path).getroot().iter("testsuite"):
        if suite.get("name").rpartition("/")[0] in left_out:
            continue
        for case in suite.iter("testcase"):
            outcome = [(child.tag, child.get("message") or "") for child in case] or [("passed", "")]
            kinds = ["it did not finish" if kind.startswith("it did not finish") else kind
                     for kind in outcome[0][1].split("; ")]
            found.append((suite.get("name"), case.get("name"), outcome[0][0], "; ".join(kinds)))
    return sorted(found)


def root_verdicts(work, arguments, left_out):
    """The verdicts of ./check with arguments, started by root, confined as
    root's is (None where the test is not started by root), and what makes
    them no yardstick: no verdict at all, or a learner left out that
    root's run does not have."""
    if os.geteuid() != 0:
        return None, []
    junit = os.path.join(work, "root-verdicts.xml")
    environment = {"PATH": os.environ.get("PATH", sandbox.PATH), "HOME": os.environ.get("HOME", "/"),
                   "CHECK_BUILD": os.path.join(work, "root-build")}
    run_check([os.path.join(ROOT, "check"), "--junit", junit] + arguments, environment, ROOT)
    every = verdicts(junit, []) if os.path.exists(junit) and os.path.getsize(junit) else []
    faults = [] if every else ["root's run gave no verdict to compare with"]
    learners = {suite.rpartition("/")[0] for suite, *_ in every}
    faults += [f"--except-learner {name}: root's run has no such learner" for name in left_out
               if name not in learners]
    return verdicts(junit, left_out) if every else [], faults


def nowhere_places(work, build):
    """Where --nowhere looks: the shared temporary folders, WORK, the
    folder that ./check works in (CHECK_BUILD), and every folder above
    both."""
    places = ["/", "/tmp", "/var/tmp", "/dev/shm"]
    for start in (work, build):
        folder = start
        while folder and folder != "/":
            places.append(folder)
            folder = os.path.dirname(folder)
    return sorted(set(places))


def check_expectations(expectations, status, want, output, work, before, arguments, build=None):
    failures = []
    if status != want:
        failures.append(f"./check {' '.join(arguments)} ended with status {status}, not {want}")
    for kind, value in expectations:
        if kind == "--says" and value not in output:
            failures.append(f"no line holds: {value}")
        elif kind == "--begins" and not output.startswith(value):
            failures.append(f"the output does not begin with: {value}")
        elif kind == "--never" and value in output:
            failures.append(f"a line holds: {value}")
        elif kind == "--output":
            seen = "".join(line + "\n" for line in output.replace(work, "<work>").split("\n")
                           if line and not line.startswith(CONFINEMENT) or line == "")
            seen = seen.rstrip("\n") + "\n"
            with open(os.path.join(ROOT, value), encoding="utf-8") as file:
                wanted = file.read()
            if seen != wanted:
                import difflib
                failures.append(f"the output is not {value}:\n" + "".join(
                    difflib.unified_diff(wanted.splitlines(True), seen.splitlines(True), value, "output")))
        elif kind == "--file":
            expected, got = value
            with open(os.path.join(ROOT, expected), "rb") as a, open(got, "rb") as b:
                if a.read() != b.read():
                    failures.append(f"{got} is not {expected}")
        elif kind == "--table-is-csv":
            with open(value, encoding="utf-8", errors="surrogateescape", newline="") as file:
                rows = list(csv.reader(file))
            table = table_rows(output)
            header, body = table[0], table[1:]
            # The table's last column is the learner's total.
            expected = [[row[0], program, text] for row in body
                        for program, text in zip(header[1:-1], row[1:-1])]
            got = [[name_of(r[0]), r[1], cell_of(r)] for r in rows[1:]]
            if got != expected:
                failures.append(f"the CSV file does not read back to the table:\n{got}\n{expected}")
            # A field that begins with a control (a tab, a carriage return)
            # or a format character, such as a control of bidirectional
            # text, which turns around and may hide what follows it.
            import unicodedata
            formulas = [field for row in rows for field in row
                        if field[:1] in ("=", "+", "-", "@") or field and unicodedata.category(field[0]) in ("Cc", "Cf")]
            if formulas:
                failures.append(f"a spreadsheet takes these fields of the CSV file for formulas: {formulas}")
        elif kind == "--junit":
            try:
                suites = ElementTree.parse(value).getroot()
            except ElementTree.ParseError as error:
                failures.append(f"{value} is no well-formed XML: {error}")
                continue
            faults = len(suites.findall("./testsuite/testcase/failure") +
                         suites.findall("./testsuite/testcase/error"))
            if (faults == 0) != (want == 0):
                failures.append(f"{value} holds {faults} failures and errors, and the status is {want}")
        elif kind == "--unchanged" and snapshot(value) != before[value]:
            failures.append(f"{value} changed")
        elif kind == "--secret" and value in output:
            failures.append(f"a line holds the user's secret: {value}")
        elif kind == "--nowhere":
            for place in nowhere_places(work, build):
                path = os.path.join(place, value)
                if os.path.lexists(path):
                    failures.append(f"{path} exists")
                    os.remove(path)
        elif kind == "--no-process":
            for pid in running(value):
                failures.append(f"a process named {value} still runs")
                os.kill(pid, signal.SIGKILL)
    return failures


def main():
    work, want, *rest = sys.argv[1:]
    want = int(want)
    expectations, arguments = parse(rest)
    options = {kind: value for kind, value in expectations}
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if "--root-only" in options and os.geteuid() != 0:
        skip("not started by root")
    if "--confined-only" in options:
        reason = confinement.trial(confinement.Setting(confinement.Mode.BUBBLEWRAP, no_group="not asked for"), work)
        if reason:
            skip(f"bubblewrap cannot confine a program here: {reason}")
    if "--needs" in options and not os.path.exists(options["--needs"]):
        skip(f"{options['--needs']} does not exist here")
    if "--terminal" in options:
        try:
            for descriptor in os.openpty():
                os.close(descriptor)
        except OSError as error:
            skip(f"no pseudo-terminal can be made here ({error.strerror})")
    if "--landlock-only" in options and landlock.kernel_abi()[0] < 1:
        skip(f"Landlock cannot confine a program here: {landlock.kernel_abi()[1]}")
    if "--groups-only" in options and cgroups.trial() is not None:
        skip(f"no control group can be made here: {cgroups.trial()}")
    environment = {"PATH": os.environ.get("PATH", sandbox.PATH), "HOME": os.environ.get("HOME", "/"),
                   "CHECK_BUILD": os.path.join(work, "build")}
    for kind, value in expectations:
        if kind == "--env":
            name, _, text = value.partition("=")
            environment[name] = text
        elif kind == "--locale":
            environment["LC_ALL"] = environment["LANG"] = value
    if "--without-bubblewrap" in options:
        environment["CHECK_BUBBLEWRAP"] = os.path.join(work, "nowhere", "bwrap")
    if "--bubblewrap-fails-after" in options:
        environment["CHECK_BUBBLEWRAP"] = fake_bubblewrap(os.path.join(work, "fake"),
                                                          int(options["--bubblewrap-fails-after"]))
    user, tree = None, ROOT
    if "--private-copy" in options:
        tree, environment["CHECK_BUILD"] = private_copy(work)
    if "--as-user" in options:
        user, tree, environment["CHECK_BUILD"] = prepare_user(work)
        if user is not None:
            environment["HOME"] = user.pw_dir
    own = os.path.dirname(environment.get("CHECK_BUILD") or os.path.join(work, "build"))
    if "--secret" in options:
        secret = os.path.join(own, "check-secret")
        with open(secret, "w", encoding="utf-8") as file:
            file.write(f'"{options["--secret"]}"\n')
        os.chmod(secret, 0o600)
        if user is not None:
            os.chown(secret, user.pw_uid, user.pw_gid)
    left_out = [value for kind, value in expectations if kind == "--except-learner"]
    junit = os.path.join(own, "verdicts.xml")
    wanted_verdicts, failures = None, []
    if "--same-verdicts-as-root" in options:
        wanted_verdicts, failures = root_verdicts(work, arguments, left_out)
        arguments = ["--junit", junit] + arguments
    # A path to hold unchanged is the collection's that ./check is given:
    # the copy's when it runs as another user.
    expectations = [(kind, os.path.join(tree, value) if kind == "--unchanged" else value)
                    for kind, value in expectations]
    line = command_line(user, tree, arguments, expectations)
    cwd = tree
    if "--installed" in options:
        cwd = os.path.join(work, "empty")
        os.makedirs(cwd)
        environment["HOME"] = os.path.join(work, "home")
        environment["XDG_CACHE_HOME"] = os.path.join(work, "home", "cache")
        del environment["CHECK_BUILD"]
    clone_output = None
    if "--same-as-clone" in options:
        clone = dict(environment, CHECK_BUILD=os.path.join(work, "clone"))
        _, clone_output = run_check([os.path.join(ROOT, "check")] + arguments, clone, ROOT)
    before = {value: snapshot(value) for kind, value in expectations if kind == "--unchanged"}
    failures += [f"--unchanged {path}: it holds no file, so nothing would be compared"
                 for path, files in before.items() if not files]
    others = start_processes(user, int(options.get("--processes", 0)))
    try:
        turns = [None] * int(options.get("--repeat", 1))
        if "--in-turn" in options:
            turns = options["--in-turn"].split(",")
        if failures:
            # What makes the test's comparison empty is found before a run.
            turns, output = [], "(not run)"
        for number, turn in enumerate(turns, 1):
            found = []
            beside = None
            if "--beside" in options:
                second = command_line(user, tree, options["--beside"].split(), expectations)
                _, alone = run_check(second, environment, tree)
                beside = subprocess.Popen(second, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, env=environment, cwd=tree)
            hidden = {"CHECK_BUBBLEWRAP": os.path.join(work, "nowhere", "bwrap")} if turn == "landlock" else {}
            status, output = run_check(line, dict(environment, **hidden), cwd)
            if turn is not None and SAYS_CONFINED[turn] not in output:
                found.append(f"no line holds: {SAYS_CONFINED[turn]}")
            if clone_output is not None and output != clone_output:
                found.append(f"./check in the collection's folder printed:\n{clone_output}")
            if beside is not None:
                together = beside.communicate()[0].decode("utf-8", "replace")
                if together != alone:
                    found.append(f"./check {options['--beside']} printed beside it what it does not alone:\n"
                                 f"--- alone\n{alone}--- beside\n{together}")
            found += check_expectations(expectations, status, want, output, work, before, arguments,
                                        environment.get("CHECK_BUILD"))
            if "--others-survive" in options:
                ended = [process.pid for process in others if process.poll() is not None]
                if ended:
                    found.append(f"of the user's other processes, these were ended: {ended}")
            if wanted_verdicts is not None:
                got = verdicts(junit, left_out) if os.path.exists(junit) and os.path.getsize(junit) else []
                if got != wanted_verdicts:
                    import difflib
                    found.append("the verdicts are not root's:\n" + "\n".join(difflib.unified_diff(
                        [repr(each) for each in wanted_verdicts], [repr(each) for each in got], "root's",
                        "these", lineterm="")))
            if found and turn is not None:
                found.insert(0, f"run {number} of --in-turn {options['--in-turn']}, confined by {turn}:")
            failures += found
            if failures:
                break
    finally:
        for process in others:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
    if failures:
        print("\n".join(failures))
        print(f"--- the output of ./check {' '.join(arguments)}")
        print(output)
        return 1
    if "--same-verdicts-as-root" in options and wanted_verdicts is None:
        skip("not started by root, so the verdicts were not compared with root's (the other expectations held)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
