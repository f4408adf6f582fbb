#!/usr/bin/env bash
# Generation at N and at N - 1 threads, N the physical cores the process may use: llama-bench's
# tg128 and llama_stream (its prompt's batch threads kept at N) on the benchmark model, with the
# process restricted by taskset to 8, 4 and 2 cores (one CPU of each core, the first ones). It
# shows whether leaving one core to the chunk's delivery makes the generation faster than
# taking them all, which is what the default thread count's rule rests on.
#
# All of it takes turns in one run: each round goes through every core count, and in each the
# N and the N - 1 side (in alternating order) with llama-bench beside llama_stream, so a change
# in the machine's load touches both sides alike. The figures are the medians of the rounds'
# paired ratios; an outlier (rounds.py) is shown and left out. The load is printed before and
# after each round. About 45 s a round on 8 quiet cores.
#
# Usage: bench/llama/cores.sh [ROUNDS [CORES...]]   (defaults: 7 rounds; 8 4 2 cores). A core
# count above the cores this machine has is left out.
# KARVELO_BENCH_MODEL=q8_0 (default) or q4_k_m; KARVELO_BUILD_DIR as for the other scripts.
source "$(dirname "$0")/../../scripts/common.sh"
source "$(dirname "$0")/bench_setup.sh"

rounds=${1:-7}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(8 4 2)
bench_setup karvelo llama_stream_bench

declare -A cpus
usable=()
for count in "${counts[@]}"; do
  if [ "$count" -lt 2 ]; then
    log "$count cores: N - 1 would be no thread; left out"
    continue
  fi
  list=$(cpus_of_cores "$count")
  if [ -z "$list" ]; then
    log "$count cores: this machine has fewer; left out"
    continue
  fi
  cpus[$count]=$list
  usable+=("$count")
done
[ ${#usable[@]} -gt 0 ] || exit 1

# llama-bench on `cpus` at `threads`; with "pp" also the 512-token prompt.
reference() {
  local cpus=$1 threads=$2 prompt=0
  [ "${3:-}" = pp ] && prompt=512
  taskset -c "$cpus" "$llama_bench" -m "$model" -t "$threads" -p "$prompt" -n 128 -r 1 -o json \
    2>/dev/null | tr -d '\n' || true
}
# llama_stream on `cpus`: `threads` for generation, `batch` for the prompt.
ours() {
  taskset -c "$1" "$KARVELO_BUILD_DIR/bin/llama_stream_bench" "$model" "$2:$3" 1 2>/dev/null |
    tail -1 || true
}
results=$(mktemp)
trap 'rm -f "$results"' EXIT
started=$SECONDS
for ((round = 1; round <= rounds; round++)); do
  for count in "${usable[@]}"; do
    list=${cpus[$count]}
    before=$(load)
    log "round $round of $rounds, $count cores (CPUs $list): load before $before"
    sides=(all less)
    ((round % 2 == 0)) && sides=(less all)
    for side in "${sides[@]}"; do
      if [ "$side" = all ]; then
        ref_all=$(reference "$list" "$count" pp)
        ours_all=$(ours "$list" "$count" "$count")
      else
        ref_less=$(reference "$list" $((count - 1)))
        ours_less=$(ours "$list" $((count - 1)) "$count")
      fi
    done
    after=$(load)
    log "round $round of $rounds, $count cores: load after $after"
    printf '{"round":%d,"cores":%d,"cpus":"%s","load_before":"%s","load_after":"%s",' \
      "$round" "$count" "$list" "$before" "$after" >>"$results"
    printf '"ref_all":%s,"ours_all":%s,"ref_less":%s,"ours_less":%s}\n' "${ref_all:-null}" \
      "${ours_all:-null}" "${ref_less:-null}" "${ours_less:-null}" >>"$results"
  done
done
log "$rounds rounds in $((SECONDS - started)) s"

python3 "$KARVELO_ROOT/bench/llama/cores_summary.py" "$results" "$model"
