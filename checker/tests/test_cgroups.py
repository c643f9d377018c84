"""Where a sandbox's control group is made (learnercheck/cgroups.py): the
hierarchies found from /proc/self/mountinfo and /proc/self/cgroup as
machines have them, and, where this machine lets the test make one, a
group's limits as the kernel holds them."""

import os
import sys
import unittest
import unittest.mock

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "checker"))
from learnercheck import cgroups  # noqa: E402
from learnercheck.cgroups import Hierarchy  # noqa: E402

V1_MOUNTS = """\
30 22 0:26 / /sys/fs/cgroup ro,nosuid - tmpfs tmpfs ro,mode=755
35 30 0:31 / /sys/fs/cgroup/memory rw,relatime shared:15 - cgroup cgroup rw,memory
36 30 0:32 / /sys/fs/cgroup/pids rw,relatime shared:16 - cgroup cgroup rw,pids
37 30 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct
38 30 0:34 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw
"""
V1_GROUPS = """\
9:pids:/
4:memory:/process_api/7f42
2:cpu,cpuacct:/
0::/
"""
V2_MOUNTS = """\
25 22 0:22 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate
"""
# A container whose mount of the hierarchy begins at its own group.
CONTAINER_MOUNTS = """\
612 600 0:22 /docker/abc /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw
"""
NO_MEMORY_MOUNTS = """\
36 30 0:32 / /sys/fs/cgroup/pids rw,relatime - cgroup cgroup rw,pids
"""


class Hierarchies(unittest.TestCase):
    def test_found(self):
        user = "/user.slice/user-1000.slice/user@1000.service/app.slice/run-1.scope"
        table = [
            ("cgroup v1, memory in a group of the machine's",
             V1_MOUNTS, V1_GROUPS,
             {"memory": Hierarchy(1, "/sys/fs/cgroup/memory/process_api/7f42",
                                  "/sys/fs/cgroup/memory/process_api/7f42"),
              "pids": Hierarchy(1, "/sys/fs/cgroup/pids", "/sys/fs/cgroup/pids")}),
            ("cgroup v2: made beside the check's own group",
             V2_MOUNTS, f"0::{user}\n",
             {name: Hierarchy(2, "/sys/fs/cgroup" + user, os.path.dirname("/sys/fs/cgroup" + user))
              for name in ("memory", "pids")}),
            ("cgroup v2, the check in the root group",
             V2_MOUNTS, "0::/\n",
             {name: Hierarchy(2, "/sys/fs/cgroup", "/sys/fs/cgroup") for name in ("memory", "pids")}),
            ("cgroup v2 in a container, whose mount begins at its group",
             CONTAINER_MOUNTS, "0::/docker/abc/init\n",
             {name: Hierarchy(2, "/sys/fs/cgroup/init", "/sys/fs/cgroup") for name in ("memory", "pids")}),
            ("a group outside the container's mount is not reached",
             CONTAINER_MOUNTS, "0::/elsewhere\n", {}),
            ("no memory controller: only pids", NO_MEMORY_MOUNTS, "9:pids:/a\n",
             {"pids": Hierarchy(1, "/sys/fs/cgroup/pids/a", "/sys/fs/cgroup/pids/a")}),
            ("no control groups at all", "", "", {}),
        ]
        for name, mounts, groups, want in table:
            with self.subTest(name):
                self.assertEqual(cgroups.hierarchies(mounts, groups), want)

    def test_unavailable_says_why(self):
        table = [
            ("no controller", "", "", "gives no memory or pids controller"),
            ("no memory controller", NO_MEMORY_MOUNTS, "9:pids:/a\n", "gives no memory controller"),
        ]
        for name, mounts, groups, words in table:
            with self.subTest(name):
                with self.assertRaises(cgroups.Unavailable) as raised:
                    cgroups.make(1 << 20, 4, mounts, groups)
                self.assertIn(words, str(raised.exception))


@unittest.skipIf(cgroups.trial() is not None, "no control group can be made here")
class Group(unittest.TestCase):
    def test_limits_and_removal(self):
        group = cgroups.make(64 * 1024 * 1024, 5)
        folders = list(group.folders)
        try:
            limits = {}
            for folder in folders:
                for name in ("memory.limit_in_bytes", "memory.max", "pids.max"):
                    path = os.path.join(folder, name)
                    if os.path.exists(path):
                        with open(path, encoding="ascii") as file:
                            limits[name.split(".")[0]] = file.read().strip()
            self.assertEqual(limits, {"memory": str(64 * 1024 * 1024), "pids": "5"})
            self.assertTrue(group.joins and group.kills)
        finally:
            cgroups.remove(group)
        self.assertFalse(any(os.path.exists(folder) for folder in folders))


if __name__ == "__main__":
    unittest.main()


