#!/usr/bin/env bash
# The format check on small trees: one in the house format passes; one with a file off it, one
# with no C++ file, one with only one of its four folders, one whose .clang-format clang-format
# cannot read, and another clang-format major version each fail, saying why.
set -euo pipefail
check=$(cd "$(dirname "$0")" && pwd)/format_check.sh
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

tree() {  # tree <name> <C++ text or empty>: a root with the repository's .clang-format
  mkdir -p "$scratch/$1/src" "$scratch/$1/tests" "$scratch/$1/bench" "$scratch/$1/tools"
  cp "$root/.clang-format" "$scratch/$1/"
  [ -z "$2" ] || printf '%s\n' "$2" >"$scratch/$1/src/one.cpp"
}
tree formatted 'int one() { return 1; }'
tree off 'int   one( ) {return 1;}'
tree empty ''
tree src-only 'int one() { return 1; }'
rm -r "$scratch/src-only/tests" "$scratch/src-only/bench" "$scratch/src-only/tools"
tree unreadable 'int one() { return 1; }'
echo 'NoSuchKey: true' >>"$scratch/unreadable/.clang-format"

# Another major version, found before Debian 12's (the check looks for clang-format-14 first,
# so the stand-in's folder holds only the tools the check runs).
other=$scratch/other-version
mkdir -p "$other"
for tool in bash env find sort sed grep; do ln -s "$(command -v "$tool")" "$other/"; done
printf '#!/bin/sh\necho "Debian clang-format version 15.0.7"\n' >"$other/clang-format"
chmod +x "$other/clang-format"

# case | PATH | expected status | a line of the expected output
while IFS='|' read -r name path status text; do
  out=$(PATH=$path bash "$check" "$scratch/${name%-version}" 2>&1 </dev/null) && got=0 || got=$?
  [ "$got" = "$status" ] || fail "$name: status $got, not $status: $out"
  grep -qF -- "$text" <<<"$out" || fail "$name: no '$text' in: $out"
done <<TABLE
formatted|$PATH|0|1 files in the house format
off|$PATH|1|off the house format: src/one.cpp
empty|$PATH|1|no C++ file to check
src-only|$PATH|1|no folder tests to check
unreadable|$PATH|1|NoSuchKey
formatted-version|$other|1|the house format is clang-format 14's; clang-format is: Debian clang-format version 15
TABLE

[ "$failures" -eq 0 ] && echo "format check checks passed"
exit "$failures"
