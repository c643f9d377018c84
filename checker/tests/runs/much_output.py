#!/usr/bin/python3
"""Holds ./check to a small cost for what a learner's program prints,
however much: a class of one learner whose Temperatur prints a line of
control bytes, and whose switch prints line ends, 1 MiB of them on each
stream (as much as the runner keeps, less a byte), is checked within
SECONDS, each case failing; and its page, JUnit file and kept results
are each smaller than MOST bytes, and say what they leave out. Built and
run unconfined, so that the test needs no bubblewrap.

Usage: much_output.py WORK"""
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
SECONDS = 45
MOST = 1 << 20
# A program that writes a text of 1 MiB less a byte to both streams.
PROGRAM = """#include <cstdio>
#include <string>

int main()
{
    std::string text(1048575, ' ');
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        text[i] = %s;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}
"""
SOURCES = {"Temperatur.cpp": PROGRAM % "static_cast<char>(11 + i % 21)", "switch.cpp": PROGRAM % "'\\n'"}


def main():
    work = sys.argv[1]
    shutil.rmtree(work, ignore_errors=True)
    learner = os.path.join(work, "class", "floods")
    os.makedirs(learner)
    for name, text in SOURCES.items():
        with open(os.path.join(learner, name), "w", encoding="ascii") as file:
            file.write(text)
    files = {"the page": os.path.join(work, "page.html"), "the JUnit file": os.path.join(work, "junit.xml"),
             "the kept results": os.path.join(work, "reports", "results.json")}
    start = time.monotonic()
    done = subprocess.run([os.path.join(ROOT, "check"), "--unconfined", "--class", os.path.dirname(learner),
                           "--reports", os.path.join(work, "reports"), "--html", files["the page"],
                           "--junit", files["the JUnit file"]],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=dict(os.environ, CHECK_BUILD=os.path.join(work, "build")), check=False)
    seconds = time.monotonic() - start
    failures = []
    if done.returncode != 1 or b"floods     0/9         0/13" not in done.stdout:
        failures.append(f"ended with {done.returncode}, not 1, or its table is not each case failing:\n"
                        + done.stdout.decode("utf-8", "replace"))
    if seconds > SECONDS:
        failures.append(f"took {seconds:.0f} seconds, more than {SECONDS}")
    for what, path in files.items():
        size = os.path.getsize(path) if os.path.exists(path) else None
        if size is None or size >= MOST:
            failures.append(f"{what} is {size} bytes, not fewer than {MOST}")
            continue
        with open(path, "rb") as file:
            text = file.read()
        if b" more bytes]" not in text or b" more lines]" not in text:
            failures.append(f"{what} does not say how many bytes of a line, and how many lines, it leaves out")
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
