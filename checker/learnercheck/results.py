"""The results of a check, as one model that every output renders from:
how a run ended (Ending), each case's result (CaseResult), each
program's (ProgramResult, with its Verdict and counts), each learner's
(LearnerResult) and the status that ./check ends with. The terminal
report and the report files (report.py), the class's table
(classes.py), the CSV and JUnit files (records.py), the page (page.py)
and the kept results.json read these values, never each other's text;
kinds of difference are named by their codes (differences.TITLES).

A run's ending is a value taken from the real wait status: a program
that returns -1 ends with status 255, which is no signal, and a run
stopped at its time limit, by the wall clock or by its CPU time, is
told the same way each time."""

import enum
import os
import signal
from dataclasses import dataclass, field

# The exit statuses of ./check.
PASSED_STATUS, FAILED_STATUS, USAGE_STATUS, NOT_CHECKED_STATUS = 0, 1, 2, 3


class End(enum.Enum):
    """How a run ended."""
    EXITED = "exited"          # of its own, with an exit status
    SIGNALLED = "signalled"    # by a signal that no limit sent
    TIME = "time"              # stopped at its time limit, wall or CPU
    OUTPUT = "output"          # stopped at its output limit
    MEMORY = "memory"          # its control group's memory limit ended it
    FAULT = "fault"            # the checker's or the machine's fault


# What a signal's number is called.
SIGNAL_NAMES = {each.value: each.name[3:] for each in signal.Signals}


@dataclass(frozen=True)
class Ending:
    """How a run ended: its End, and the exit status or the signal's
    number."""
    end: End
    number: int = 0

    @classmethod
    def of(cls, code, timed_out=False, out_of_memory=False, cpu=None, cpu_limit=None):
        """The ending of a run from its code as os.waitstatus_to_exitcode
        gives it (a signal's number negated), whether its time ran out,
        whether its control group's memory limit ended a process, and the
        seconds of CPU time it used and it was given (None where not
        known). A run that SIGXCPU ended is stopped at its time limit, told
        alike whichever limit, the clock's or the CPU's, a busy machine
        made it meet first; so is one that a SIGKILL ended after it used
        its CPU time, the kernel's hard limit where it ignored SIGXCPU."""
        # The kernel counts CPU time in ticks: a run that it stopped may
        # read a little short of its limit.
        used_up = cpu is not None and cpu_limit is not None and cpu >= 0.9 * cpu_limit
        if timed_out:
            return cls(End.TIME)
        if code == -signal.SIGXCPU:
            return cls(End.TIME)
        if code == -signal.SIGXFSZ:
            return cls(End.OUTPUT)
        if out_of_memory and code < 0:
            return cls(End.MEMORY)
        if code == -signal.SIGKILL and used_up:
            return cls(End.TIME)
        if code < 0:
            return cls(End.SIGNALLED, -code)
        return cls(End.EXITED, code)

    @property
    def own(self):
        """Whether the program ended of its own, with a status."""
        return self.end is End.EXITED

    def signal_name(self):
        """The signal's name without SIG, or None."""
        if self.end is not End.SIGNALLED:
            return None
        return SIGNAL_NAMES.get(self.number)

    def words(self, time_limit=None):
        """The ending in words, after "the program"."""
        if self.end is End.EXITED:
            return f"ended with status {self.number}"
        if self.end is End.SIGNALLED:
            name = self.signal_name()
            return f"was ended by the signal SIG{name}" if name else f"was ended by the signal number {self.number}"
        if self.end is End.TIME:
            return "was stopped at its time limit" + (f" of {time_limit} seconds" if time_limit else "")
        if self.end is End.OUTPUT:
            return "was stopped at its output limit"
        if self.end is End.MEMORY:
            return "was stopped at its memory limit"
        return "did not run to its end, through no fault of its own"

    def text(self):
        """As a line of a file of a recorded run: "exited 0", "time"."""
        return f"{self.end.value} {self.number}"

    @classmethod
    def from_text(cls, text):
        end, _, number = text.strip().partition(" ")
        return cls(End(end), int(number or 0))


class Verdict(enum.Enum):
    """The verdict on a learner's program."""
    PASSED = "passed"
    FAILED = "failed"
    DID_NOT_FINISH = "did not finish"
    DOES_NOT_COMPILE = "does not compile"
    NOT_CHECKED = "could not be checked"
    NOT_TAKEN = "not taken"            # a source the check refused to read
    MISNAMED = "misnamed"
    MISSING = "missing"                # not handed in
    NOTHING = "nothing handed in"      # the learner's folder holds no source

    @property
    def counted(self):
        """Whether the verdict is a count of cases that ran."""
        return self in (Verdict.PASSED, Verdict.FAILED, Verdict.DID_NOT_FINISH)


class Outcome(enum.Enum):
    """What became of one case."""
    PASS = "pass"
    FAIL = "fail"
    SKIP = "skip"
    NOT_CHECKED = "could not be checked"


# The code of the one kind of difference that a correct program may show
# at a rounding edge.
LAST_DIGITS = "digits"
# The code of the kind of a run stopped at its time limit.
TIME_KIND = "time"


@dataclass(frozen=True)
class KindSeen:
    """A kind of difference as a case's result keeps it: its code and its
    headline."""
    code: str
    title: str


