#!/usr/bin/env bash
# The two figures the process's allocator policy weighs, side by side for each executable given
# (default: the release build's): what pages that never read leave the process holding
# (flood_bench's memory part: resident growth at the peak and 40 s after, for 12 and 24 such
# pages), and the time of a 1 MB chat save over the WebSocket (store_ws_bench's update_chat,
# median and p99), the big-text path whose buffers the heap's high block threshold keeps warm.
# Usage: bench/scripts/allocator_policy.sh [EXECUTABLE...]   (run it on a quiet machine)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$root/build/release/bin
[ $# -gt 0 ] || set -- "$bin/karvelo"
rows=()
for exe in "$@"; do
  echo "measuring $exe" >&2
  memory=$("$bin/flood_bench" "$exe" memory | sed -n \
    's/.*N = \([0-9]*\) .*resident +\([0-9]*\) MiB at the peak, +\([0-9]*\) MiB held.*/N=\1: +\2 peak, +\3 held/p' |
    paste -sd ';' - | sed 's/;/; /g')
  save=$("$bin/store_ws_bench" 100 "$exe" |
    awk '/^update_chat/ { printf "p50 %.1f ms, p99 %.1f ms", $5 / 1000, $6 / 1000 }')
  rows+=("$exe|$memory|$save")
done
printf '%-40s | %-52s | %s\n' "executable" "unread pages: resident MiB" "1 MB chat save"
for row in "${rows[@]}"; do
  IFS='|' read -r exe memory save <<<"$row"
  printf '%-40s | %-52s | %s\n' "$exe" "$memory" "$save"
done
