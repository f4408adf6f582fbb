#!/usr/bin/env bash
# Sets everything up, then builds and runs every test: the release build, then the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests under
# ThreadSanitizer. Exits non-zero on any failure.
source "$(dirname "$0")/common.sh"
"$KARVELO_ROOT/scripts/setup.sh" release asan tsan
cd "$KARVELO_ROOT"
status=0
failed=()

# The end of the output of each test that failed under `preset`, so that the log closes with
# the reasons and not only the names (a test's output appears where it ended, between the
# others').
recap_failures() {
  local preset=$1 dir="$KARVELO_ROOT/build/$1/Testing/Temporary" name
  [[ -f $dir/LastTestsFailed.log ]] || return 0
  while IFS=: read -r _ name; do
    log "failed under $preset: $name; the end of its output:"
    awk -v name="$name" '
      $0 ~ "^[0-9]+/[0-9]+ Testing: " && $3 == name { mine = 1; next }
      mine && /^Output:$/ { getline; shown = 1; next }
      mine && shown && /^<end of output>$/ { exit }
      mine && shown { print }
    ' "$dir/LastTest.log" | tail -n 80
  done < "$dir/LastTestsFailed.log"
}

# ThreadSanitizer runs only the tests labelled "threads". The page's own tests (label "ui":
# its unit tests and the browser tests that drive it against the back end) run once, against
# the release build; the back end's commands are driven under the sanitizers by its own
# WebSocket tests. The release run comes last so that CTest's summary of the whole suite ends
# the output, followed only by the ends of the failed tests' outputs.
for preset in tsan asan release; do
  log "tests: $preset"
  rm -f "build/$preset/Testing/Temporary/LastTestsFailed.log" # CTest writes it only on failures
  ctest --preset "$preset" -j "$KARVELO_JOBS" || { status=1; failed+=("$preset"); }
done
for preset in "${failed[@]}"; do recap_failures "$preset"; done
exit $status
