#!/usr/bin/env python3
"""scripts/fix-includes on a small tree of its own: what it rewrites, what it leaves, and
what its check reports."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fix-includes")


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def read(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8") as f:
        return f.read()


def run(root, *args):
    return subprocess.run([sys.executable, SCRIPT, "--root", root, *args],
                          capture_output=True, text=True)


class FixIncludesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        for rel in ["server/engine/Job.h", "server/engine/MError.h", "server/engine/mlib/MNumber.h",
                    "server/net/Session.h", "server/system/tests/ServerFixture.h",
                    "connection/ui/Latin1.h", "a/Twin.h", "b/Twin.h", "a/deep/Twin.h"]:
            write(self.root, rel, "#pragma once\n")
        # A configured build tree holds copies that are no sources.
        write(self.root, "build/CMakeCache.txt", "")
        write(self.root, "build/server/net/Session.h", "#pragma once\n")

    def tearDown(self):
        self.dir.cleanup()

    def test_rewrites_each_spelling_to_the_root_path(self):
        cases = [
            # (including file, spelled, expected)
            ("server/engine/Job.cpp", "Job.h", "server/engine/Job.h"),
            ("server/engine/mlib/MNumber.cpp", "../MError.h", "server/engine/MError.h"),
            ("server/engine/Parser.cpp", "engine/mlib/MNumber.h", "server/engine/mlib/MNumber.h"),
            ("server/system/Env.cpp", "Session.h", "server/net/Session.h"),
            ("server/system/tests/T.cpp", "ServerFixture.h", "server/system/tests/ServerFixture.h"),
            ("global_editor/ui/X.cpp", "connection/ui/Latin1.h", "connection/ui/Latin1.h"),
            ("a/deep/X.cpp", "Twin.h", "a/deep/Twin.h"),
            ("a/Y.cpp", "deep/Twin.h", "a/deep/Twin.h"),
        ]
        for including, spelled, _ in cases:
            write(self.root, including, f'#include "{spelled}"\n#include <string>\n')
        self.assertEqual(run(self.root, "--check").returncode, 1)
        result = run(self.root)
        self.assertEqual(result.returncode, 0, result.stderr)
        for including, spelled, expected in cases:
            self.assertEqual(read(self.root, including), f'#include "{expected}"\n#include <string>\n',
                             f"{spelled} in {including}")
        result = run(self.root, "--check")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_leaves_what_is_no_project_header(self):
        text = ('#include "X.moc"\n#include "ui_Form.h"\n#include <QString>\n'
                '  #  include "server/net/Session.h"  // already right\n'
                'const char* s = "#include \\"Job.h\\"";\n')
        write(self.root, "server/net/Z.cpp", text)
        self.assertEqual(run(self.root).returncode, 0)
        self.assertEqual(read(self.root, "server/net/Z.cpp"), text)

    def test_an_ambiguous_spelling_is_reported_and_left(self):
        write(self.root, "c/Z.cpp", '#include "Twin.h"\n')
        result = run(self.root, "--check")
        self.assertEqual(result.returncode, 1)
        self.assertIn("ambiguous", result.stderr)
        self.assertIn("a/Twin.h", result.stderr)
        self.assertIn("b/Twin.h", result.stderr)
        self.assertEqual(run(self.root).returncode, 1)
        self.assertEqual(read(self.root, "c/Z.cpp"), '#include "Twin.h"\n')

    def test_check_names_the_file_line_and_right_spelling(self):
        write(self.root, "server/engine/Job.cpp", '// Job\n#include "Job.h"\n')
        result = run(self.root, "--check")
        self.assertEqual(result.returncode, 1)
        self.assertIn('server/engine/Job.cpp:2: "Job.h" should be "server/engine/Job.h"',
                      result.stdout)
        self.assertEqual(read(self.root, "server/engine/Job.cpp"), '// Job\n#include "Job.h"\n')


if __name__ == "__main__":
    unittest.main()
