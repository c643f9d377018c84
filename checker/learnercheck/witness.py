"""Claims about a learner's code, each with its witness.

A fact about the outputs (a line missing, a number that differs) is the
judge's (differences.py), computed from the two outputs alone. A claim
about the code (a loop's condition, a type, a stream) is made only here,
and only with a witness: a mistake of the error model, one of the
collection's own sources with a beginner's mistake made in it
(cmake/mistakes.py), whose program prints, on every case that ran, exactly
what the learner's program prints: the same standard output, error output
and ending, compared by the digest of each run (run.digest_of). Where two
mistakes print the same, both are named; where none does, no claim is
made, and the facts stand alone.

A mistake's program is built and run as a learner's is, confined, by the
scheduler (schedule.py), once: the digests of its runs are kept in the
work folder's mistakes/, under a key of everything that they depend on
(the mistake's source, the compiler and its flags, the cases' data), and
made only for a program that some learner's version of fails.

A variable read before it is given a value is witnessed by two builds
more of a failing program that no mistake explains, from the copy of its
source that the check built (never the learner's file again): one as the
check builds every program, where such a variable holds a pattern, and
one where it holds 0 (build.CHECKS). Where the first prints on every
case what the check's own build printed, so that the program does the
same each time it runs, and the second prints otherwise on some case, the
program read a variable that it never gave a value. The build like the
check's own runs after the other, so that a program whose outputs
change with the time or by chance differs from itself there, and is
told nothing."""

import hashlib
import json
import os
import shutil

from . import build, outputs, sandbox, schedule
from .run import AT_A_LIMIT
from .results import UNINITIALISED, Outcome, Verdict, Witness
from .sources import Learner

# The verdicts of a program that may have a witnessed mistake.
FAILING = (Verdict.FAILED, Verdict.DID_NOT_FINISH)


def attach(setting, cases, checked, work, scratch, sanitize=False):
    """Adds to each failing ProgramResult of checked ((learner,
    [ProgramResult]) pairs) the mistakes that its outputs witness."""
    programs = sorted({result.program for _, results in checked for result in results
                       if result.verdict in FAILING and cases.mistakes.get(result.program)})
    if programs:
        model = model_digests(setting, cases, programs, work, scratch, sanitize)
        for _, results in checked:
            for result in results:
                if result.verdict in FAILING:
                    result.witnesses = witnesses(result, cases.mistakes.get(result.program, []), model)
    unexplained = [result for _, results in checked for result in results
                   if result.verdict in FAILING and not result.witnesses and result.copy]
    _uninitialised(setting, cases, unexplained, work, scratch, sanitize)


def _uninitialised(setting, cases, results, work, scratch, sanitize=False):
    """Adds the witness of a variable read before it is given a value to
    each result (ProgramResult) that two builds more show it of."""
    if not results:
        return
    again = {}
    # The build like the check's own comes last: where it prints what the
    # check's own printed, neither the time nor chance made the zero
    # build's run between them print otherwise.
    for init in ("zero", "pattern"):
        folder = os.path.join(scratch, f"again-{init}")
        os.makedirs(folder, exist_ok=True)
        learners = [Learner(f"again {number}", [(result.program, result.copy, result.source)], [], [])
                    for number, result in enumerate(results)]
        checked = schedule.check_programs(setting, cases, learners, work, folder, sanitize, quiet=True, init=init)
        again[init] = [_digests(found) for _, (found,) in checked]
    for result, pattern, zero in zip(results, again["pattern"], again["zero"]):
        own = {case.name: case.digest for case in result.cases if case.digest is not None}
        if pattern is None or zero is None or pattern != own or set(zero) != set(own):
            continue
        # Only a case that each build ran to its own end counts: which run
        # meets a limit may depend on how busy the machine was.
        differ = sum(zero[name] != digest and AT_A_LIMIT not in (zero[name], digest) for name, digest in own.items())
        if differ:
            result.witnesses = [Witness(UNINITIALISED, f"on {differ} of its {len(own)} cases", len(own))]


def witnesses(result, mistakes, model):
    """The Witnesses of a program's result (ProgramResult): each mistake
    (collection.Mistake) whose digests in model ({(program, name): {case
    name: digest}}) equal the result's on every case that ran, and that
    ran on the same cases."""
    ran = {case.name: case.digest for case in result.cases if case.digest is not None}
    found = []
    for mistake in mistakes:
        digests = model.get((mistake.program, mistake.name))
        if ran and digests == ran:
            found.append(Witness(mistake.name, mistake.says, len(ran)))
    return found


def _compiler(cases):
    """The compiler's path and what it says of its version."""
    compiler = os.path.realpath(shutil.which(cases.compiler, path=sandbox.PATH) or cases.compiler)
    return compiler.encode() + b"\0" + build.version(compiler)


def _key(mistake, cases, compiler, sanitize):
    """What a mistake's digests depend on, as a digest."""
    found = hashlib.sha256(compiler)
    flags = cases.flags + cases.program_flags.get(mistake.program, []) + (["sanitize"] if sanitize else [])
    found.update("\0".join(flags).encode() + b"\0")
    with open(mistake.source, "rb") as file:
        found.update(file.read())
    for case in cases.cases[mistake.program]:
        found.update(case.name.encode() + b"\0")
        for name in sorted(os.listdir(case.expected)):
            path = os.path.join(case.expected, name)
            found.update(name.encode() + b"\0")
            if os.path.isfile(path):
                with open(path, "rb") as file:
                    found.update(hashlib.sha256(file.read()).digest())
    return found.hexdigest()[:32]


def model_digests(setting, cases, programs, work, scratch, sanitize=False):
    """{(program, mistake): {case name: digest}} of the programs' mistakes:
    read where they are kept, else built and run now, and kept."""
    store = os.path.join(work, "mistakes")
    os.makedirs(store, exist_ok=True)
    compiler = _compiler(cases)
    found, missing = {}, []
    for program in programs:
        for mistake in cases.mistakes[program]:
            key = _key(mistake, cases, compiler, sanitize)
            kept = _kept(os.path.join(store, key + ".json"))
            if kept is None:
                missing.append((mistake, key))
            else:
                found[(program, mistake.name)] = kept
    if missing:
        learners = [Learner(f"{mistake.program}.{mistake.name}", [(mistake.program, mistake.source, mistake.source)],
                            [], []) for mistake, _ in missing]
        folder = os.path.join(scratch, "model")
        os.makedirs(folder, exist_ok=True)
        checked = schedule.check_programs(setting, cases, learners, work, folder, sanitize, quiet=True)
        for (mistake, key), (_, (result,)) in zip(missing, checked):
            digests = _digests(result)
            if digests is not None:
                outputs.write(os.path.join(store, key + ".json"), json.dumps(digests).encode("ascii"))
                found[(mistake.program, mistake.name)] = digests
    return found


def _digests(result):
    """{case name: digest} of a mistake's result, or None where a case did
    not run to a judgement (the machine's fault, or no build): such a
    mistake is no witness now, and is made again next time."""
    if not result.built or any(case.outcome is Outcome.NOT_CHECKED for case in result.cases):
        return None
    return {case.name: case.digest for case in result.cases if case.digest is not None}


def _kept(path):
    """The digests kept at path, or None."""
    try:
        with open(path, encoding="ascii") as file:
            kept = json.load(file)
    except (OSError, ValueError):
        return None
    if not isinstance(kept, dict) or not all(isinstance(v, str) for v in kept.values()):
        return None
    return kept
