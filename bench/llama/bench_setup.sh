# The set-up the comparisons with llama.cpp share; sourced after scripts/common.sh.
# bench_setup TARGET...: sets llama_dir, model (the benchmark model KARVELO_BENCH_MODEL names:
# q8_0, the default, or q4_k_m) and llama_bench; has run.sh build llama-bench and write the
# benchmark models the first time; builds the project's TARGETs. Then llama_tool, cpus_of_cores
# and load serve the rounds.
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

# llama.cpp's tool TOOL (llama-completion, say) built beside llama-bench from the same source
# and flags, the first time it is asked for; prints its path.
llama_tool() {
  local tool="$llama_dir/bench-build/bin/$1"
  [ -x "$tool" ] ||
    cmake --build "$llama_dir/bench-build" -j "$KARVELO_JOBS" --target "$1" >/dev/null
  printf '%s\n' "$tool"
}

# The first COUNT CPUs that lie on distinct physical cores among those this script may use, as
# taskset's list; nothing when there are fewer cores. COUNT "all": one CPU of each core.
cpus_of_cores() {
  python3 - "$1" <<'PY'
import os, sys
count = None if sys.argv[1] == "all" else int(sys.argv[1])
chosen, cores = [], set()
for cpu in sorted(os.sched_getaffinity(0)):
    topology = f"/sys/devices/system/cpu/cpu{cpu}/topology/"
    try:
        core = tuple(open(topology + name).read().strip()
                     for name in ("physical_package_id", "core_id"))
    except OSError:
        core = ("cpu", cpu)
    if core not in cores:
        cores.add(core)
        chosen.append(cpu)
if count is None or len(chosen) >= count:
    print(",".join(map(str, chosen[:count])))
PY
}

# The load averages over 1, 5 and 15 minutes.
load() { cut -d' ' -f1-3 /proc/loadavg; }
