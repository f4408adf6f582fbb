#!/usr/bin/env python3
"""The layer check on small trees: a tree in order passes; an include of a later layer, and
two headers of one file name in one file's includes, and each way of having checked nothing
(no file, no include of ours, no library, a folder that no library named holds) fail, saying
why."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layer_check.py")

IN_ORDER = {
    "a/a.h": "#pragma once\n",
    "a/a.cpp": '#include "a/a.h"\n#include <string>\n',
    "b/b.cpp": '#include "a/a.h"\n',
}
BOTH = ["--library", "a", "--library", "b"]

# name, files under src/, library arguments, expected status, a line of the expected output
CASES = [
    ("in order", IN_ORDER, BOTH, 0, "3 files, 2 includes of our headers"),
    ("later layer", {**IN_ORDER, "a/up.cpp": '#include "b/b.h"\n', "b/b.h": ""}, BOTH, 1,
     'layer a includes "b/b.h" of layer b, which is listed after it'),
    ("a header includes its namesake", {**IN_ORDER, "b/a.h": '#include "a/a.h"\n'}, BOTH, 1,
     'src/b/a.h:1: "a/a.h" has the file name of src/b/a.h'),
    ("a file includes two namesakes",
     {**IN_ORDER, "b/a.h": "", "b/b.cpp": '#include "a/a.h"\n#include "b/a.h"\n'}, BOTH, 1,
     'src/b/b.cpp:2: "b/a.h" has the file name of src/a/a.h'),
    ("no file", {}, BOTH, 1, "no source file to check"),
    ("no include of ours", {"a/a.cpp": "#include <string>\n", "b/b.cpp": ""}, BOTH, 1,
     "no include of our headers found in 2 files"),
    ("no library", IN_ORDER, [], 1, "no library of src/ was named"),
    ("a library missed", IN_ORDER, ["--library", "a"], 1,
     "src/b/b.cpp: in no library's folder"),
]


def run(files, libraries):
    with tempfile.TemporaryDirectory() as src:
        for layer in ("a", "b"):
            os.makedirs(os.path.join(src, layer))
        for path, text in files.items():
            with open(os.path.join(src, path), "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run(
            [sys.executable, CHECK, "--src", src, "--layers", "a", "b", *libraries],
            capture_output=True, text=True, check=False)
        return done.returncode, done.stdout + done.stderr


def main():
    failures = 0
    for name, files, libraries, status, text in CASES:
        got, output = run(files, libraries)
        if got != status or text not in output:
            print(f"FAIL: {name}: status {got} (wanted {status}), no '{text}' in:\n{output}")
            failures += 1
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