@dataclass
class CaseResult:
    """One case of a program: its description and group, its outcome, its
    kinds of difference, its report (or why it was skipped or not run),
    for a failure the whole outputs that differ, its name, and the digest
    of what the run did (its ending and both outputs; None for a case that
    did not run), by which a mistake of the error model is witnessed."""
    description: str
    group: str
    outcome: Outcome
    kinds: tuple = ()
    report: str = ""
    whole: str = ""
    name: str = ""
    digest: str = None

    def edge_only(self):
        """Whether it is a rounding edge where only the last digits differ,
        as they may for a right program."""
        return self.group == "rounding" and [kind.code for kind in self.kinds] == [LAST_DIGITS]

    def to_json(self):
        return {"description": self.description, "group": self.group, "outcome": self.outcome.value,
                "kinds": [[kind.code, kind.title] for kind in self.kinds], "report": self.report,
                "whole": self.whole, "name": self.name, "digest": self.digest}

    @classmethod
    def from_json(cls, data):
        return cls(data["description"], data["group"], Outcome(data["outcome"]),
                   tuple(KindSeen(code, title) for code, title in data["kinds"]), data["report"], data["whole"],
                   data["name"], data["digest"])


# The witness of a variable read before it is given a value.
UNINITIALISED = "uninitialised"


@dataclass(frozen=True)
class Witness:
    """A claim about a learner's code, with its witness: a mistake of the
    error model (its name, what it is) whose program prints on every case
    (cases: how many) exactly what the learner's prints; or "uninitialised",
    a second build whose variables start at 0 that prints otherwise."""
    name: str
    says: str
    cases: int


@dataclass
class ProgramResult:
    """One program of a learner: its name, its verdict, the cases passed
    of those that count (what the exercise asks and the sound answers)
    and of the rounding edges, the reason where the verdict needs one
    (why a source was not taken or could not be checked, the misnamed
    file's name), the compiler's words, its cases' results, its source as
    the report shows it (None for a program that the check did not try to
    build), and whether it was built."""
    program: str
    verdict: Verdict
    passed: int = 0
    total: int = 0
    edges_passed: int = 0
    edges_total: int = 0
    reason: str = None
    log: str = ""
    cases: list = field(default_factory=list)
    source: str = None
    built: bool = False
    witnesses: list = field(default_factory=list)
    # The copy of the source that was built, while the check runs: a
    # second build reads it, never the learner's file. Not kept.
    copy: str = field(default=None, compare=False, repr=False)

    def to_json(self):
        return {"program": self.program, "verdict": self.verdict.value, "passed": self.passed,
                "total": self.total, "edges_passed": self.edges_passed, "edges_total": self.edges_total,
                "reason": self.reason, "log": self.log, "cases": [case.to_json() for case in self.cases],
                "source": self.source, "built": self.built,
                "witnesses": [[each.name, each.says, each.cases] for each in self.witnesses]}

    @classmethod
    def from_json(cls, data):
        return cls(data["program"], Verdict(data["verdict"]), data["passed"], data["total"],
                   data["edges_passed"], data["edges_total"], data["reason"], data["log"],
                   [CaseResult.from_json(case) for case in data["cases"]], data["source"], data["built"],
                   [Witness(*each) for each in data["witnesses"]])


@dataclass
class LearnerResult:
    """One learner: the name (as the file system gives it), a
    ProgramResult for each program of the table's columns, the name of
    each program's file as handed in, and the lines of the report."""
    name: str
    programs: list
    files: dict = field(default_factory=dict)
    report: list = field(default_factory=list)

    def verdicts(self):
        return [program.verdict for program in self.programs]

    def total(self):
        """The cases passed, of the cases that count, over all programs."""
        return sum(each.passed for each in self.programs), sum(each.total for each in self.programs)

    def nothing(self):
        """Whether the learner handed in nothing at all."""
        return bool(self.programs) and all(each.verdict is Verdict.NOTHING for each in self.programs)

    def to_json(self):
        return {"name": _hex(self.name), "programs": [each.to_json() for each in self.programs],
                "files": {program: _hex(file) for program, file in self.files.items()}, "report": self.report}

    @classmethod
    def from_json(cls, data):
        return cls(_unhex(data["name"]), [ProgramResult.from_json(each) for each in data["programs"]],
                   {program: _unhex(file) for program, file in data["files"].items()}, data["report"])


@dataclass
class ClassResult:
    """A class's results: the table's columns (programs), its learners,
    the digest that tells the class from another, and the report's
    closing lines on confinement."""
    columns: list
    learners: list
    digest: str
    isolation: list = field(default_factory=list)

    def to_json(self):
        return {"columns": self.columns, "learners": [each.to_json() for each in self.learners],
                "class": self.digest, "isolation": self.isolation}

    @classmethod
    def from_json(cls, data):
        return cls(list(data["columns"]), [LearnerResult.from_json(each) for each in data["learners"]],
                   data["class"], list(data.get("isolation", [])))


def _hex(name):
    return os.fsencode(name).hex()


def _unhex(text):
    return os.fsdecode(bytes.fromhex(text))


def status(verdicts):
    """The status that ./check ends with, for the verdicts it gave: 3 where
    a program could not be checked, 1 where any failed, was not taken or
    was misnamed, or a folder held nothing; else 0. A program not handed
    in beside others is no failure."""
    if Verdict.NOT_CHECKED in verdicts:
        return NOT_CHECKED_STATUS
    if any(verdict not in (Verdict.PASSED, Verdict.MISSING) for verdict in verdicts):
        return FAILED_STATUS
    return PASSED_STATUS
