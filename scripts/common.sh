# Shared settings of the set-up, build and test scripts. Sourced, not run.
set -euo pipefail

KARVELO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Built third-party libraries live outside the checkout so a fresh clone reuses them.
KARVELO_CACHE=${KARVELO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/karvelo}
KARVELO_BUILD_TYPE=${KARVELO_BUILD_TYPE:-release}
KARVELO_BUILD_DIR=${KARVELO_BUILD_DIR:-$KARVELO_ROOT/build/$KARVELO_BUILD_TYPE}
KARVELO_JOBS=${KARVELO_JOBS:-$(nproc)}

log() { printf 'karvelo-setup: %s\n' "$*" >&2; }

# Runs one step of the set-up (`step` names it; the command may be a function, run in a
# subshell) with its output appended to the log file `file`. On failure it says which step
# failed, shows the log's last lines and where the whole log is kept, and returns the step's
# status. Needs nothing but bash.
run_logged() {
  local step=$1 file=$2 status=0 lines line
  shift 2
  mkdir -p "$(dirname "$file")"
  printf '== %s: %s\n' "$step" "$*" >>"$file"
  ("$@") >>"$file" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    log "$step failed (exit $status); the last lines of its log:"
    mapfile -t lines <"$file"
    for line in "${lines[@]: -25}"; do printf '  | %s\n' "$line" >&2; done
    log "the whole log is kept in $file"
  fi
  return "$status"
}

# Runs a command as root: directly when we are root, otherwise through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Whether as_root can run anything.
can_be_root() {
  [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null
}

# Holds an exclusive lock on `file` until the script ends, so that two set-ups never build
# into the same folder at once; says so when it has to wait for the other one.
hold_lock() {
  local file=$1 fd
  mkdir -p "$(dirname "$file")"
  exec {fd}>"$file"
  if ! flock -n "$fd"; then
    log "waiting for another set-up to finish (lock $file)"
    flock "$fd"
  fi
}

# Whether the given Node.js executable (a path, or `node` for the one on PATH) is a version the
# page build supports (^20.19.0 or >=22.12.0). Prints nothing.
node_supported() {
  local version major minor
  [ -n "$1" ] || return 1
  version=$("$1" --version 2>/dev/null || true)
  [[ $version =~ ^v([0-9]+)\.([0-9]+)\. ]] || return 1
  major=${BASH_REMATCH[1]}
  minor=${BASH_REMATCH[2]}
  { [ "$major" -eq 20 ] && [ "$minor" -ge 19 ]; } || [ "$major" -gt 22 ] ||
    { [ "$major" -eq 22 ] && [ "$minor" -ge 12 ]; }
}
