#!/usr/bin/env bash
# Sets up everything a build needs on a Debian 12 machine, then builds the given presets
# (default: release). Safe to run again: it installs only what is missing and rebuilds
# incrementally; llama.cpp is built once per machine, compiler, flag set and processor and
# cached outside the checkout. A second set-up of the same checkout waits for the first.
source "$(dirname "$0")/common.sh"

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release)

# One set-up of this checkout at a time.
hold_lock "$KARVELO_ROOT/build/.setup.lock"

"$KARVELO_ROOT/scripts/setup-packages.sh"
require_node
KARVELO_LLAMA_DIR=$("$KARVELO_ROOT/scripts/setup-llama.sh")
export KARVELO_LLAMA_DIR

# npm packages, exactly as their lock files pin them, without install scripts; then the native
# bindings of this host, which npm counts as optional.
while IFS= read -r lock; do
  dir=$(dirname "$lock")
  stamp="$dir/node_modules/.karvelo-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$lock" "$stamp"; then
    log "npm ci in ${dir#$KARVELO_ROOT/}"
    (cd "$dir" && npm ci --ignore-scripts --omit=optional --no-audit --no-fund --silent)
    node "$KARVELO_ROOT/scripts/npm-host-bindings.mjs" "$dir"
    cp "$lock" "$stamp"
  fi
done < <(find "$KARVELO_ROOT" -name package-lock.json -not -path '*/node_modules/*' -not -path '*/build/*')

cd "$KARVELO_ROOT"
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$KARVELO_JOBS"
done
