#!/usr/bin/env bash
# Fails when a C++ file of ours is off the repository's .clang-format, naming each such file
# (clang-format -i FILE mends it). Usage: format_check.sh ROOT
set -euo pipefail
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 1; }
cd "$1"
mapfile -d '' files < <(find src tests bench tools \( -name '*.cpp' -o -name '*.h' \) \
  -not -path '*/node_modules/*' -print0 | sort -z)
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1) && exit 0
printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' |
  sort -u | sed 's/^/off the house format: /'
exit 1
