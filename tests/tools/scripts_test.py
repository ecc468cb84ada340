#!/usr/bin/env python3
"""scripts/test runs every test whatever its build folders hold: scripts/play
configures build/ with the tests off, and a ctest pass that finds no tests
must fail rather than pass.

    scripts_test.py SOURCE_DIR
"""
import re
import sys
import unittest

SOURCE = sys.argv[1]


def commands(path):
    """The script's commands, continuation lines joined, with $everything expanded."""
    with open(path) as f:
        text = f.read().replace("\\\n", " ")
    lines = [line.strip() for line in text.splitlines()]
    values = {}
    out = []
    for line in lines:
        m = re.match(r'^(\w+)="([^"]*)"$', line)
        if m:
            values[m.group(1)] = m.group(2)
            continue
        for name, value in values.items():
            line = line.replace("$" + name, value)
        out.append(line)
    return out


class TestScript(unittest.TestCase):
    def test_every_tested_build_is_configured_with_its_tests(self):
        cmds = commands(SOURCE + "/scripts/test")
        configured = {}
        for c in cmds:
            m = re.search(r"cmake -S \. -B (\S+)", c)
            if m:
                configured[m.group(1)] = c
        tested = [re.search(r"ctest --test-dir (\S+)", c) for c in cmds]
        tested = [(m.group(1), c) for m, c in zip(tested, cmds) if m]
        self.assertTrue(tested)
        for folder, ctest in tested:
            with self.subTest(folder):
                self.assertIn(folder, configured)
                for switch in ("-DGB_BUILD_TESTS=ON", "-DGB_BUILD_APP=ON", "-DGB_FUZZ=OFF"):
                    self.assertIn(switch, configured[folder])
                self.assertIn("--no-tests=error", ctest)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
