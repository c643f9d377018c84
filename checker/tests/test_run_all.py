"""schedule.run_all: every program's cases run while it is there, and a
built program is removed once its cases have run, even where they fail."""
import os
import sys
import tempfile
import unittest
from collections import namedtuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
sys.dont_write_bytecode = True
from learnercheck import schedule  # noqa: E402

Built = namedtuple("Built", "outcome log program")
Cases = namedtuple("Cases", "cases")


class RunAll(unittest.TestCase):
    def run_all(self, folder, table, failing=()):
        """Runs _run_all on programs (name, outcome, number of cases):
        what each program's cases found of it, by number."""
        programs = [(f"learner {n}", name, name + ".cpp", name + ".cpp") for n, (name, _, _) in enumerate(table)]
        cases = Cases({name: ["case"] * count for name, _, count in table})
        seen = {}

        def compile_batch(numbers):
            built = []
            for number in numbers:
                binary = os.path.join(folder, table[number][0])
                if table[number][1] == "built":
                    with open(binary, "w", encoding="ascii"):
                        pass
                built.append(Built(table[number][1], "", binary))
            return built

        def cases_of(built, done_one):
            for number, binary in built:
                seen[number] = os.path.exists(binary)
                for _ in cases.cases[table[number][0]]:
                    done_one(number)
                if table[number][0] in failing:
                    raise OSError("the runner failed")
            return {number: [] for number, _ in built}

        schedule.run_all(programs, cases, [[n] for n in range(len(table))], compile_batch, cases_of, lambda *_, **__: None)
        return seen

    def test_removed_once_run(self):
        table = [("a", "built", 2), ("b", "does not compile", 3), ("c", "built", 0)]
        with tempfile.TemporaryDirectory() as folder:
            seen = self.run_all(folder, table)
            self.assertEqual(seen, {0: True, 2: True})
            self.assertEqual(os.listdir(folder), [])

    def test_removed_where_cases_fail(self):
        with tempfile.TemporaryDirectory() as folder:
            with self.assertRaisesRegex(OSError, "the runner failed"):
                self.run_all(folder, [("a", "built", 1)], failing=("a",))
            self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
