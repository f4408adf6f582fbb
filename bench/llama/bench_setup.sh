# The set-up the comparisons with llama.cpp share; sourced after scripts/common.sh.
# bench_setup TARGET...: sets llama_dir, model (the benchmark model KARVELO_BENCH_MODEL names:
# q8_0, the default, or q4_k_m) and llama_bench; has run.sh build llama-bench and write the
# benchmark models the first time; builds the project's TARGETs.
bench_setup() {
  llama_dir=$("$KARVELO_ROOT/scripts/setup-llama.sh")
  model="$llama_dir/bench-models/bench-${KARVELO_BENCH_MODEL:-q8_0}.gguf"
  llama_bench="$llama_dir/bench-build/bin/llama-bench"
  if [ ! -x "$llama_bench" ] || [ ! -f "$model" ]; then
    "$KARVELO_ROOT/bench/llama/run.sh" -r 1 >/dev/null
  fi
  [ -d "$KARVELO_BUILD_DIR" ] || "$KARVELO_ROOT/scripts/setup.sh" "$KARVELO_BUILD_TYPE"
  cmake --build "$KARVELO_BUILD_DIR" -j "$KARVELO_JOBS" --target "$@" >/dev/null
}

# The load averages over 1, 5 and 15 minutes.
load() { cut -d' ' -f1-3 /proc/loadavg; }
