#!/usr/bin/env bash
# Sets up everything a build needs on a Debian 12 machine, then builds the given presets
# (default: release). Safe to run again: it installs only what is missing and rebuilds
# incrementally; llama.cpp is built once per machine and cached outside the checkout.
source "$(dirname "$0")/common.sh"

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release)

"$KARVELO_ROOT/scripts/setup-packages.sh"
KARVELO_LLAMA_DIR=$("$KARVELO_ROOT/scripts/setup-llama.sh")
export KARVELO_LLAMA_DIR

# npm packages, exactly as their lock files pin them, without install scripts.
while IFS= read -r lock; do
  dir=$(dirname "$lock")
  stamp="$dir/node_modules/.karvelo-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$lock" "$stamp"; then
    log "npm ci in ${dir#$KARVELO_ROOT/}"
    (cd "$dir" && npm ci --ignore-scripts --omit=optional --no-audit --no-fund --silent)
    cp "$lock" "$stamp"
  fi
done < <(find "$KARVELO_ROOT" -name package-lock.json -not -path '*/node_modules/*' -not -path '*/build/*')

cd "$KARVELO_ROOT"
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$KARVELO_JOBS"
done
