#!/usr/bin/env bash
# Reference figures for generation benchmarks: llama.cpp's own llama-bench, built from the same
# source and flags as the libraries Karvelo ships, on the benchmark models (a random-weight
# qwen2 0.5 B in Q8_0 and Q4_K_M) at 2 threads and at all threads.
#
# Usage: bench/llama/run.sh [extra llama-bench arguments]. Needs a release build (scripts/setup.sh).
# Prints llama-bench's markdown table; KARVELO_BENCH_FORMAT=json prints JSON instead.
source "$(dirname "$0")/../../scripts/common.sh"

llama_dir=$("$KARVELO_ROOT/scripts/setup-llama.sh")
gguf_tool="$KARVELO_ROOT/build/release/bin/karvelo-gguf"
[ -x "$gguf_tool" ] || "$KARVELO_ROOT/scripts/setup.sh" release

# llama-bench needs llama.cpp's common library and tools, which Karvelo itself never builds.
bench_build="$llama_dir/bench-build"
if [ ! -x "$bench_build/bin/llama-bench" ]; then
  log "building llama-bench (once; cached in $bench_build)"
  mapfile -t flags <"$llama_dir/cmake-flags"
  flags=("${flags[@]/#-DLLAMA_BUILD_COMMON=OFF/-DLLAMA_BUILD_COMMON=ON}")
  flags=("${flags[@]/#-DLLAMA_BUILD_TOOLS=OFF/-DLLAMA_BUILD_TOOLS=ON}")
  cmake -S "$llama_dir/src" -B "$bench_build" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$bench_build" -j "$KARVELO_JOBS" --target llama-bench >/dev/null
fi

models="$llama_dir/bench-models"
if [ ! -f "$models/bench-q4_k_m.gguf" ]; then
  log "writing the benchmark models into $models"
  "$gguf_tool" bench-models "$llama_dir/src/models/ggml-vocab-qwen2.gguf" "$models" >/dev/null 2>&1
fi

all=$(nproc)
threads=2
[ "$all" -gt 2 ] && threads="2,$all"
"$bench_build/bin/llama-bench" \
  -m "$models/bench-q8_0.gguf" -m "$models/bench-q4_k_m.gguf" \
  -t "$threads" -p 512 -n 128 -o "${KARVELO_BENCH_FORMAT:-md}" "$@"
