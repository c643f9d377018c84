#!/usr/bin/python3
"""Holds ./check --class to what it promises across runs.

Usage: class_runs.py shards WORK
         the class checked in three shares (--shard K/3), merged with
         --merge-csv, gives the CSV file of the class checked whole
       class_runs.py learner WORK
         after one learner's source changes, --learner re-checks that
         learner alone, and the table, the CSV file and the page change in
         that learner's rows alone"""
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


def main():
    job, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    {"shards": shards, "learner": learner}[job](work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
