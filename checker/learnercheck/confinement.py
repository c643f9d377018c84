"""How one ./check confines the programs and the compiler that builds
them, chosen once for the whole run, and everything that depends on it.

The mode is bubblewrap's (sandbox.py) where bubblewrap can make its
namespaces here; else Landlock's (landlock.py), at the kernel's ABI
level; else none, which ./check refuses unless --unconfined asks for
it. Each is tried with a real run (trial()) before a learner's
source is built. With the mode, the Setting records what did not hold:
no control group (cgroups.trial), and, for a user other than root whose
runs are not held apart by bubblewrap's user namespace, a limit on
processes shared with the user's own.

The Setting is what every job of the supervisor runs in, and its key()
names the mode for every cache whose contents depend on it (the
precompiled headers and the choice of linker, build.py): a linker that
works under bubblewrap may be refused by Landlock, so a change of mode
never reuses what another mode made.

The report's closing lines (isolation()) and the refusal with its
remedies (refusal()) are said here, where the mode is known."""

import enum
import os
import shutil
import sys
from dataclasses import dataclass

from . import cgroups, landlock, limits, sandbox, seccomp, supervisor, users


class Mode(enum.Enum):
    BUBBLEWRAP = "bubblewrap"
    LANDLOCK = "landlock"
    NONE = "none"


@dataclass(frozen=True)
class Setting:
    """How one ./check runs its jobs: the Mode (and Landlock's ABI level),
    the folders that no job may see, the file of the seccomp filter that
    its runs get (None unconfined), why no control group could be made
    (None where each job gets one), and why bubblewrap could not confine
    (for Landlock's lines); scoped: where the check can make no control
    group, whether each job runs in a scope of the user's systemd, which
    holds its limits instead."""
    mode: Mode
    abi: int = 0
    hidden: tuple = ()
    seccomp: str = None
    no_group: str = None
    refused: str = None
    scoped: bool = False

    @property
    def bubblewrapped(self):
        return self.mode is Mode.BUBBLEWRAP

    @property
    def landlocked(self):
        return self.mode is Mode.LANDLOCK

    @property
    def grouped(self):
        """Whether each job gets a control group of its own: made by the
        check, or a scope that the user's systemd makes (scoped)."""
        return self.no_group is None or self.scoped

    @property
    def key(self):
        """The mode as the caches that depend on it name it."""
        return f"{self.mode.value}-{self.abi}" if self.landlocked else self.mode.value

    @property
    def shares_process_limit(self):
        """Whether the runs count toward the user's own limit on
        processes: neither bubblewrap's user namespace nor root's user ids
        hold them apart."""
        return not self.bubblewrapped and not users.switches()

    @property
    def processes_unbounded(self):
        """Whether the runs' processes are bounded by the user's own limit
        alone, which the user's other processes may use up whenever they
        start: it is shared, and no control group counts them."""
        return self.shares_process_limit and not self.grouped


class Refused(Exception):
    """No confinement holds here: the refusal's lines, for the error
    output."""


CONFINED = ("Each program, and the compiler that built it, ran confined by bubblewrap:"
            " its own folder was the only place it could write, it saw no file of yours"
            " and had no network, with limits on time, memory, output and processes.")
LANDLOCKED = ("Each program, and the compiler that built it, ran confined by Landlock (ABI {abi}) and seccomp:"
              " its own folder was the only place it could write, it could read no file of yours and had no"
              " network, with limits on time, memory, output and processes. Bubblewrap could not confine them"
              " here: {reason}.")
# What Landlock's confinement lacks against bubblewrap's: how signals are
# held where the kernel's Landlock cannot hold them, and, where no control
# group counts a run's memory, the size of its folder.
LANDLOCK_LACKS = ("Unlike bubblewrap, Landlock does not hide the machine: a program could learn which of your"
                  " files and processes exist, though it could not read, change or signal them{signals}.{folder}")
JUDGED_SIGNALS = " (the check let its signals reach its own processes alone, as Landlock before ABI 6 cannot)"
FOLDER_READ_ONLY = (" As no control group counted what a program kept, it could only read its folder: it made no"
                    " file, and the room for its output was set aside before it started.")
UNCONFINED = ("Not confined (--unconfined): the programs and the compiler ran with limits on"
              " time, memory, output and processes alone, and could read and write what you can.")
# Where no job gets a control group, what did not hold.
UNGROUPED = ("Memory was limited for each process alone, {memory} MiB each: no control group could be made here"
             " ({reason}), so the memory of a program's processes together, and what the kernel"
             " holds for them, was not counted.")
UNGROUPED_SANITIZED = ("Memory was not limited at all: under --sanitize a program's memory can be bounded by a"
                       " control group alone, and none could be made here ({reason}).")
