#!/usr/bin/env bash
# Time from starting scripts/run.sh --headless to its "karvelo: listening on" line, on the tree as
# it is (build it first to time an up-to-date start). Each run uses fresh data folders and keeps
# the llama.cpp cache. Usage: bench/scripts/start_time.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
cache=${XDG_CACHE_HOME:-$HOME/.cache}
for ((i = 1; i <= runs; i++)); do
  tmp=$(mktemp -d)
  start=$(date +%s%N)
  # run.sh ends by exec'ing the application, so this pid is the application's in the end.
  (cd "$root" && HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config \
    XDG_CACHE_HOME=$cache exec ./scripts/run.sh --headless --port 0) >"$tmp/out" 2>&1 &
  pid=$!
  until grep -q "karvelo: listening on" "$tmp/out" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "run.sh ended before listening:" >&2
      cat "$tmp/out" >&2
      exit 1
    fi
    sleep 0.02
  done
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  ms=$(((end - start) / 1000000))
  printf 'run %d: %d.%03d s\n' "$i" $((ms / 1000)) $((ms % 1000))
  rm -rf "$tmp"
done
