"""Our review of llama.cpp's template engine (src/llama/jinja_copy.cmake), run on copies of the
engine's sources in a scratch folder: the engine as it is passes and is copied, and each change
that our patches rest on (a filter added or gone, a replaced body edited, a new line that sets
the mark of a string's part, a filter name the runtime reads) stops it, saying what changed.

Usage: jinja_review_test.py <cmake> <jinja_copy.cmake> <llama.cpp's common/jinja>
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

CMAKE, SCRIPT, SOURCE = sys.argv[1:4]


def review(folder: pathlib.Path) -> subprocess.CompletedProcess:
    copy = folder.parent / "copy"
    shutil.rmtree(copy, ignore_errors=True)
    return subprocess.run(
        [CMAKE, f"-DJINJA_SOURCE={folder}", f"-DJINJA_COPY={copy}", "-P", SCRIPT],
        capture_output=True, text=True, check=False)


def edited(scratch: pathlib.Path, file: str, old: str, new: str) -> pathlib.Path:
    folder = scratch / "jinja"
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(SOURCE, folder)
    path = folder / file
    text = path.read_text()
    assert text.count(old) == 1, f"{file} does not hold once: {old}"
    path.write_text(text.replace(old, new))
    return folder


# name, file, text, its replacement, what the refusal must say
CHANGES = [
    ("a string filter added", "value.cpp",
     '        {"upper", [](const func_args & args) -> value {',
     '        {"center", [](const func_args & args) -> value { return args.get_pos(0); }},\n'
     '        {"upper", [](const func_args & args) -> value {',
     "value_string_t: added [center], removed []"),
    ("a list filter gone", "value.cpp",
     '        {"unique", array_unique_not_implemented},\n', "",
     "value_array_t: added [], removed [unique]"),
    ("a replaced filter's body edited", "value.cpp",
     "                    str.replace(pos, old_str.length(), new_str);",
     "                    str.replace(pos, old_str.length(), new_str + new_str);",
     "has changed in a text that our build replaces"),
    ("a line that marks a part", "value.cpp",
     '        {"capitalize", [](const func_args & args) -> value {\n',
     '        {"capitalize", [](const func_args & args) -> value {\n'
     '            args.get_pos(0)->val_str.mark_input();\n',
     "value.cpp: args.get_pos(0)->val_str.mark_input();"),
    ("a filter alias added", "runtime.cpp",
     '        } else if (filter_id == "e") {',
     '        } else if (filter_id == "u") {\n            filter_id = "upper";\n'
     '        } else if (filter_id == "e") {',
     "the filters its runtime reads are [count d u e trim"),
]


def main() -> int:
    failures = 0
    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = pathlib.Path(scratch_name)
        unchanged = edited(scratch, "value.cpp", '#include "runtime.h"', '#include "runtime.h"')
        result = review(unchanged)
        copies = sorted(p.name for p in (scratch / "copy").glob("*.cpp"))
        if result.returncode != 0 or copies != ["parser.cpp", "runtime.cpp", "string.cpp",
                                                "value.cpp"]:
            print(f"FAIL: the engine as it is: {result.stderr}{copies}")
            failures += 1
        for name, file, old, new, said in CHANGES:
            result = review(edited(scratch, file, old, new))
            if result.returncode == 0:
                print(f"FAIL: {name}: passed the review")
                failures += 1
            elif said not in result.stderr:
                print(f"FAIL: {name}: the refusal does not say '{said}':\n{result.stderr}")
                failures += 1
            else:
                print(f"ok: {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
