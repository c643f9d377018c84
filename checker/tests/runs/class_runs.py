#!/usr/bin/python3
"""Holds ./check --class to what it promises across runs.

Usage: class_runs.py agree WORK
         a class with an empty folder, a misnamed file, a program that
         does not compile, and names with capitals, accents, a blank and a
         tab: its table, CSV file, JUnit file and page name the same
         learners, in the same order, with the same verdicts; its two
         shares merged, in either order, give the same CSV file, table and
         page as the class checked whole; a set of shares that lacks one,
         holds one twice or mixes classes is refused, and so are shares
         made by hand whose rows no check writes
       class_runs.py learner WORK
         after one learner's source changes, --learner re-checks that
         learner alone, and the table, the CSV file and the page change in
         that learner's rows alone
       class_runs.py lookalikes WORK
         learners whose names look alike (anna, and anna with a Cyrillic
         a), checked whole and in two shares that part them: each run's
         table marks both names and spells them in its legend, each one's
         report begins with the other's name, the JUnit file says it of
         each of their suites, and no other learner is marked
       class_runs.py user-namespace WORK
         the class's shares merged, with --reports and --html, inside a
         user namespace of bubblewrap's where the user is its root and
         root's folders show as the overflow id: as an ordinary user (the
         user CHECK_TEST_USER, by default check-test, where root starts
         it), whose own folders these are, the merge writes what it
         would outside; as root, in a namespace that maps root alone, the
         ordinary user's folder on the way is another user's, and it is
         refused (skipped where bubblewrap cannot make the namespace)
       class_runs.py long-names WORK
         two learners whose names are too long for a report's file name
         (253 bytes) each keep their own report in "long names/" when the
         second is checked again (--learner) or alone in a share (--shard)"""
import atexit
import csv
import hashlib
import io
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
CLASS = os.path.join(ROOT, "checker", "fixtures", "class")


