#!/usr/bin/env bash
# No code of the program calls umask(): the mask is the process's, shared by every thread, so
# one that changed it even for a moment would let another thread create a file or folder with
# the wrong mode. Files get their modes as they are created (the kernel applies the user's
# mask) or by fchmod on their own descriptor. (The format check puts no space before a call's
# parenthesis.)
set -euo pipefail
src=${1:?usage: umask_check.sh SOURCE_FOLDER}

if calls=$(grep -rnE '(^|[^A-Za-z0-9_])umask\(' "$src" --include='*.cpp' --include='*.h' --include='*.c'); then
  echo "umask_check: the program changes the process's umask:" >&2
  echo "$calls" >&2
  exit 1
fi
