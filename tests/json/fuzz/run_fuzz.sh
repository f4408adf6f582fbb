#!/usr/bin/env bash
# Fuzzes the JSON reader's libFuzzer target (built with the sanitizer build) for a bounded time,
# starting from the seed corpus and the corpus earlier runs grew.
# Usage: run_fuzz.sh <work folder holding json_fuzz> <seconds>
# Exits non-zero when the fuzzer finds a fault (crash, leak, disagreement).
set -euo pipefail
work=$1
seconds=$2
here="$(cd "$(dirname "$0")" && pwd)"

mkdir -p "$work/corpus"
cd "$work"
exec ./json_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -dict="$here/json.dict" -print_final_stats=1 "$work/corpus" "$here/corpus"