def check(work, *arguments):
    done = subprocess.run([os.path.join(ROOT, "check"), *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, env=dict(os.environ, CHECK_BUILD=os.path.join(work, "build")),
                          check=False)
    if done.returncode not in (0, 1):
        sys.exit(f"./check {' '.join(arguments)} ended with {done.returncode}:\n"
                 + done.stdout.decode("utf-8", "replace"))
    return done.stdout.decode("utf-8", "replace")


def read(path):
    with open(path, "rb") as file:
        return file.read()


def page_parts(path):
    """The page's table row and section of each learner, by name."""
    text = read(path).decode()
    rows = re.findall(r'<tr><th scope="row"><a href="#learner-\d+">([^<]*)</a></th>(.*?)</tr>', text, re.S)
    sections = re.findall(r'<section id="learner-\d+"><h2>([^<]*)</h2>(.*?)(?=<section id="learner-\d+"><h2>|$)',
                          text, re.S)
    return dict(rows), dict(sections)


# The class of the agreement: the fixture's learners, and some whose
# names a person sorts by other than their bytes, each a copy of one of
# them (name: copied from).
NAMED = {"Émile": "good", "Anna Maria": "wrong", "a\tb": "missing", "Bert": "broken", "zoe": "misnamed"}
# The order that a person expects.
ORDER = ["a\tb", "alias", "Anna Maria", "Bert", "broken", "Émile", "empty", "good", "hangs", "linked",
         "misnamed", "missing", "wrong", "zoe"]
# Each verdict's words: in the table, and on the page and in JUnit.
TABLE_WORDS = {"does not compile": "error", "not taken": "unread", "misnamed": "name?", "missing": "-"}


def run(work, *arguments):
    """./check's status, output and error output."""
    done = subprocess.run([os.path.join(ROOT, "check"), *arguments], capture_output=True,
                          env=dict(os.environ, CHECK_BUILD=os.path.join(work, "build")), check=False)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def table_cells(text):
    """The table's rows, each cut where the head's columns begin: {learner:
    [cell]}, and the row of the learners who passed each program."""
    lines = text.split("\n\n")[0].splitlines()
    starts = [match.start() for match in re.finditer(r"\S+", lines[0])]
    rows = {}
    for line in lines[1:]:
        cells = [line[a:b].strip() for a, b in zip(starts, starts[1:] + [None])]
        # A cell that spans the row's programs.
        rows[cells[0]] = [line[starts[1]:].strip()] if "nothing handed in" in line else cells[1:-1]
    return rows


def counted(verdict, passed, total, edges_passed, edges_total):
    text = f"{passed}/{total}"
    if verdict == "did not finish":
        return text + "!"
    return text + "~" if verdict == "passed" and edges_passed != edges_total else text


def agreement(csv_text, table, junit, page):
    """Where the four outputs disagree, learner by learner and program by
    program."""
    found = []
    rows = list(csv.reader(io.StringIO(csv_text)))[1:]
    learners = list(dict.fromkeys(row[0] for row in rows))
    if learners != ORDER:
        found.append(f"the CSV file's learners are {learners}")
    shown = [name.replace("\t", "\\t") for name in ORDER]
    table_rows = table_cells(table)
    if list(table_rows)[:-1] != shown or list(table_rows)[-1] != "passed by":
        found.append(f"the table's rows are {list(table_rows)}")
    suites = {suite.get("name"): suite for suite in ElementTree.fromstring(junit)}
    page_rows = dict(re.findall(r'<tr><th scope="row"><a href="#learner-\d+">([^<]*)</a></th>(.*?)</tr>',
                                page, re.S))
    if list(page_rows) != [name.replace("\t", "\\t") for name in ORDER]:
        found.append(f"the page's rows are {list(page_rows)}")
    columns = list(dict.fromkeys(row[1] for row in rows))
    passed_by = [0] * len(columns)
    for row in rows:
        name, program, passed, total, verdict, edges_passed, edges_total, file = row[:8]
        where = f"{name!r}/{program}"
        column = columns.index(program)
        passed_by[column] += verdict == "passed"
        words = counted(verdict, passed, total, edges_passed, edges_total) \
            if verdict in ("passed", "failed", "did not finish") else TABLE_WORDS.get(verdict, verdict)
        cells = table_rows.get(name.replace("\t", "\\t"), [])
        cell = cells[0] if cells == ["nothing handed in"] else cells[column] if column < len(cells) else None
        if cell != words:
            found.append(f"{where}: the CSV file says {verdict} ({words}), the table {cell}")
        # JUnit shows a name as the table does.
        suite = suites.get(name.replace("\t", "\\t") + "/" + program)
        failing = suite is not None and int(suite.get("failures")) + int(suite.get("errors")) > 0
        if suite is None or failing != (verdict not in ("passed", "missing")):
            found.append(f"{where}: the CSV file says {verdict}, JUnit {None if suite is None else failing}")
        elif verdict not in ("passed", "failed", "did not finish", "missing"):
            messages = {element.get("message") for element in suite.iter() if element.tag == "failure"}
            wanted = f"misnamed: {file}" if verdict == "misnamed" else verdict
            if messages != {wanted}:
                found.append(f"{where}: JUnit says {messages}, not {wanted}")
        page_row = page_rows.get(name.replace("\t", "\\t"), "")
        if verdict == "nothing handed in":
            page_cell = "nothing handed in" if page_row.count("nothing handed in") == 1 else None
        else:
            cells = re.findall(r"<td[^>]*>(?:<a[^>]*>)?. ([^<]*)", page_row)
            page_cell = cells[column] if column < len(cells) else None
        if page_cell is None or not page_cell.startswith(words.rstrip("~!") if "/" in words else
                                                        {"error": "does not compile", "unread": "not taken",
                                                         "name?": "misnamed", "-": "missing"}.get(words, words)):
            found.append(f"{where}: the CSV file says {verdict}, the page {page_cell}")
    counts = [f"{count} of {len(ORDER)}" for count in passed_by]
    if table_rows["passed by"] != counts:
        found.append(f"the table's last row says {table_rows['passed by']}, not {counts}")
    if f"<td>{counts[0]}</td>" not in page.split("<tfoot>")[-1]:
        found.append(f"the page's last row does not say {counts[0]}")
    return found


def agree(work):
    klass = os.path.join(work, "class")
    shutil.copytree(CLASS, klass, symlinks=True)
    for name, like in NAMED.items():
        shutil.copytree(os.path.join(CLASS, like), os.path.join(klass, name), symlinks=True)
    outputs = {kind: os.path.join(work, f"whole.{kind}") for kind in ("csv", "xml", "html")}
    status, table, _ = run(work, "--class", klass, "--csv", outputs["csv"], "--junit", outputs["xml"],
                           "--html", outputs["html"], "--reports", os.path.join(work, "whole"))
    texts = {kind: read(path).decode() for kind, path in outputs.items()}
    failures = agreement(texts["csv"], table, texts["xml"], texts["html"])
    if status != 1:
        failures.append(f"the class's status is {status}, not 1")
    # Its shares, in one reports folder, merged in either order.
    reports = os.path.join(work, "shares")
    parts = [os.path.join(work, f"share-{k}.csv") for k in (1, 2)]
    for k, part in enumerate(parts, 1):
        run(work, "--class", klass, "--shard", f"{k}/2", "--csv", part, "--reports", reports)
    for order in (parts, parts[::-1]):
        merged = os.path.join(work, "merged.csv")
        page = os.path.join(work, "merged.html")
        status, merged_table, error = run(work, "--merge-csv", merged, *order, "--html", page, "--reports", reports)
        if status != 1:
            failures.append(f"--merge-csv of {order} ended with {status}, not the class's 1: {error}")
            continue
        if read(merged) != read(outputs["csv"]):
            failures.append(f"the shares merged in the order {order} are not the class's CSV file")
        if merged_table != table.split("\n\nEach learner's report")[0] + "\n":
            failures.append(f"the shares merged in the order {order} are not the class's table:\n{merged_table}")
        if read(page) != read(outputs["html"]):
            failures.append(f"the shares merged in the order {order} are not the class's page")
    # Sets that are no class's shares.
    other = os.path.join(work, "other")
    shutil.copytree(klass, other, symlinks=True)
    shutil.rmtree(os.path.join(other, "zoe"))
    run(work, "--class", other, "--shard", "2/2", "--csv", os.path.join(work, "other-2.csv"))
    for why, shares, says in (("incomplete", parts[:1], "share 2/2 is missing"),
                              ("doubled", [parts[0], parts[0], parts[1]], "share 1/2 is given twice"),
                              ("mixed", [parts[0], os.path.join(work, "other-2.csv")], "different classes")):
        status, _, error = run(work, "--merge-csv", os.path.join(work, f"{why}.csv"), *shares)
        if status != 2 or says not in error or os.path.exists(os.path.join(work, f"{why}.csv")):
            failures.append(f"an {why} set of shares: status {status}, {error!r}")
    failures += _forged(work, parts)
    if failures:
        sys.exit("\n".join(failures))


def _identity(names, columns):
    """The digest of a class, its learners' names and its programs, which
    anyone can work out."""
    digest = hashlib.sha256()
    for name in list(names) + [""] + columns:
        digest.update(os.fsencode(name) + b"\0")
    return digest.hexdigest()[:16]


def _forged(work, parts):
    """Where --merge-csv takes shares made by hand, whose class's digest is
    right for their names, for a check's: each is refused, with status 2,
    and nothing is written."""
    shares = [list(csv.reader(io.StringIO(read(part).decode()))) for part in parts]
    found = []
    # (what the hand changes, the row and its field, the new field, the
    # words of the refusal)
    for why, row, field, value, says in (
            ("broken passed", ("broken", "Temperatur"), 4, "passed", "it says passed, and counts 0 of 9 cases passed"),
            ("good counts a case too many", ("good", "switch"), 3, "14", "it counts 13 of 14 cases"),
            ("a formula unguarded", ("alias", None), 0, '=HYPERLINK("x")', "a name in it is not as ./check writes it")):
        forged = [[list(each) for each in share] for share in shares]
        for each in (each for share in forged for each in share[1:]):
            if each[0] == row[0] and row[1] in (None, each[1]):
                each[field] = value
        rows = [each for share in forged for each in share[1:]]
        names = list(dict.fromkeys(each[0][1:] if each[0][:1] == "'" else each[0] for each in rows))
        digest = _identity(names, list(dict.fromkeys(each[1] for each in rows)))
        paths = []
        for k, share in enumerate(forged, 1):
            paths.append(os.path.join(work, f"forged-{k}.csv"))
            with open(paths[-1], "w", encoding="utf-8", newline="") as file:
                csv.writer(file, lineterminator="\r\n").writerows(share[:1] + [each[:-2] + [digest, each[-1]]
                                                                                for each in share[1:]])
        target = os.path.join(work, f"forged {why}.csv")
        status, _, error = run(work, "--merge-csv", target, *paths)
        if status != 2 or says not in error or os.path.exists(target):
            found.append(f"shares made by hand, {why}: status {status}, {error!r}")
    return found


def learner(work):
    klass = os.path.join(work, "class")
    shutil.copytree(CLASS, klass)
    csv_file = os.path.join(work, "class.csv")
    reports = os.path.join(work, "reports")
    page = os.path.join(work, "class.html")
    first = check(work, "--class", klass, "--csv", csv_file, "--reports", reports, "--html", page)
    before = read(csv_file).decode().splitlines()
    page_before = page_parts(page)
    # wrong hands in a right switch.
    shutil.copy(os.path.join(klass, "good", "switch.cpp"), os.path.join(klass, "wrong", "switch.cpp"))
    again = check(work, "--class", klass, "--csv", csv_file, "--reports", reports, "--html", page,
                  "--learner", "wrong")
    after = read(csv_file).decode().splitlines()
    changed = [(a, b) for a, b in zip(before, after) if a != b]
    if len(before) != len(after) or [a.split(",")[0] for a, _ in changed] != ["wrong"]:
        sys.exit(f"--learner wrong changed other rows, or not that one:\n{changed}")
    if "wrong,switch,13,13,passed" not in after[-1] and not any(r.startswith("wrong,switch,13,13,passed") for r in after):
        sys.exit("wrong's switch is not passed now")
    lines = [(a, b) for a, b in zip(first.splitlines(), again.splitlines()) if a != b]
    # wrong's row, and the count of those who passed switch.
    if [a.split()[0] for a, _ in lines] != ["wrong", "passed"]:
        sys.exit(f"the table changed in other rows, or not in wrong's and the last:\n{lines}")
    for part, earlier, now in zip(("table row", "section"), page_before, page_parts(page)):
        if len(earlier) != 9 or earlier.keys() != now.keys():
            sys.exit(f"the page's {part}s are not the class's learners: {sorted(earlier)}, {sorted(now)}")
        changed = [name for name in earlier if earlier[name] != now[name]]
        if changed != ["wrong"]:
            sys.exit(f"the page's {part}s changed for {changed}, not for wrong alone")


# A class of four whose first and last names look alike, in the two shares
# (--shard 1/2, 2/2) that a person's order makes of them.
LOOKALIKES = ["anna", "bob", "dora", "\u0430nna"]


def lookalikes(work):
    klass = os.path.join(work, "class")
    for name in LOOKALIKES:
        os.makedirs(os.path.join(klass, name))
        shutil.copy(os.path.join(ROOT, "demos", "loop.cpp"), os.path.join(klass, name))
    # Each name as the outputs spell it, and the other's name.
    spelled = {"anna": "anna", "\u0430nna": "<U+0430>nna"}
    alike = {"anna": spelled["\u0430nna"], "\u0430nna": spelled["anna"]}
    junit = os.path.join(work, "class.xml")
    failures = []
    for run, arguments, checked in (("the class", [], LOOKALIKES), ("--shard 1/2", ["--shard", "1/2"], LOOKALIKES[:2]),
                                    ("--shard 2/2", ["--shard", "2/2"], LOOKALIKES[2:])):
        reports = os.path.join(work, f"reports {' '.join(arguments).replace('/', ' of ')}".rstrip())
        table = check(work, "--class", klass, "--reports", reports, "--junit", junit, *arguments)
        rows = [line.split("  ")[0] for line in table.split("\n\n")[0].splitlines()[1:-1]]
        marked = [name + " *" if name in alike else name for name in checked]
        if rows != marked:
            failures.append(f"{run}: the table's rows are {rows}, not {marked}")
        if "          anna looks like <U+0430>nna\n" not in table:
            failures.append(f"{run}: the table's legend does not spell the names that look alike:\n{table}")
        for name in checked:
            text = " ".join(read(os.path.join(reports, name + ".txt")).decode().split())
            said = f"The name of this learner, {spelled.get(name)}, looks like the name of learner {alike.get(name)} ("
            if (name in alike) != text.startswith(said) or "The name of this learner" in text[len(said):]:
                failures.append(f"{run}: {name}'s report does not begin as it should:\n{text}")
        suites = ElementTree.parse(junit).getroot()
        for suite in suites:
            name = suite.get("name").split("/")[0]
            values = [each.get("value") for each in suite.iter("property") if each.get("name") == "looks like"]
            wanted = [f"{spelled[name]} looks like the name of learner {alike[name]}"] if name in alike else []
            if values != wanted:
                failures.append(f"{run}: JUnit says of {name!r}'s {suite.get('name')}: {values}, not {wanted}")
    if failures:
        sys.exit("\n".join(failures))


def in_namespace(user, *line):
    """The status, output and error output of a command line, run as user
    (a pwd entry, None for the test's own) as the root of a user namespace
    of bubblewrap's that maps that user alone."""
    line = ["bwrap", "--unshare-user", "--uid", "0", "--gid", "0", "--bind", "/", "/", "--", *line]
    if user is not None:
        line = ["runuser", "-u", user.pw_name, "--"] + line
    done = subprocess.run(line, capture_output=True, check=False)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def reachable_copy():
    """A copy of the collection, and a folder to work in, in a folder of
    /tmp that any user reaches (and goes at the end), whatever the modes
    of the folders above WORK: a clone in a folder of mode 0700 lets no
    other user through."""
    own = tempfile.mkdtemp(prefix="check-test-", dir="/tmp")
    atexit.register(shutil.rmtree, own, True)
    os.chmod(own, 0o755)
    tree, work = os.path.join(own, "tree"), os.path.join(own, "work")
    shutil.copytree(ROOT, tree, symlinks=True,
                    ignore=lambda folder, names: ["build", ".git"] if folder == ROOT else [])
    # The copy takes the modes of the collection's folder, which may be 0700.
    os.chmod(tree, 0o755)
    os.mkdir(work)
    return tree, work


def user_namespace(work):
    user = None
    if os.geteuid() == 0:
        try:
            user = pwd.getpwnam(os.environ.get("CHECK_TEST_USER", "check-test"))
        except KeyError:
            print("Skipped: root runs it as an ordinary user, and there is none (useradd check-test)")
            return
    if shutil.which("bwrap") is None:
        print("Skipped: bubblewrap is not installed")
        return
    status, _, error = in_namespace(user, "true")
    if status != 0:
        print(f"Skipped: bubblewrap cannot make a user namespace here: {error.strip()}")
        return
    tree = ROOT
    if user is not None:
        tree, work = reachable_copy()
    share, reports = os.path.join(work, "share.csv"), os.path.join(work, "reports")
    check(work, "--class", CLASS, "--shard", "1/1", "--csv", share, "--reports", reports)
    if user is not None:
        for folder, _, files in os.walk(work):
            for name in [folder] + [os.path.join(folder, each) for each in files]:
                os.lchown(name, user.pw_uid, user.pw_gid)
    merged, page = os.path.join(work, "merged.csv"), os.path.join(work, "merged.html")
    check_line = ["env", f"CHECK_BUILD={os.path.join(work, 'build')}", os.path.join(tree, "check"), "--merge-csv",
                  merged, share, "--reports", reports]
    status, table, error = in_namespace(user, *check_line, "--html", page)
    if status != 1 or read(merged) != read(share) or not os.path.exists(page) or "passed by" not in table:
        sys.exit(f"--merge-csv --reports in a user namespace ended with {status}:\n{table}{error}")
    if user is None:
        return
    # Root, in a namespace that maps root alone: the ordinary user's folders
    # show as the overflow id, and another user could change them.
    roots = os.path.join(work, "root's")
    os.mkdir(roots, 0o755)
    merged = os.path.join(roots, "merged.csv")
    check_line[check_line.index("--merge-csv") + 1] = merged
    status, _, error = in_namespace(None, *check_line)
    if status != 2 or f"{work} on its way is another user's" not in error or os.path.exists(merged):
        sys.exit(f"root's --merge-csv into the ordinary user's folder in a user namespace ended with {status}:"
                 f"\n{error}")


def long_names(work):
    klass = os.path.join(work, "class")
    names = ["a" * 253, "b" * 253]
    for name in names:
        os.makedirs(os.path.join(klass, name))
        shutil.copy(os.path.join(ROOT, "demos", "loop.cpp"), os.path.join(klass, name))
    reports = os.path.join(work, "reports")
    for run, arguments in (("the class", []), ("--learner b...", ["--learner", names[1]]),
                           ("--shard 2/2", ["--shard", "2/2"])):
        check(work, "--class", klass, "--reports", reports, *arguments)
        # A learner's report names the learner's source, in the learner's
        # folder.
        for number, name in enumerate(names):
            path = os.path.join(reports, "long names", f"learner {number + 1}.txt")
            text = read(path).decode("utf-8", "replace")
            if f"{name}/loop.cpp" not in text or any(other in text for other in names if other != name):
                sys.exit(f"after {run}, long names/learner {number + 1}.txt is not the report of"
                         f" learner {number + 1} ({name[0]}...):\n{text}")
    found = sorted(os.listdir(os.path.join(reports, "long names")))
    if found != ["learner 1.txt", "learner 2.txt"]:
        sys.exit(f"long names/ holds more than the two learners' reports: {found}")


def main():
    job, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    {"agree": agree, "learner": learner, "lookalikes": lookalikes, "user-namespace": user_namespace,
     "long-names": long_names}[job](work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
