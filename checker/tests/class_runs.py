#!/usr/bin/python3
"""Holds ./check --class to what it promises across runs.

Usage: class_runs.py shards WORK
         the class checked in three shares (--shard K/3), merged with
         --merge-csv, gives the CSV file of the class checked whole
       class_runs.py learner WORK
         after one learner's source changes, --learner re-checks that
         learner alone, and the table, the CSV file and the page change in
         that learner's rows alone
       class_runs.py long-names WORK
         two learners whose names are too long for a report's file name
         (253 bytes) each keep their own report in "long names/" when the
         second is checked again (--learner) or alone in a share (--shard)"""
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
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


def shards(work):
    whole = os.path.join(work, "whole.csv")
    check(work, "--class", CLASS, "--csv", whole, "--reports", os.path.join(work, "whole"))
    parts = []
    for k in (1, 2, 3):
        part = os.path.join(work, f"part-{k}.csv")
        check(work, "--class", CLASS, "--shard", f"{k}/3", "--csv", part, "--reports", os.path.join(work, f"part-{k}"))
        parts.append(part)
    merged = os.path.join(work, "merged.csv")
    check(work, "--merge-csv", merged, *parts)
    if read(merged) != read(whole):
        sys.exit(f"the merged shares are not the class:\n{read(merged).decode()}\n{read(whole).decode()}")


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
    if [a.split()[0] for a, _ in lines] != ["wrong"]:
        sys.exit(f"the table changed in other rows, or not in wrong's:\n{lines}")
    for part, earlier, now in zip(("table row", "section"), page_before, page_parts(page)):
        if len(earlier) != 9 or earlier.keys() != now.keys():
            sys.exit(f"the page's {part}s are not the class's learners: {sorted(earlier)}, {sorted(now)}")
        changed = [name for name in earlier if earlier[name] != now[name]]
        if changed != ["wrong"]:
            sys.exit(f"the page's {part}s changed for {changed}, not for wrong alone")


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
    {"shards": shards, "learner": learner, "long-names": long_names}[job](work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
