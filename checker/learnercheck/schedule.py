"""The scheduler of a check: builds every learner's programs and runs
their cases on all cores at once, in the confinement's setting, with the
progress told as it goes (progress.py).

A learner's programs are compiled in batches, one after another in one
sandbox (a sandbox's start costs what a quarter of a compile does); a
program's cases run once its batch is built, in sandboxes of their own,
and the program is removed once they have run. No two learners share a
sandbox. Each run gets a user id of its own where the check was started
by root (users.py)."""

import concurrent.futures
import itertools
import os
import shutil
import threading

from . import build, limits, progress, report, run, sandbox, users


def check_programs(setting, cases, learners, work, scratch, sanitize=False, quiet=False, init="pattern"):
    """Builds and runs every learner's programs (sources.Learner) in the
    confinement's setting, on the cores: (learner, [ProgramResult]) for
    each learner, a result for each program that it handed in. quiet: no
    progress shown, and each case's run not judged, its digest alone
    taken (witness.py compares it with another's); init: how a variable that is given no value starts
    (build.CHECKS)."""
    first_uid, holder = users.reserve()
    counter = itertools.count()
    lock = threading.Lock()

    def next_uid():
        if first_uid is None:
            return None
        with lock:
            return first_uid + next(counter) % 65536

    programs = [(learner, program, path, shown_path)
                for learner in learners for program, path, shown_path in learner.sources]
    totals = progress.Totals(len(learners), len(programs),
                             {"compile": len(programs), "case": sum(len(cases.cases[p]) for _, p, _, _ in programs)})
    done, measured, stop = progress.silent() if quiet else progress.start(
        totals, len(os.sched_getaffinity(0)), sum(not learner.sources for learner in learners))
    try:
        compiler = os.path.realpath(shutil.which(cases.compiler, path=sandbox.PATH) or cases.compiler)
        flags = (cases.flags + (build.SANITIZE_FLAGS if sanitize else [])
                 + build.checks(compiler, os.path.join(work, "headers"), init))
        pch = build.headers(setting, compiler, flags, os.path.join(work, "headers"), scratch, next_uid())

        def compile_batch(numbers):
            given = [build.Source(programs[n][1], programs[n][2], flags + cases.program_flags.get(programs[n][1], []),
                                  next_uid()) for n in numbers]
            return build.compile_sources(setting, compiler, pch, given, os.path.join(scratch, f"build-{numbers[0]}"),
                                         programs[numbers[0]][0].within)

        batches = _batches(programs)
        # Fewer batches than cores: each batch's cases share the cores that
        # would idle, in sandboxes side by side.
        parts = max(1, len(os.sched_getaffinity(0)) // max(1, len(batches)))

        def cases_of(built, done_one):
            tasks = [run.Task(case, binary, os.path.join(scratch, str(number), "cases", case.name), next_uid(),
                              number)
                     for number, binary in built for case in cases.cases[programs[number][1]]]
            found = run.run_cases(setting, tasks, sanitize, limits.PROGRAM.processes,
                                  lambda index: done_one(tasks[index].owner), parts, digest_only=quiet)
            by_number = {number: [] for number, _ in built}
            for task, result in zip(tasks, found):
                by_number[task.owner].append(result)
            return by_number

        outcomes, results = run_all(programs, cases, batches, compile_batch, cases_of, done, measured)
    finally:
        stop()
        if holder is not None:
            holder.close()
    checked_by_learner = []
    for learner in learners:
        checked = []
        for number, (whose, program, _, shown_path) in enumerate(programs):
            if whose is learner:
                checked.append(report.program_result(program, shown_path, outcomes[number], cases.cases[program],
                                                     results.get(number, [])))
        checked_by_learner.append((learner, checked))
    return checked_by_learner


def _batches(programs):
    """The programs' numbers in batches that are compiled one after another
    in one sandbox, for a sandbox's start costs what a quarter of a compile
    does: each batch holds one learner's programs alone, and a learner's
    are shared among the cores that would idle otherwise."""
    by_learner = {}
    for number, (learner, _, _, _) in enumerate(programs):
        by_learner.setdefault(id(learner), []).append(number)
    shares = max(1, len(os.sched_getaffinity(0)) // max(1, len(by_learner)))
    batches = []
    for numbers in by_learner.values():
        size = -(-len(numbers) // shares)
        batches += [numbers[first:first + size] for first in range(0, len(numbers), size)]
    return batches


def run_all(programs, cases, batches, compile_batch, cases_of, done, measured=None):
    """Compiles each batch of programs and runs their cases, as many
    batches and programs at once as there are cores; a program's cases run
    once its batch is built, and the program is removed once they have
    run. Returns each program's build and its cases' results, by its
    number. done(kind, finished, steps) hears of each step ("compile",
    "case"), and of each program and learner finished; measured(kind,
    seconds, steps) of what steps took."""
    measured = measured or (lambda kind, seconds, steps: None)
    lock = threading.Lock()
    programs_left = {}
    for learner, _, _, _ in programs:
        programs_left[id(learner)] = programs_left.get(id(learner), 0) + 1

    def finished(number):
        with lock:
            learner = id(programs[number][0])
            programs_left[learner] -= 1
            return number, programs_left[learner] == 0

    def compile_step(numbers):
        built = progress.timed(lambda: compile_batch(numbers), measured, "compile", len(numbers))
        for number, each in zip(numbers, built):
            count = len(cases.cases[programs[number][1]])
            if each.outcome != "built" and count:
                # Its cases will never run.
                done("case", steps=count)
            last = each.outcome != "built" or not count
            done("compile", finished(number) if last else None)
        return built

    def cases_step(built):
        left = {number: len(cases.cases[programs[number][1]]) for number, _ in built}

        def done_one(number):
            with lock:
                left[number] -= 1
                last = left[number] == 0
            done("case", finished(number) if last else None)
        count = sum(left.values())
        try:
            return progress.timed(lambda: cases_of(built, done_one), measured, "case", count)
        finally:
            # Their cases have run: the programs go now, not with the
            # scratch folder at the end, which a class's programs would
            # otherwise fill.
            for _, binary in built:
                try:
                    os.unlink(binary)
                except FileNotFoundError:
                    pass

    outcomes, runs = {}, []
    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        try:
            builds = {pool.submit(compile_step, numbers): numbers for numbers in batches}
            for future in concurrent.futures.as_completed(builds):
                outcomes.update(zip(builds[future], future.result()))
                built = [(number, outcomes[number].program) for number in builds[future]
                         if outcomes[number].outcome == "built"]
                if built:
                    runs.append(pool.submit(cases_step, built))
            results = {}
            for future in runs:
                results.update(future.result())
        except BaseException:
            # Interrupted, or a fault of the checker's: what runs ends
            # within its limits, and what has not begun never does.
            pool.shutdown(cancel_futures=True)
            raise
    return outcomes, results
