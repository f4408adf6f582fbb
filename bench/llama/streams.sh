#!/usr/bin/env bash
# Three (or STREAMS) llama_stream generations at once on the benchmark model with no "threads"
# argument, as the page sends them, against one alone in the same process: the total tokens
# per second while all of them generate, and the one stream's tg rate (from its 1st to its
# 129th chunk). Each of RUNS rounds runs one alone and then all of them together.
#
# Usage: bench/llama/streams.sh [STREAMS [RUNS]]   (defaults: 3 streams, 3 runs)
# KARVELO_BENCH_MODEL=q8_0 (default) or q4_k_m; KARVELO_BUILD_DIR as for the other scripts.
source "$(dirname "$0")/../../scripts/common.sh"
source "$(dirname "$0")/bench_setup.sh"

streams=${1:-3}
runs=${2:-3}
if ! [[ $streams =~ ^[0-9]+$ ]] || [ "$streams" -lt 2 ]; then
  log "STREAMS must be a number of 2 or more: several generations at once against one alone"
  exit 2
fi
bench_setup karvelo llama_stream_bench

log "load before: $(load)"
ours=$("$KARVELO_BUILD_DIR/bin/llama_stream_bench" "$model" default "$runs" "$streams" 2>/dev/null |
       tail -1)
log "load after: $(load)"

python3 - "$ours" "$model" "$streams" <<'PY'
import json, os, sys
ours = json.loads(sys.argv[1])
print(f"model {os.path.basename(sys.argv[2])}, no \"threads\" argument")
print(f"one stream alone: {ours['single_tps']:.2f} t/s (runs {ours['single_all']})")
print(f"{sys.argv[3]} streams together: {ours['total_tps']:.2f} t/s in total (runs {ours['total_all']}), "
      f"ratio {ours['total_tps'] / ours['single_tps']:.3f} (target 1.0)")
PY
