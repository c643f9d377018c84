#!/usr/bin/python3
"""Opens the class fixture's page (./check --class --html) in headless
Chromium and holds it to what it promises: the page that Chromium
renders holds every learner and every failing case's expected and actual
lines, its file names no outside address, and a screenshot of it has
the width it was taken at and is no blank.

Usage: page.py WORK   (skipped where Chromium is not installed)"""
import html.parser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
CLASS = os.path.join(ROOT, "checker", "fixtures", "class")
CHROMIUM = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync"]


class Text(html.parser.HTMLParser):
    """The text of a page, as a reader sees it."""

    def __init__(self):
        super().__init__()
        self.parts = []

    def handle_data(self, data):
        self.parts.append(data)


def chromium(work, *arguments):
    profile = tempfile.mkdtemp(dir=work)
    done = subprocess.run(["chromium", *CHROMIUM, f"--user-data-dir={profile}", *arguments],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120, check=False)
    return done.stdout.decode("utf-8", "replace")


def main():
    work = sys.argv[1]
    if shutil.which("chromium") is None:
        print("Skipped: Chromium is not installed (apt-get install chromium)")
        return 0
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    page = os.path.join(work, "class.html")
    reports = os.path.join(work, "reports")
    subprocess.run([os.path.join(ROOT, "check"), "--class", CLASS, "--html", page, "--reports", reports],
                   stdout=subprocess.DEVNULL, env=dict(os.environ, CHECK_BUILD=os.path.join(work, "build")),
                   check=False)
    failures = []
    with open(page, encoding="utf-8") as file:
        source = file.read()
    outside = re.findall(r"(?:src|href|url)\s*[=(]\s*[\"']?(?!#)[^\s\"'>)]+", source)
    if outside or re.search(r"<script|https?:|//[a-z]", source, re.IGNORECASE):
        failures.append(f"the page names something outside it: {outside}")

    parser = Text()
    parser.feed(chromium(work, "--dump-dom", "file://" + page))
    text = "".join(parser.parts)
    for learner in sorted(os.listdir(CLASS)):
        if learner not in text:
            failures.append(f"no learner {learner} on the page")
    # Every failing case's expected and actual lines, as the learner's
    # report shows them.
    for name in os.listdir(reports):
        if not name.endswith(".txt"):
            continue
        with open(os.path.join(reports, name), encoding="utf-8") as file:
            lines = file.read().split("\n")
        for i, line in enumerate(lines):
            if line.strip() in ("- expected line", "- actual line") or re.match(r"\s*- (expected|actual) line", line):
                shown = lines[i + 1].strip()
                if shown not in text:
                    failures.append(f"{name}: the page lacks {shown!r}")

    png = os.path.join(work, "page.png")
    chromium(work, f"--screenshot={png}", "--window-size=412,900", "file://" + page)
    with open(png, "rb") as file:
        head = file.read(24)
    width, height = struct.unpack(">II", head[16:24])
    if head[:8] != b"\x89PNG\r\n\x1a\n" or (width, height) != (412, 900) or os.path.getsize(png) < 10000:
        failures.append(f"the screenshot is {width}x{height}, {os.path.getsize(png)} bytes")
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
