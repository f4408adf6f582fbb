#!/usr/bin/env bash
# Builds the JSON reader's libFuzzer target with clang++ under AddressSanitizer and
# UndefinedBehaviorSanitizer, then fuzzes it for a bounded time, starting from the seed corpus.
# Usage: run_fuzz.sh <clang++> <source root> <work folder> <seconds>
# Exits non-zero when the build fails or the fuzzer finds a fault (crash, leak, disagreement).
set -euo pipefail
clangxx=$1
root=$2
work=$3
seconds=$4
here="$root/tests/json/fuzz"

mkdir -p "$work/objects" "$work/corpus"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -I"$root/src" -I"$root/tests/json")
pids=()
objects=()
for source in "$root"/src/json/*.cpp "$here/json_fuzz.cpp"; do
  object="$work/objects/$(basename "$source" .cpp).o"
  objects+=("$object")
  "$clangxx" "${flags[@]}" -c "$source" -o "$object" &
  pids+=($!)
  if [ ${#pids[@]} -ge 4 ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$clangxx" -fsanitize=fuzzer,address,undefined "${objects[@]}" -o "$work/json_fuzz"

cd "$work"
exec ./json_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -dict="$here/json.dict" -print_final_stats=1 "$work/corpus" "$here/corpus"
