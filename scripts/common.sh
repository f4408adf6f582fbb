# Shared settings of the set-up, build and test scripts. Sourced, not run.
set -euo pipefail

KARVELO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Built third-party libraries live outside the checkout so a fresh clone reuses them.
KARVELO_CACHE=${KARVELO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/karvelo}
KARVELO_BUILD_TYPE=${KARVELO_BUILD_TYPE:-release}
KARVELO_BUILD_DIR=${KARVELO_BUILD_DIR:-$KARVELO_ROOT/build/$KARVELO_BUILD_TYPE}
KARVELO_JOBS=${KARVELO_JOBS:-$(nproc)}

log() { printf 'karvelo-setup: %s\n' "$*" >&2; }

# Runs a command as root: directly when we are root, otherwise through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