class Scope(unittest.TestCase):
    """Where the check can make no group, a scope of the user's systemd
    holds a job's limits, once a trial has read them back inside one."""

    def fake(self, script):
        """A folder that holds a systemd-run of the script's own, for the
        trial's PATH."""
        import tempfile
        folder = tempfile.mkdtemp()
        self.addCleanup(__import__("shutil").rmtree, folder)
        path = os.path.join(folder, cgroups.SYSTEMD_RUN)
        with open(path, "w", encoding="ascii") as file:
            file.write("#!/bin/sh\n" + script)
        os.chmod(path, 0o755)
        return folder

    def test_command(self):
        self.assertEqual(cgroups.scope_command(256 << 20, 8),
                         ["systemd-run", "--user", "--scope", "--quiet", "--collect",
                          "-p", f"MemoryMax={(256 << 20) + cgroups.SCOPE_MEMORY}", "-p", "MemorySwapMax=0",
                          "-p", "TasksMax=9", "--"])

    def test_trial(self):
        memory = 64 * 1024 * 1024 + cgroups.SCOPE_MEMORY
        table = [
            ("limits held", f"echo {memory}; echo 9\n", None),
            ("no memory controller: the scope, without its limit", "echo max; echo 9\n",
             "systemd's scopes hold no limits here"),
            ("no user manager", "echo 'Failed to connect to bus: No medium found' >&2; exit 1\n",
             "systemd's scopes hold no limits here (Failed to connect to bus: No medium found)"),
        ]
        with unittest.mock.patch("os.geteuid", return_value=1000):
            for name, script, expected in table:
                with self.subTest(name):
                    self.assertEqual(cgroups.scope_trial({}, self.fake(script)), expected)
            self.assertEqual(cgroups.scope_trial({}, self.fake("")[:-1] + "-nowhere"), "systemd-run is missing")

    def test_trial_asks_for_the_limits(self):
        """The fake sees the limits it is asked for, and the manager's
        address from the user's environment alone."""
        script = ('[ "$6" = "MemoryMax=$((64 * 1024 * 1024 + %d))" ] && [ "${10}" = TasksMax=9 ] &&'
                  ' [ "$XDG_RUNTIME_DIR" = /run/user/1000 ] && [ -z "$HOME" ] || exit 1\n'
                  'echo $((64 * 1024 * 1024 + %d)); echo 9\n') % (cgroups.SCOPE_MEMORY, cgroups.SCOPE_MEMORY)
        with unittest.mock.patch("os.geteuid", return_value=1000):
            self.assertIsNone(cgroups.scope_trial({"XDG_RUNTIME_DIR": "/run/user/1000", "HOME": "/home/x"},
                                                  self.fake(script)))


class ScopedRunner(unittest.TestCase):
    def test_runner_starts_in_the_scope(self):
        from learnercheck import confinement, limits, supervisor
        prefix = cgroups.scope_command(limits.group_memory(limits.PROGRAM), limits.PROGRAM.processes)
        for mode in (confinement.Mode.NONE, confinement.Mode.BUBBLEWRAP):
            for scoped in (True, False):
                with self.subTest(mode=mode, scoped=scoped):
                    setting = confinement.Setting(mode, no_group="none here", scoped=scoped)
                    line = supervisor._command(setting, supervisor.Mounts(), [], None, limits.PROGRAM, False)
                    self.assertEqual(line[:len(prefix)] == prefix, scoped)
                    self.assertIn("runner.py", " ".join(line))


class WhatHeld(unittest.TestCase):
    """The report says what bounded a program's memory: a control group or
    systemd's scope, each process's own limit, or under --sanitize
    without a group, nothing."""

    def test_lines(self):
        from learnercheck import confinement
        Mode, Setting = confinement.Mode, confinement.Setting
        table = [
            (Setting(Mode.BUBBLEWRAP), False, None, None),
            (Setting(Mode.BUBBLEWRAP, no_group="none here"), False,
             "Memory was limited for each process alone (256 MiB)", "Memory was limited for each process alone, 256"),
            (Setting(Mode.LANDLOCK, 7, no_group="none here"), True,
             "Memory was not limited at all", "Memory was not limited at all"),
            (Setting(Mode.LANDLOCK, 7, no_group="none here", scoped=True), True, None, "your systemd made one"),
            (Setting(Mode.LANDLOCK, 7), True, None, None),
        ]
        for setting, sanitize, short, whole in table:
            with self.subTest(setting=setting, sanitize=sanitize):
                closing = confinement.closing_lines(setting, sanitize)
                account = confinement.isolation(setting, sanitize)
                self.assertEqual(len(closing), 1 if short is None else 2, closing)
                if short is not None:
                    self.assertTrue(closing[1].startswith(short), closing)
                self.assertEqual(any("Memory was" in line for line in account), not setting.grouped)
                if whole is not None:
                    self.assertTrue(any(whole in line for line in account), account)
