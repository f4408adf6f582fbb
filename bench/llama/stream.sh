#!/usr/bin/env bash
# llama_stream against llama-bench on the same benchmark model and threads: generation (tokens
# per second from the first to the 129th chunk over the WebSocket, against tg128) and prompt
# processing (a 512-token prompt, against pp512), with the time from the command to the first
# chunk. The two take turns, one run each a round, so a change in the machine's load touches
# both sides of a round alike; every figure is the median of the rounds' own ratios, with
# their spread.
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
# thread per physical core).
# KARVELO_BENCH_MODEL=q8_0 (default) or q4_k_m; KARVELO_BUILD_DIR as for the other scripts.
source "$(dirname "$0")/../../scripts/common.sh"

threads=${1:-2}
rounds=${2:-7}
llama_dir=$("$KARVELO_ROOT/scripts/setup-llama.sh")
model="$llama_dir/bench-models/bench-${KARVELO_BENCH_MODEL:-q8_0}.gguf"
llama_bench="$llama_dir/bench-build/bin/llama-bench"

# run.sh builds llama-bench and writes the benchmark models the first time.
if [ ! -x "$llama_bench" ] || [ ! -f "$model" ]; then
  "$KARVELO_ROOT/bench/llama/run.sh" -r 1 >/dev/null
fi
[ -d "$KARVELO_BUILD_DIR" ] || "$KARVELO_ROOT/scripts/setup.sh" "$KARVELO_BUILD_TYPE"
cmake --build "$KARVELO_BUILD_DIR" -j "$KARVELO_JOBS" --target karvelo llama_stream_bench \
  sampled_loop_bench >/dev/null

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
log "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((round = 0; round < rounds; round++)); do
  reference | tr -d '\n' >>"$results"
  echo >>"$results"
  "$KARVELO_BUILD_DIR/bin/llama_stream_bench" "$model" "$threads" 1 2>/dev/null | tail -1 >>"$results"
  "$KARVELO_BUILD_DIR/bin/sampled_loop_bench" "$model" "$threads" 2>/dev/null | tail -1 >>"$results"
done
log "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" "$model" "$threads" <<'PY'
import json, os, statistics, sys
lines = [line for line in open(sys.argv[1]) if line.strip()]
refs, ours, loops = ([json.loads(l) for l in lines[i::3]] for i in range(3))
def rate(results, prompt, gen):
    return [r["avg_ts"] for r in results if r["n_prompt"] == prompt and r["n_gen"] == gen][0]
tg = [rate(r, 0, 128) for r in refs]
pp = [rate(r, 512, 0) for r in refs]
def summary(values):
    return f"median {statistics.median(values):.3f} (from {min(values):.3f} to {max(values):.3f})"
gen = [o["tg_tps"] / t for o, t in zip(ours, tg)]
dec = [o["tg_tps_perf"] / t for o, t in zip(ours, tg)]
pro = [o["pp_tps"] / p for o, p in zip(ours, pp)]
pro_dec = [o["pp_tps_perf"] / p for o, p in zip(ours, pp)]
floor = [o["tg_tps"] / l["tg_tps"] for o, l in zip(ours, loops)]
chosen = [l["tg_tps"] / l["random_tps"] for l in loops]
chain = [1000 / l["tg_tps"] - 1000 / t for l, t in zip(loops, tg)]
print(f"model {os.path.basename(sys.argv[2])}, {sys.argv[3]} threads (llama-bench: {refs[0][0]['n_threads']}), {len(ours)} rounds")
print(f"generation: llama_stream {statistics.median(o['tg_tps'] for o in ours):.2f} t/s, llama-bench tg128 "
      f"{statistics.median(tg):.2f} t/s; ratio {summary(gen)} (target 0.95)")
print(f"  its decodes alone {statistics.median(o['tg_tps_perf'] for o in ours):.2f} t/s; ratio {summary(dec)}")
print(f"  the bare loop with the same sampler chain {statistics.median(l['tg_tps'] for l in loops):.2f} t/s "
      f"({statistics.median(chain):.2f} ms a token more than tg128); llama_stream against it: ratio {summary(floor)}")
print(f"  the bare loop's random tokens {statistics.median(l['random_tps'] for l in loops):.2f} t/s; "
      f"its chosen tokens against them: ratio {summary(chosen)}")
print(f"prompt: llama_stream {statistics.median(o['pp_tps'] for o in ours):.2f} t/s, llama-bench pp512 "
      f"{statistics.median(pp):.2f} t/s; ratio {summary(pro)} (target 0.95)")
print(f"  its decode alone {statistics.median(o['pp_tps_perf'] for o in ours):.2f} t/s; ratio {summary(pro_dec)} "
      "(the figure above also holds the two runs' model loads, which differ by up to a few hundred ms)")
def listed(values):
    return " ".join(f"{v:.1f}" for v in values)
print(f"  rounds: tg128 {listed(tg)}; ours {listed(o['tg_tps'] for o in ours)}; "
      f"loop {listed(l['tg_tps'] for l in loops)}; "
      f"pp512 {listed(pp)}; ours {listed(o['pp_tps'] for o in ours)}")
last = ours[-1]
print(f"first chunk: {last['first_chunk_ms_short']:.1f} ms after a one-token prompt, "
      f"{last['first_chunk_ms_512']:.1f} ms after a 512-token prompt (model load included)")
print(f"  one-token prompt, in the process: {last['first_chunk_parts_short']}")
print(f"  512-token prompt, in the process: {last['first_chunk_parts_512']}")
PY
