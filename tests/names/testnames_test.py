"""Every GoogleTest suite is named after its file, so that the file's name
finds its tests: each suite of chaosgame_test.cpp starts ChaosGame (compared
without case), and `ctest -R ChaosGame` or `--gtest_filter='ChaosGame*'` runs
them all.

usage: testnames_test.py TESTSROOT
"""

import os
import re
import sys
import unittest

ROOT = os.path.abspath(sys.argv[1])

# The suite is the first argument of a test, the second of an instantiation.
SUITE = re.compile(
    r"^\s*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*(\w+)\s*,"
    r"|^\s*INSTANTIATE_TEST_SUITE_P\(\s*\w*\s*,\s*(\w+)\s*,",
    re.M,
)


def testfiles():
    for folder, _, files in os.walk(ROOT):
        for name in sorted(files):
            if name.endswith("_test.cpp"):
                yield os.path.join(folder, name), name[: -len("_test.cpp")]


class TestNames(unittest.TestCase):
    def test_every_suite_starts_with_its_files_name(self):
        seen = 0
        for path, stem in testfiles():
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for match in SUITE.finditer(text):
                suite = match.group(1) or match.group(2)
                seen += 1
                self.assertTrue(
                    suite.lower().startswith(stem.replace("_", "").lower()),
                    f"{os.path.relpath(path, ROOT)}: suite {suite} is not named after the file",
                )
        self.assertGreater(seen, 0, "no test suite found under " + ROOT)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])
