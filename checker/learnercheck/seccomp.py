"""A seccomp filter, for bubblewrap's --seccomp, that refuses a program one
call: fallocate. A file's size limit (RLIMIT_FSIZE) does not hold for the
space that fallocate reserves without growing the file, so a program could
otherwise reserve gigabytes in the files that take its output. Every other
call is allowed; a call through an interface of the kernel that this
machine's programs do not use is refused."""

import platform
import struct

# (the kernel's AUDIT_ARCH_ of an interface, fallocate's number there), for
# each interface through which a program of this kind of machine may call
# the kernel.
_FALLOCATE = {
    "x86_64": [(0xC000003E, 285), (0xC000003E, 0x40000000 | 285), (0x40000003, 324)],
    "i386": [(0x40000003, 324)],
    "aarch64": [(0xC00000B7, 47), (0x40000028, 352)],
    "arm": [(0x40000028, 352)],
    "s390x": [(0x80000016, 314), (0x00000016, 314)],
}
_MACHINES = {"x86_64": "x86_64", "amd64": "x86_64", "i386": "i386", "i486": "i386", "i586": "i386",
             "i686": "i386", "aarch64": "aarch64", "arm64": "aarch64", "armv7l": "arm",
             "armv8l": "arm", "armv6l": "arm", "s390x": "s390x"}

_LOAD, _JUMP_IF_EQUAL, _RETURN = 0x20, 0x15, 0x06
_ARCH, _NUMBER = 4, 0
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


def fallocate_filter(machine=None):
    """The filter for this machine (or None where its calls are unknown)."""
    kind = _MACHINES.get(machine or platform.machine())
    if kind is None:
        return None
    pairs = _FALLOCATE[kind]
    program = []
    for i, (arch, number) in enumerate(pairs):
        program += [f"pair{i}", (_LOAD, None, None, _ARCH),
                    (_JUMP_IF_EQUAL, None, f"pair{i + 1}", arch),
                    (_LOAD, None, None, _NUMBER),
                    (_JUMP_IF_EQUAL, "refuse", f"pair{i + 1}", number)]
    program += [f"pair{len(pairs)}", (_LOAD, None, None, _ARCH)]
    for arch in sorted({arch for arch, _ in pairs}):
        program.append((_JUMP_IF_EQUAL, "allow", None, arch))
    program += ["refuse", (_RETURN, None, None, _REFUSE), "allow", (_RETURN, None, None, _ALLOW)]
    return _assemble(program)
