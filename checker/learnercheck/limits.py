"""What an untrusted run may use: a learner's compiler run, and each run
of a learner's program. Every limit is set here, and nowhere else.

A run's processes are held by the kernel twice over:
- each process by its resource limits (setrlimit), which the runner sets
  in the child before it becomes the program: CPU seconds, address space,
  bytes in any file it writes, open files, processes of its user;
- all of a sandbox's processes together by a control group of their own
  (cgroups.py), where the machine gives one: the memory that the kernel
  counts for them (their pages, their files in memory, the kernel's
  caches of their files and folders) and their number.
"""

from collections import namedtuple

MIB = 1024 * 1024

# cpu and wall: seconds; memory: bytes, for each process's address space
# and for the control group of all of them; output: bytes in any file it
# writes, its standard output and error among them; processes: at most at
# once; files: open at once; folder: bytes of the run's folder.
Limits = namedtuple("Limits", "cpu wall memory output processes files folder")

PROGRAM = Limits(cpu=2, wall=3, memory=256 * MIB, output=1 * MIB, processes=8, files=64,
                 folder=16 * MIB)
COMPILER = Limits(cpu=60, wall=60, memory=2048 * MIB, output=64 * MIB, processes=16, files=256,
                  folder=512 * MIB)

# Under the sanitizers, a program reserves terabytes of address space for
# their shadow memory, and uses some of it: the address space is not
# bounded, the control group bounds what is used, with room for the shadow.
SANITIZED_GROUP_MEMORY = 512 * MIB


def rlimits(limits, address_space=True):
    """The resource limits of one process of a run, by name, as the runner
    takes them: {"RLIMIT_CPU": (soft, hard)}. Without address_space, its
    address space is not bounded (the sanitizers')."""
    found = {
        # The soft limit sends SIGXCPU, the hard one a second later SIGKILL.
        "RLIMIT_CPU": (limits.cpu, limits.cpu + 1),
        "RLIMIT_FSIZE": (limits.output, limits.output),
        "RLIMIT_NPROC": (limits.processes, limits.processes),
        "RLIMIT_CORE": (0, 0),
        "RLIMIT_NOFILE": (limits.files, limits.files),
        # No POSIX message queue, which would outlive the run.
        "RLIMIT_MSGQUEUE": (0, 0),
    }
    if address_space:
        found["RLIMIT_AS"] = (limits.memory, limits.memory)
    return found


def group_memory(limits, sanitize=False):
    """The memory of a sandbox's control group."""
    return SANITIZED_GROUP_MEMORY if sanitize else limits.memory + limits.folder
