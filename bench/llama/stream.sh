#!/usr/bin/env bash
# llama_stream against llama-bench in one run, on the same benchmark model and threads:
# generation (tokens per second from the first to the 129th chunk over the WebSocket, against
# tg128) and prompt processing (a 512-token prompt, against pp512), with the time from the
# command to the first chunk. llama-bench runs before and after ours; its figures are the
# mean of the two, so a change in the machine's load shows as their spread.
#
# Usage: bench/llama/stream.sh [THREADS [RUNS]]   (defaults: 2 threads, 3 runs). THREADS
# "default" sends no "threads", as the page does, and leaves llama-bench at its own default (one
# thread per physical core).
# KARVELO_BENCH_MODEL=q8_0 (default) or q4_k_m; KARVELO_BUILD_DIR as for the other scripts.
source "$(dirname "$0")/../../scripts/common.sh"

threads=${1:-2}
runs=${2:-3}
llama_dir=$("$KARVELO_ROOT/scripts/setup-llama.sh")
model="$llama_dir/bench-models/bench-${KARVELO_BENCH_MODEL:-q8_0}.gguf"
llama_bench="$llama_dir/bench-build/bin/llama-bench"

# run.sh builds llama-bench and writes the benchmark models the first time.
if [ ! -x "$llama_bench" ] || [ ! -f "$model" ]; then
  "$KARVELO_ROOT/bench/llama/run.sh" -r 1 >/dev/null
fi
[ -d "$KARVELO_BUILD_DIR" ] || "$KARVELO_ROOT/scripts/setup.sh" "$KARVELO_BUILD_TYPE"
cmake --build "$KARVELO_BUILD_DIR" -j "$KARVELO_JOBS" --target karvelo llama_stream_bench >/dev/null

bench_threads=(-t "$threads")
[ "$threads" = default ] && bench_threads=()
reference() {
  "$llama_bench" -m "$model" "${bench_threads[@]}" -p 512 -n 128 -r "$runs" -o json 2>/dev/null
}
log "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
before=$(reference)
ours=$("$KARVELO_BUILD_DIR/bin/llama_stream_bench" "$model" "$threads" "$runs" 2>/dev/null | tail -1)
after=$(reference)
log "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$before" "$after" "$ours" "$model" "$threads" <<'PY'
import json, os, sys
before, after, ours = json.loads(sys.argv[1]), json.loads(sys.argv[2]), json.loads(sys.argv[3])
def rate(results, prompt, gen):
    return [r["avg_ts"] for r in results if r["n_prompt"] == prompt and r["n_gen"] == gen][0]
tg = [rate(before, 0, 128), rate(after, 0, 128)]
pp = [rate(before, 512, 0), rate(after, 512, 0)]
tg_ref, pp_ref = sum(tg) / 2, sum(pp) / 2
print(f"model {os.path.basename(sys.argv[4])}, {sys.argv[5]} threads (llama-bench: {before[0]['n_threads']})")
print(f"generation: llama_stream {ours['tg_tps']:.2f} t/s (its decodes alone {ours['tg_tps_perf']:.2f}), llama-bench tg128 {tg_ref:.2f} t/s "
      f"(before {tg[0]:.2f}, after {tg[1]:.2f}), ratio {ours['tg_tps'] / tg_ref:.3f} (target 0.97)")
print(f"prompt: llama_stream {ours['pp_tps']:.2f} t/s (llama.cpp's counters {ours['pp_tps_perf']:.2f}), "
      f"llama-bench pp512 {pp_ref:.2f} t/s (before {pp[0]:.2f}, after {pp[1]:.2f}), "
      f"ratio {ours['pp_tps'] / pp_ref:.3f} (target 0.95)")
print(f"  runs: generation {ours['tg_all']}; prompt {ours['pp_all']}")
print(f"first chunk: {ours['first_chunk_ms_short']:.1f} ms after a one-token prompt, "
      f"{ours['first_chunk_ms_512']:.1f} ms after a 512-token prompt (model load included)")
print(f"  one-token prompt, in the process: {ours['first_chunk_parts_short']}")
print(f"  512-token prompt, in the process: {ours['first_chunk_parts_512']}")
PY
