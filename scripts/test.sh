#!/usr/bin/env bash
# Sets everything up, then builds and runs every test: the release build, then the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests under
# ThreadSanitizer. Exits non-zero on any failure.
source "$(dirname "$0")/common.sh"
"$KARVELO_ROOT/scripts/setup.sh" release asan tsan
cd "$KARVELO_ROOT"
status=0
# ThreadSanitizer runs only the tests labelled "threads". The page's own tests (label "ui":
# its unit tests and the browser tests that drive it against the back end) run once, against
# the release build; the back end's commands are driven under the sanitizers by its own
# WebSocket tests. The release run comes last so that CTest's summary of the whole suite ends
# the output.
for preset in tsan asan release; do
  log "tests: $preset"
  ctest --preset "$preset" -j "$KARVELO_JOBS" || status=1
done
exit $status
