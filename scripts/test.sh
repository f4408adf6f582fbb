#!/usr/bin/env bash
# Sets everything up, then builds and runs every test: the release build, then the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer. Exits non-zero on any failure.
source "$(dirname "$0")/common.sh"
"$KARVELO_ROOT/scripts/setup.sh" release asan
cd "$KARVELO_ROOT"
status=0
for preset in asan release; do
  log "tests: $preset"
  ctest --preset "$preset" -j "$KARVELO_JOBS" || status=1
done
exit $status
