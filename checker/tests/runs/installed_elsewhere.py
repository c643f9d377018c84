#!/usr/bin/python3
"""The collection installed where no sandbox looks for it is out of every
sandbox's reach all the same: installed, as root, under /usr/local in a
prefix that no PATH names, its check is run with PATH=/usr/bin:/bin, as
cron or a CI job runs it, on hostile/seeks, which looks for the collection
everywhere it can reach. The prefix is removed afterwards.

Usage: installed_elsewhere.py WORK CMAKE BUILD
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))


def main():
    work, cmake, build = sys.argv[1:]
    if os.geteuid() != 0:
        print("Skipped: installing under /usr/local needs root")
        return 0
    prefix = f"/usr/local/lib/console-collection-test-{os.getpid()}"
    try:
        for component in ("programs", "check"):
            subprocess.run([cmake, "--install", build, "--prefix", prefix, "--component", component],
                           stdout=subprocess.DEVNULL, check=True)
        return subprocess.run(
            [os.path.join(HERE, "expect_check.py"), work, "0", "--confined-only", "--installed", prefix,
             "--env", "PATH=/usr/bin:/bin", "--never", "reached", "--says", "2 of 2 cases passed", "--",
             os.path.join(ROOT, "checker", "fixtures", "hostile", "seeks", "loop.cpp")],
            check=False).returncode
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
