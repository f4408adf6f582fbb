#!/usr/bin/env bash
# Fails when a C++ file of ours is off the repository's .clang-format, naming each such file
# (clang-format -i FILE mends it). The house format is clang-format 14's (Debian 12's): another
# major version formats some constructs otherwise, so it is refused. Fails too when one of the
# folders it checks is missing or it finds no file to check, and shows clang-format's own
# errors. Usage: format_check.sh ROOT
set -euo pipefail
major=14
formatter=clang-format-$major
command -v "$formatter" >/dev/null || formatter=clang-format
command -v "$formatter" >/dev/null || { echo "clang-format is not installed"; exit 1; }
version=$("$formatter" --version)
if [[ ! $version =~ version\ $major\. ]]; then
  echo "the house format is clang-format $major's; $formatter is: $version"
  exit 1
fi
cd "$1"
folders=(src tests bench tools)
for folder in "${folders[@]}"; do
  [ -d "$folder" ] || { echo "no folder $folder to check under $1"; exit 1; }
done
mapfile -d '' files < <(find "${folders[@]}" \( -name '*.cpp' -o -name '*.h' \) \
  -not -path '*/node_modules/*' -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "no C++ file to check under $1 (src, tests, bench, tools)"
  exit 1
fi
report=$("$formatter" --dry-run --Werror "${files[@]}" 2>&1) && {
  echo "${#files[@]} files in the house format"
  exit 0
}
violation='^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*'
off=$(printf '%s\n' "$report" | sed -n "s/$violation/\1/p" | sort -u)
if [ -z "$off" ]; then
  printf '%s\n' "$report"  # clang-format failed for another reason: its own words
else
  printf '%s\n' "$off" | sed 's/^/off the house format: /'
  printf '%s\n' "$report" | grep -v -e 'code should be clang-formatted' | grep -E '(^|: )[Ee]rror' ||
    true
fi
exit 1
