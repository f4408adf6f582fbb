#!/usr/bin/env bash
# llama_stream against llama-bench on the same benchmark model and threads: generation (tokens
# per second from the first to the 129th chunk over the WebSocket, against tg128) and prompt
# processing (a 512-token prompt, against pp512), with the time from the command to the first
# chunk. The two take turns, one run each a round, so a change in the machine's load touches
# both sides of a round alike; every figure is the median of the rounds' own ratios, with
# their spread. A figure off by more than 3 times from its column's median (a round another
# process stalled), or no rate at all, is an outlier: shown, and left out of the medians
# (rounds.py). The load is printed before and after each round.
#
# The generation figure pays what llama-bench does not: the sampler chain, which passes over
# the whole vocabulary's logits after every token, and the chunk's way to the page, which wakes
# the main thread and the client for every token; and it decodes the tokens it chooses, where
# tg128 decodes random ones. A third run each round, the generation's own loop of sampling and
# decoding with the same chain, prompt and context in a bare process (sampled_loop_bench),
# shows what llama.cpp alone makes of that: against it, what remains is our own cost. The same
# process also decodes random tokens from that prompt, as tg128 does. "its decodes alone" are
# llama.cpp's decode counters in our process.
#
# Usage: bench/llama/stream.sh [THREADS [ROUNDS]]   (defaults: 2 threads, 7 rounds). THREADS
# "default" sends no "threads", as the page does, and leaves llama-bench at its own default (one
# thread per physical core of the machine: unlike the process, llama-bench does not count them
# over the affinity mask, so under taskset use cores.sh).
# KARVELO_BENCH_MODEL=q8_0 (default) or q4_k_m; KARVELO_BUILD_DIR as for the other scripts.
source "$(dirname "$0")/../../scripts/common.sh"
source "$(dirname "$0")/bench_setup.sh"

threads=${1:-2}
rounds=${2:-7}
bench_setup karvelo llama_stream_bench sampled_loop_bench

bench_threads=(-t "$threads")
[ "$threads" = default ] && bench_threads=()
reference() {
  local status=0
  "$llama_bench" -m "$model" "${bench_threads[@]}" -p 512 -n 128 -r 1 -o json 2>/dev/null ||
    status=$?
  if [ "$status" -ne 0 ]; then
    log "llama-bench failed with status $status; nothing to compare against"
    return "$status"
  fi
}
# A round whose own run fails keeps its place, with no figures ("null").
ours() {
  "$KARVELO_BUILD_DIR/bin/llama_stream_bench" "$model" "$threads" 1 2>/dev/null | tail -1 || true
}
loop() {
  "$KARVELO_BUILD_DIR/bin/sampled_loop_bench" "$model" "$threads" 2>/dev/null | tail -1 || true
}
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((round = 1; round <= rounds; round++)); do
  before=$(load)
  log "round $round of $rounds: load before $before"
  ref=$(reference | tr -d '\n')
  stream=$(ours)
  bare=$(loop)
  after=$(load)
  log "round $round of $rounds: load after $after"
  printf '{"load_before":"%s","load_after":"%s","ref":%s,"ours":%s,"loop":%s}\n' "$before" \
    "$after" "${ref:-null}" "${stream:-null}" "${bare:-null}" >>"$results"
done

python3 "$KARVELO_ROOT/bench/llama/stream_summary.py" "$results" "$model" "$threads"