SHARED_LIMIT = ("Not started by root, the programs ran as you: their processes were bounded by your own limit"
                " on processes, which your other processes count toward, not by a limit of each program's own.")
SCOPED = ("The check could make no control group here ({reason}): your systemd made one for each sandbox"
          " instead, a scope of your own, which counted the memory and the processes of its runs together.")
# The same, short, for a learner's report.
UNGROUPED_SHORT = ("Memory was limited for each process alone ({memory} MiB), as no control group could be made"
                   " here.")
UNGROUPED_SANITIZED_SHORT = ("Memory was not limited at all: --sanitize needs a control group, and none could be"
                             " made here.")


def choose(unconfined, hidden, scratch):
    """The Setting of this run: unconfined where asked, else bubblewrap's,
    else Landlock's; hidden, the folders that no job may see; scratch, a
    folder of the check's own to try in. Raises Refused where no
    confinement holds."""
    no_group = cgroups.trial()
    scoped = no_group is not None and cgroups.scope_trial(os.environ, sandbox.PATH) is None
    if unconfined:
        return Setting(Mode.NONE, 0, tuple(hidden), None, no_group, scoped=scoped)
    try:
        program_filter = _filter_file(scratch, "seccomp.bpf", seccomp.program_filter())
    except seccomp.FilterUnavailable as error:
        raise Refused("\n".join(refusal([str(error)], _situation(), seccomp_missing=True))) from None
    setting = Setting(Mode.BUBBLEWRAP, 0, tuple(hidden), program_filter, no_group, scoped=scoped)
    refused = trial(setting, scratch)
    if refused is None:
        return setting
    abi, reason = landlock.abi()
    if abi < 1:
        raise Refused("\n".join(refusal([refused, f"nor can Landlock: {reason}"], _situation())))
    try:
        landlock_filter = _filter_file(scratch, "landlock.bpf", landlock.program_filter(abi))
    except seccomp.FilterUnavailable as error:
        raise Refused("\n".join(refusal([refused, f"nor can Landlock: {error}"], _situation()))) from None
    setting = Setting(Mode.LANDLOCK, abi, tuple(hidden), landlock_filter, no_group, refused, scoped)
    failed = trial(setting, scratch)
    if failed is not None:
        raise Refused("\n".join(refusal([refused, f"nor can Landlock: {failed}"], _situation())))
    return setting


def _filter_file(scratch, name, data):
    path = os.path.join(scratch, name)
    with open(path, "wb") as file:
        file.write(data)
    return path


