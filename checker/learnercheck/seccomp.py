"""A seccomp filter, for bubblewrap's --seccomp, that refuses a program the
few calls of the kernel that would let it past its limits or out of its
run, none of which a console program needs:

- fallocate: a file's size limit (RLIMIT_FSIZE) does not hold for the
  space that fallocate reserves without growing the file, so a program
  could otherwise reserve gigabytes in the files that take its output;
- the kernel's keyrings (add_key, request_key, keyctl): a program would
  share the keyring of the session that started ./check, and keys that
  outlive its run;
- memory that counts toward no limit of the program's, and may outlive
  its run: System V IPC's objects (shmget, msgget, semget, and ipc, which
  makes them on some interfaces), files in memory (memfd_create,
  memfd_secret), and a user namespace of its own, where it could mount a
  file system in memory (unshare, and clone with CLONE_NEWUSER; clone3,
  whose flags a filter cannot read, is said not to exist, and the C
  library falls back to clone);
- prlimit64 on any process but the caller's own, such as the runner's.

Every other call is allowed; a call through an interface of the kernel
that this machine's programs do not use is refused."""

import platform
import struct

# Each interface's numbers of the calls refused, and of prlimit64.
_X86_64 = {"fallocate": 285, "add_key": 248, "request_key": 249, "keyctl": 250,
           "shmget": 29, "msgget": 68, "semget": 64, "memfd_create": 319, "memfd_secret": 447,
           "unshare": 272, "prlimit64": 302, "clone": 56, "clone3": 435}
_X32 = {name: 0x40000000 | number for name, number in _X86_64.items()}
_I386 = {"fallocate": 324, "add_key": 286, "request_key": 287, "keyctl": 288,
         "shmget": 395, "msgget": 399, "semget": 393, "ipc": 117, "memfd_create": 356,
         "memfd_secret": 447, "unshare": 310, "prlimit64": 340, "clone": 120, "clone3": 435}
_AARCH64 = {"fallocate": 47, "add_key": 217, "request_key": 218, "keyctl": 219,
            "shmget": 194, "msgget": 186, "semget": 190, "memfd_create": 279, "memfd_secret": 447,
            "unshare": 97, "prlimit64": 261, "clone": 220, "clone3": 435}
_ARM = {"fallocate": 352, "add_key": 309, "request_key": 310, "keyctl": 311,
        "shmget": 307, "msgget": 303, "semget": 299, "memfd_create": 385, "unshare": 337,
        "prlimit64": 369, "clone": 120, "clone3": 435}
_S390 = {"fallocate": 314, "add_key": 278, "request_key": 279, "keyctl": 280,
         "shmget": 395, "msgget": 399, "semget": 393, "ipc": 117, "memfd_create": 350,
         "unshare": 303, "prlimit64": 334, "clone": 120, "clone3": 435}
# The calls that the filter looks into, or answers otherwise.
_SPECIAL = ("prlimit64", "clone", "clone3")

# For each kind of machine: (the kernel's AUDIT_ARCH_ of an interface, its
# tables of numbers, which argument of clone holds its flags) for each
# interface through which a program may call the kernel, and whether its
# words are big-endian.
_INTERFACES = {
    "x86_64": ([(0xC000003E, [_X86_64, _X32], 0), (0x40000003, [_I386], 0)], False),
    "i386": ([(0x40000003, [_I386], 0)], False),
    "aarch64": ([(0xC00000B7, [_AARCH64], 0), (0x40000028, [_ARM], 0)], False),
    "arm": ([(0x40000028, [_ARM], 0)], False),
    "s390x": ([(0x80000016, [_S390], 1), (0x00000016, [_S390], 1)], True),
}
_MACHINES = {"x86_64": "x86_64", "amd64": "x86_64", "i386": "i386", "i486": "i386", "i586": "i386",
             "i686": "i386", "aarch64": "aarch64", "arm64": "aarch64", "armv7l": "arm",
             "armv8l": "arm", "armv6l": "arm", "s390x": "s390x"}

_LOAD, _JUMP_IF_EQUAL, _JUMP_IF_ANY, _RETURN = 0x20, 0x15, 0x45, 0x06
# Offsets in struct seccomp_data: the interface, the call's number, and its
# first argument (64-bit words, whose low halves hold a pid or flags).
_ARCH, _NUMBER, _FIRST_ARGUMENT = 4, 0, 16
# SECCOMP_RET_ALLOW, and SECCOMP_RET_ERRNO with EPERM or ENOSYS.
_ALLOW, _REFUSE, _NO_SUCH_CALL = 0x7FFF0000, 0x00050000 | 1, 0x00050000 | 38
_CLONE_NEWUSER = 0x10000000


def _assemble(program):
    """Instructions with symbolic jumps ("label" or None to go on) as
    struct sock_filter, in the machine's own byte order."""
    labels = {}
    code = []
    for item in program:
        if isinstance(item, str):
            labels[item] = len(code)
        else:
            code.append(item)
    out = b""
    for here, (op, yes, no, k) in enumerate(code):
        def offset(label):
            return 0 if label is None else labels[label] - here - 1
        out += struct.pack("=HBBI", op, offset(yes), offset(no), k)
    return out


def _argument(index, big_endian):
    """Where the low half of a call's argument lies in seccomp_data."""
    return _FIRST_ARGUMENT + 8 * index + (4 if big_endian else 0)


def _interface(number, interface, big_endian):
    """The instructions for one interface: a call refused, prlimit64 on a
    pid other than 0 (the caller) refused, clone with CLONE_NEWUSER
    refused, clone3 not there, any other call allowed."""
    arch, tables, clone_flags = interface
    refused = sorted({n for table in tables for name, n in table.items() if name not in _SPECIAL})
    program = [f"interface{number}", (_LOAD, None, None, _ARCH),
               (_JUMP_IF_EQUAL, None, f"interface{number + 1}", arch),
               (_LOAD, None, None, _NUMBER)]
    program += [(_JUMP_IF_EQUAL, "refuse", None, n) for n in refused]
    for table in tables:
        program += [(_JUMP_IF_EQUAL, "no such call", None, table["clone3"]),
                    (_JUMP_IF_EQUAL, f"prlimit{number}", None, table["prlimit64"]),
                    (_JUMP_IF_EQUAL, f"clone{number}", None, table["clone"])]
    program += [(_JUMP_IF_EQUAL, "allow", "allow", 0),
                f"prlimit{number}", (_LOAD, None, None, _argument(0, big_endian)),
                (_JUMP_IF_EQUAL, "allow", "refuse", 0),
                f"clone{number}", (_LOAD, None, None, _argument(clone_flags, big_endian)),
                (_JUMP_IF_ANY, "refuse", "allow", _CLONE_NEWUSER)]
    return program


def program_filter(machine=None):
    """The filter for this machine (or None where its calls are unknown)."""
    kind = _MACHINES.get(machine or platform.machine())
    if kind is None:
        return None
    interfaces, big_endian = _INTERFACES[kind]
    program = []
    for number, interface in enumerate(interfaces):
        program += _interface(number, interface, big_endian)
    program += [f"interface{len(interfaces)}", "refuse", (_RETURN, None, None, _REFUSE),
                "no such call", (_RETURN, None, None, _NO_SUCH_CALL),
                "allow", (_RETURN, None, None, _ALLOW)]
    return _assemble(program)
