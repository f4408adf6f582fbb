#!/usr/bin/env bash
# Every program and library the build puts in its bin folder looks for its libraries beside
# itself and in the system's folders only: its RUNPATH is "$ORIGIN" alone and it has no RPATH.
# Any other folder there (the llama.cpp cache, say) would be one more place a written file is
# loaded from.
set -euo pipefail
bin=${1:?usage: runpath_check.sh BIN_FOLDER}

checked=0
failed=0
for file in "$bin"/*; do
  [ -f "$file" ] && [ ! -L "$file" ] || continue
  dynamic=$(readelf -d "$file" 2>/dev/null) || continue  # not an ELF file
  paths=$(sed -n 's/.*(\(RUNPATH\|RPATH\)) *Library [a-z]*path: \[\(.*\)\]/\1 \2/p' <<<"$dynamic")
  checked=$((checked + 1))
  if [ "$paths" != 'RUNPATH $ORIGIN' ]; then
    echo "runpath_check: ${file#$bin/}: ${paths:-no RUNPATH}" >&2
    failed=$((failed + 1))
  fi
done
if [ "$checked" -eq 0 ]; then
  echo "runpath_check: no program or library in $bin" >&2
  exit 1
fi
echo "runpath_check: $checked files, $failed with another search path"
[ "$failed" -eq 0 ]
