"""A seccomp filter, for bubblewrap's --seccomp, that refuses a program the
few calls of the kernel that would let it past its limits or out of its
run, none of which a console program needs:

- fallocate: a file's size limit (RLIMIT_FSIZE) does not hold for the
  space that fallocate reserves without growing the file, so a program
  could otherwise reserve gigabytes in the files that take its output;
- the kernel's keyrings (add_key, request_key, keyctl): a program would
  share the keyring of the session that started ./check, and keys that
  outlive its run;
- System V IPC's objects (shmget, msgget, semget, and ipc, which makes
  them on some interfaces): memory held in them counts toward no limit of
  the program's and outlives its run;
- prlimit64 on any process but the caller's own, such as the runner's.

Every other call is allowed; a call through an interface of the kernel
that this machine's programs do not use is refused."""

import platform
import struct

# Each interface's numbers of the calls refused, and of prlimit64.
_X86_64 = {"fallocate": 285, "add_key": 248, "request_key": 249, "keyctl": 250,
           "shmget": 29, "msgget": 68, "semget": 64, "prlimit64": 302}
_X32 = {name: 0x40000000 | number for name, number in _X86_64.items()}
_I386 = {"fallocate": 324, "add_key": 286, "request_key": 287, "keyctl": 288,
         "shmget": 395, "msgget": 399, "semget": 393, "ipc": 117, "prlimit64": 340}
_AARCH64 = {"fallocate": 47, "add_key": 217, "request_key": 218, "keyctl": 219,
            "shmget": 194, "msgget": 186, "semget": 190, "prlimit64": 261}
_ARM = {"fallocate": 352, "add_key": 309, "request_key": 310, "keyctl": 311,
        "shmget": 307, "msgget": 303, "semget": 299, "prlimit64": 369}
_S390 = {"fallocate": 314, "add_key": 278, "request_key": 279, "keyctl": 280,
         "shmget": 395, "msgget": 399, "semget": 393, "ipc": 117, "prlimit64": 334}

# For each kind of machine: (the kernel's AUDIT_ARCH_ of an interface, its
# tables of numbers) for each interface through which a program may call
# the kernel, and whether its words are big-endian.
_INTERFACES = {
    "x86_64": ([(0xC000003E, [_X86_64, _X32]), (0x40000003, [_I386])], False),
    "i386": ([(0x40000003, [_I386])], False),
    "aarch64": ([(0xC00000B7, [_AARCH64]), (0x40000028, [_ARM])], False),
    "arm": ([(0x40000028, [_ARM])], False),
    "s390x": ([(0x80000016, [_S390]), (0x00000016, [_S390])], True),
}
_MACHINES = {"x86_64": "x86_64", "amd64": "x86_64", "i386": "i386", "i486": "i386", "i586": "i386",
             "i686": "i386", "aarch64": "aarch64", "arm64": "aarch64", "armv7l": "arm",
             "armv8l": "arm", "armv6l": "arm", "s390x": "s390x"}

_LOAD, _JUMP_IF_EQUAL, _RETURN = 0x20, 0x15, 0x06
# Offsets in struct seccomp_data: the interface, the call's number, and its
# first argument (a 64-bit word, whose low half holds a pid).
_ARCH, _NUMBER, _FIRST_ARGUMENT = 4, 0, 16
_ALLOW, _REFUSE = 0x7FFF0000, 0x00050000 | 1  # SECCOMP_RET_ERRNO with EPERM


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


def _interface(number, arch, tables, pid_offset):
    """The instructions for one interface: a call refused, prlimit64 on a
    pid other than 0 (the caller) refused, any other call allowed."""
    refused = sorted({n for table in tables for name, n in table.items() if name != "prlimit64"})
    program = [f"interface{number}", (_LOAD, None, None, _ARCH),
               (_JUMP_IF_EQUAL, None, f"interface{number + 1}", arch),
               (_LOAD, None, None, _NUMBER)]
    program += [(_JUMP_IF_EQUAL, "refuse", None, n) for n in refused]
    program += [(_JUMP_IF_EQUAL, f"prlimit{number}", None, table["prlimit64"]) for table in tables]
    program += [(_JUMP_IF_EQUAL, "allow", "allow", 0),
                f"prlimit{number}", (_LOAD, None, None, pid_offset),
                (_JUMP_IF_EQUAL, "allow", "refuse", 0)]
    return program


def program_filter(machine=None):
    """The filter for this machine (or None where its calls are unknown)."""
    kind = _MACHINES.get(machine or platform.machine())
    if kind is None:
        return None
    interfaces, big_endian = _INTERFACES[kind]
    pid_offset = _FIRST_ARGUMENT + (4 if big_endian else 0)
    program = []
    for number, (arch, tables) in enumerate(interfaces):
        program += _interface(number, arch, tables, pid_offset)
    program += [f"interface{len(interfaces)}", "refuse", (_RETURN, None, None, _REFUSE),
                "allow", (_RETURN, None, None, _ALLOW)]
    return _assemble(program)
