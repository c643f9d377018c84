#!/usr/bin/python3
"""Opens the class fixture's page (./check --class --html) in headless
Chromium and holds it to what it promises: the page that Chromium
renders holds every learner and every failing case's expected and actual
lines, the row of how many learners passed each program, and each
failing case's whole outputs folded; its file names no outside address;
on a screen 400 pixels wide, a learner's name stays in view when the
table scrolls sideways and when the learner's section scrolls down;
screenshots of it at 1280 and 400 pixels wide have those widths and are
no blank, and it prints.

Usage: page.py WORK   (skipped where Chromium is not installed)"""
import html
import html.parser
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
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


# Loads the page in a frame 400 pixels wide, scrolls its table to the
# right and the page down into a learner's cases, and writes where the
# learner's name is then.
NARROW = """<!DOCTYPE html><html><body>
<iframe id="page" src="PAGE" style="width: 400px; height: 700px"></iframe>
<script>
document.getElementById("page").onload = function () {
  var frame = this.contentWindow, page = frame.document, found = {};
  var scroll = page.querySelector(".scroll"), name = page.querySelector("tbody th");
  scroll.scrollLeft = 10000;
  found.scrolled = scroll.scrollLeft;
  found.row = Math.round(name.getBoundingClientRect().left - scroll.getBoundingClientRect().left);
  var section = null;
  page.querySelectorAll("body > section").forEach(function (each) {
    if (!section || each.offsetHeight > section.offsetHeight) section = each;
  });
  var heading = section.querySelector("h2");
  frame.scrollTo(0, section.offsetTop + section.offsetHeight / 2);
  found.heading = Math.round(heading.getBoundingClientRect().top);
  found.inside = section.offsetHeight > 1400;
  document.body.setAttribute("data-found", JSON.stringify(found));
};
</script></body></html>
"""


def narrow(work, page):
    """Where a learner's name is on a narrow screen, scrolled: the table's
    first column from the table's left, the section's heading from the
    screen's top (0 when in view)."""
    wrapper = os.path.join(work, "narrow.html")
    with open(wrapper, "w", encoding="utf-8") as file:
        file.write(NARROW.replace("PAGE", os.path.basename(page)))
    dom = chromium(work, "--allow-file-access-from-files", "--virtual-time-budget=5000", "--dump-dom",
                   "file://" + wrapper)
    found = re.search(r'data-found="([^"]*)"', dom)
    return json.loads(html.unescape(found.group(1))) if found else None


def screenshot(work, page, width, failures):
    png = os.path.join(work, f"page-{width}.png")
    chromium(work, f"--screenshot={png}", f"--window-size={width},900", "file://" + page)
    with open(png, "rb") as file:
        head = file.read(24)
    size = struct.unpack(">II", head[16:24])
    if head[:8] != b"\x89PNG\r\n\x1a\n" or size != (width, 900) or os.path.getsize(png) < 10000:
        failures.append(f"the screenshot at {width} is {size[0]}x{size[1]}, {os.path.getsize(png)} bytes")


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

    # How many learners passed each program, and the whole outputs of a
    # failing case, folded.
    if "passed by" not in text or "4 of 9" not in text:
        failures.append("the page does not say how many learners passed each program (4 of 9)")
    folded = re.findall(r'<details class="whole"><summary>The whole outputs</summary><pre>(.*?)</pre>', source, re.S)
    if not folded or not all("expected " in each and "actual " in each for each in folded):
        failures.append(f"no failing case's whole outputs are folded: {folded[:1]}")
    found = narrow(work, page)
    if not found or found["scrolled"] < 20 or found["row"] != 0 or not found["inside"] \
            or not 0 <= found["heading"] <= 5:
        failures.append(f"on a narrow screen, the learner's name scrolls out of view: {found}")
    for width in (1280, 400):
        screenshot(work, page, width, failures)
    pdf = os.path.join(work, "page.pdf")
    chromium(work, f"--print-to-pdf={pdf}", "--no-pdf-header-footer", "file://" + page)
    if not os.path.exists(pdf) or os.path.getsize(pdf) < 20000:
        failures.append("the page does not print")
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