def isolation(setting, sanitize=False):
    """The report's closing lines: how the programs were confined, and
    which limits did not hold."""
    if setting.bubblewrapped:
        lines = [CONFINED]
    elif setting.landlocked:
        lines = [LANDLOCKED.format(abi=setting.abi, reason=setting.refused),
                 LANDLOCK_LACKS.format(signals="" if setting.abi >= landlock.SIGNALS_ABI else JUDGED_SIGNALS,
                                       folder="" if setting.grouped else FOLDER_READ_ONLY)]
    else:
        lines = [UNCONFINED]
    if setting.scoped:
        lines.append(SCOPED.format(reason=setting.no_group))
    if not setting.grouped:
        lines.append((UNGROUPED_SANITIZED if sanitize else UNGROUPED).format(
            reason=setting.no_group, memory=limits.PROGRAM.memory // limits.MIB))
    if setting.processes_unbounded:
        lines.append(SHARED_LIMIT)
    return lines


def trial(setting, folder):
    """Whether the setting's confinement, bubblewrap's or Landlock's,
    confines a run here: None when it does, else the reason in the words
    of what failed. folder is one of the check's own to try in."""
    if setting.landlocked:
        return _landlock_trial(setting, folder)
    if shutil.which(sandbox.BUBBLEWRAP, path=sandbox.PATH) is None:
        return "bubblewrap is not installed (there is no bwrap command)"
    job = {"command": ["true"], "environment": {"PATH": sandbox.PATH}, "folder": "/trial",
           "cases": [{"stdin": b"", "input": None, "uid": None}]}
    try:
        results, words = supervisor.run(setting, job, limits.PROGRAM,
                                        supervisor.Mounts(writable=[(folder, "/trial")]))
    except OSError as error:
        return f"bubblewrap cannot be started ({error.strerror})"
    return _trial_failure(results, words, "bubblewrap ended before the run did")


def _landlock_trial(setting, folder):
    """trial() of Landlock's confinement."""
    place = os.path.join(folder, "landlock-trial")
    job = {"command": ["true"], "environment": {"PATH": sandbox.PATH}, "folder": place,
           "cases": [{"stdin": b"", "input": None, "uid": None}]}
    try:
        os.mkdir(place, 0o700)
        results, words = supervisor.run(setting, job, limits.PROGRAM)
    except (OSError, seccomp.FilterUnavailable) as error:
        return f"Landlock cannot confine a run ({error})"
    finally:
        shutil.rmtree(place, ignore_errors=True)
    return _trial_failure(results, words, "the runner ended before the run did")


def _trial_failure(results, words, otherwise):
    """Why a trial's run did not end well, or None."""
    if results and results[0].code == 0:
        return None
    if results and results[0].failure:
        return results[0].failure
    return words.splitlines()[0] if words else otherwise


def closing_lines(setting, sanitize=False):
    """The short lines that close a learner's report: how the programs
    were confined (the whole account is README.md's and the page's), and
    the memory limit where no control group held it."""
    if setting.bubblewrapped:
        lines = ["Each program and its compiler ran confined by bubblewrap; README.md tells what that holds."]
    elif setting.landlocked:
        lines = [f"Each program and its compiler ran confined by Landlock (ABI {setting.abi}) and seccomp;"
                 " bubblewrap could not."]
    else:
        lines = ["Not confined (--unconfined): the programs and the compiler could read and write what you can."]
    if not setting.grouped:
        lines.append((UNGROUPED_SANITIZED_SHORT if sanitize else UNGROUPED_SHORT).format(
            memory=limits.PROGRAM.memory // limits.MIB))
    return lines


def _situation():
    """What the machine lacks, for the refusal's remedies."""
    return landlock.situation(shutil.which(sandbox.BUBBLEWRAP, path=sandbox.PATH) is not None)


# The Python that ./check starts with, and that python3-seccomp's module
# is installed for.
SYSTEM_PYTHON = "/usr/bin/python3"


def _system_python():
    """Whether this check runs on the system's Python, or there is none."""
    if not os.path.exists(SYSTEM_PYTHON):
        return True
    try:
        return os.path.samefile(sys.executable, SYSTEM_PYTHON)
    except OSError:
        return False


def refusal(reasons, situation, seccomp_missing=False):
    """What ./check says where no confinement holds: the reasons, and the
    remedies for the machine's situation (landlock.Situation), the first
    of them installing python3-seccomp where it is missing."""
    lines = [f"check: the programs cannot be confined here: {'; '.join(reasons)}.",
             "check: nothing was built or run. To confine them:"]
    if seccomp_missing and not _system_python():
        lines.append(f"  - run ./check with the system's Python, as ./check itself does ({SYSTEM_PYTHON}):"
                     f" this one ({sys.executable}) has no seccomp module;")
    elif seccomp_missing:
        lines.append("  - install python3-seccomp, as root: apt-get install python3-seccomp;")
    if not situation.bubblewrap:
        lines.append("  - install bubblewrap, as root: apt-get install bubblewrap;")
    elif not situation.root and not seccomp_missing:
        if situation.apparmor:
            install = "" if situation.profile else "apt-get install apparmor-profiles, then "
            lines += ["  - let bwrap make the user namespaces that AppArmor refuses it, with Ubuntu's",
                      f"    own profile for it, as root: {install}cp {landlock.PROFILE}",
                      "    /etc/apparmor.d/ && apparmor_parser -r /etc/apparmor.d/bwrap-userns-restrict;"]
        if situation.max_user_namespaces == 0:
            lines.append("  - let ordinary users make user namespaces, as root: sysctl -w user.max_user_namespaces=10000;")
        if situation.userns_clone == 0:
            lines.append("  - let ordinary users make user namespaces, as root: sysctl -w kernel.unprivileged_userns_clone=1;")
    if situation.landlock < 1 and not seccomp_missing:
        lines.append("  - or use a kernel with Landlock (Linux 5.13 or later), which confines them without bubblewrap;")
    if not situation.root and not seccomp_missing:
        lines.append("  - or run ./check as root, which needs no user namespace;")
    lines += ["  - or, to check a program of your own that you trust, run it without",
              "    confinement: ./check --unconfined ..."]
    return lines


def hidden_folders(root, work, installed_cases):
    """The folders that no job may see: the collection's own files, its
    cases among them, even where they lie under /usr, which every sandbox
    sees; installed, also the collection's programs, which a program could
    otherwise run in its own place: both this check's, and those of the
    collection installed where the system finds its command."""
    hidden = [os.path.realpath(root), work]
    prefixes = set()
    if installed_cases is not None:
        prefixes.add(os.path.dirname(os.path.dirname(os.path.realpath(root))))
    for path in (sandbox.PATH, os.environ.get("PATH", "")):
        command = shutil.which("console-collection", path=path)
        if command is not None:
            prefixes.add(os.path.dirname(os.path.dirname(os.path.realpath(command))))
    for prefix in sorted(prefixes):
        for folder in (os.path.join(prefix, "share", "console-collection"),
                       os.path.join(prefix, "libexec", "console-collection")):
            if installed_cases is not None or os.path.isdir(folder):
                hidden.append(folder)
    return hidden
