"""stream.sh's figures from its rounds: python3 stream_summary.py ROUNDS.jsonl MODEL THREADS."""
import os
import statistics
import sys

from rounds import Column, bench_rate, figure, outlier_lines, paired, ratio, read_rounds, summary

rounds = read_rounds(sys.argv[1])
count = len(rounds)
refs = [r["ref"] for r in rounds]
ours = [r["ours"] for r in rounds]
loops = [r["loop"] for r in rounds]

tg = Column("tg128", (bench_rate(r, 0, 128) for r in refs))
pp = Column("pp512", (bench_rate(r, 512, 0) for r in refs))
our_tg = Column("llama_stream generation", (figure(o, "tg_tps") for o in ours))
our_tg_perf = Column("its decodes alone", (figure(o, "tg_tps_perf") for o in ours))
our_pp = Column("llama_stream prompt", (figure(o, "pp_tps") for o in ours))
our_pp_perf = Column("its prompt decode alone", (figure(o, "pp_tps_perf") for o in ours))
loop_tg = Column("bare loop", (figure(l, "tg_tps") for l in loops))
loop_random = Column("bare loop random tokens", (figure(l, "random_tps") for l in loops))
columns = [tg, pp, our_tg, our_tg_perf, our_pp, our_pp_perf, loop_tg, loop_random]

chain = paired(lambda l, t: 1000 / l - 1000 / t, loop_tg, tg)
bench_threads = next((r[0]["n_threads"] for r in refs if r), "?")
threads = next((o.get("threads") for o in ours if o and o.get("threads")), "?")
print(f"model {os.path.basename(sys.argv[2])}, {sys.argv[3]} threads (the process: {threads} "
      f"for generation/prompt; llama-bench: {bench_threads}), {count} rounds")
print(f"generation: llama_stream {our_tg.median():.2f} t/s, llama-bench tg128 "
      f"{tg.median():.2f} t/s; ratio {summary(ratio(our_tg, tg), count)} (target 0.95)")
print(f"  its decodes alone {our_tg_perf.median():.2f} t/s; ratio "
      f"{summary(ratio(our_tg_perf, tg), count)}")
print(f"  the bare loop with the same sampler chain {loop_tg.median():.2f} t/s "
      f"({statistics.median(chain) if chain else float('nan'):.2f} ms a token more than tg128); "
      f"llama_stream against it: ratio {summary(ratio(our_tg, loop_tg), count)}")
print(f"  the bare loop's random tokens {loop_random.median():.2f} t/s; "
      f"its chosen tokens against them: ratio {summary(ratio(loop_tg, loop_random), count)}")
print(f"prompt: llama_stream {our_pp.median():.2f} t/s, llama-bench pp512 {pp.median():.2f} t/s; "
      f"ratio {summary(ratio(our_pp, pp), count)} (target 0.95)")
print(f"  its decode alone {our_pp_perf.median():.2f} t/s; ratio "
      f"{summary(ratio(our_pp_perf, pp), count)} (the figure above is the time between the first "
      "chunks less the two runs' model loads)")
print(f"  rounds ('!' an outlier): tg128 {tg.listed()}; ours {our_tg.listed()}; "
      f"loop {loop_tg.listed()}; pp512 {pp.listed()}; ours {our_pp.listed()}")
print("  load (1, 5, 15 min) before -> after each round: " +
      "; ".join(f"{r['load_before']} -> {r['load_after']}" for r in rounds))
for line in outlier_lines(columns):
    print(line)
last = next((o for o in reversed(ours) if o), None)
if last:
    print(f"first chunk: {last['first_chunk_ms_short']:.1f} ms after a one-token prompt, "
          f"{last['first_chunk_ms_512']:.1f} ms after a 512-token prompt (model load included)")
    print(f"  one-token prompt, in the process: {last['first_chunk_parts_short']}")
    print(f"  512-token prompt, in the process: {last['first_chunk_parts_512']}")
