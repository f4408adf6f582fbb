#!/usr/bin/env bash
# The time to a reply's first chunk against llama.cpp's own: the application's model load and
# its first chunk after a one-token prompt (load_bench: the karvelo process over its WebSocket,
# a fresh process each round, timed after a warm-up run) beside llama.cpp's llama-completion,
# built from the same llama.cpp source and flags, on the same benchmark model, threads and
# context (-t N -c 8192 -n 1 -p Hi -no-cnv --no-warmup -fit off: the fit to free device memory
# loads the file's metadata a second time, which on a CPU alone fits nothing): its model load and
# its time from the start of the load to its first token, both read from the times of its log
# lines (completion_times.py). Each side
# runs at 2 threads and at all threads (one a physical core), pinned by taskset to as many CPUs
# of distinct cores; the page cache is warm both ways (the file is read, and each side runs once,
# before the rounds).
#
# All of it takes turns in one run: each round goes through both thread counts, and in each the
# two sides (in alternating order), so a change in the machine's load touches both sides of a
# round alike. The figures are the medians of the rounds' paired ratios; an outlier (rounds.py)
# is shown and left out. The load is printed before and after each round. About 5 s a round on
# 8 quiet cores.
#
# Usage: bench/llama/load.sh [ROUNDS]   (default 9 rounds)
# KARVELO_BENCH_MODEL=q8_0 (default) or q4_k_m; KARVELO_BUILD_DIR as for the other scripts.
source "$(dirname "$0")/../../scripts/common.sh"
source "$(dirname "$0")/bench_setup.sh"

rounds=${1:-9}
bench_setup karvelo llama_load_bench
completion=$(llama_tool llama-completion)

declare -A cpus
counts=()
two=$(cpus_of_cores 2)
all=$(cpus_of_cores all)
all_count=$(($(tr -cd , <<<"$all" | wc -c) + 1))
[ -n "$two" ] && { cpus[2]=$two; counts+=(2); }
[ "$all_count" -gt 2 ] && { cpus[$all_count]=$all; counts+=("$all_count"); }
[ ${#counts[@]} -gt 0 ] || { log "no two cores to run on"; exit 1; }

# llama-completion on `cpus` at `threads`: its times as JSON (completion_times.py).
reference() {
  local output status=0
  output=$(mktemp)
  taskset -c "$1" "$completion" -m "$model" -t "$2" -c 8192 -n 1 -p Hi -no-cnv --no-warmup \
    -fit off --log-timestamps -lv 4 >"$output" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    python3 "$KARVELO_ROOT/bench/llama/completion_times.py" "$output" || true
  else
    log "llama-completion failed with status $status"
  fi
  rm -f "$output"
}
# load_bench on `cpus` at `threads`; a round whose own run fails keeps its place ("null").
ours() {
  taskset -c "$1" "$KARVELO_BUILD_DIR/bin/llama_load_bench" "$model" "$2" 1 2>/dev/null |
    tail -1 || true
}

cat "$model" >/dev/null
for count in "${counts[@]}"; do reference "${cpus[$count]}" "$count" >/dev/null; done
results=$(mktemp)
trap 'rm -f "$results"' EXIT
started=$SECONDS
for ((round = 1; round <= rounds; round++)); do
  for count in "${counts[@]}"; do
    list=${cpus[$count]}
    before=$(load)
    log "round $round of $rounds, $count threads (CPUs $list): load before $before"
    sides=(ref ours)
    ((round % 2 == 0)) && sides=(ours ref)
    for side in "${sides[@]}"; do
      if [ "$side" = ref ]; then ref=$(reference "$list" "$count"); else own=$(ours "$list" "$count"); fi
    done
    after=$(load)
    log "round $round of $rounds, $count threads: load after $after"
    printf '{"round":%d,"threads":%d,"cpus":"%s","load_before":"%s","load_after":"%s",' \
      "$round" "$count" "$list" "$before" "$after" >>"$results"
    printf '"ref":%s,"ours":%s}\n' "${ref:-null}" "${own:-null}" >>"$results"
  done
done
log "$rounds rounds in $((SECONDS - started)) s"

python3 "$KARVELO_ROOT/bench/llama/load_summary.py" "$results" "$model"
