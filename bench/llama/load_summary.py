"""load.sh's figures from its rounds: python3 load_summary.py ROUNDS.jsonl MODEL."""
import os
import sys

from rounds import Column, figure, outlier_lines, ratio, read_rounds, summary

records = read_rounds(sys.argv[1])
print(f"model {os.path.basename(sys.argv[2])}, context 8192, a one-token prompt; medians of the "
      "rounds' ratios, ours against llama-completion (target 1.1 or less)")
for threads in sorted({r["threads"] for r in records}):
    rounds = [r for r in records if r["threads"] == threads]
    count = len(rounds)
    ref_load = Column("llama-completion model load", (figure(r["ref"], "model_load_ms")
                                                      for r in rounds))
    ref_first = Column("llama-completion first token", (figure(r["ref"], "first_token_ms")
                                                        for r in rounds))
    ref_own = Column("llama-completion 'load time'", (figure(r["ref"], "load_time_ms")
                                                      for r in rounds))
    our_load = Column("our model load", (figure(r["ours"], "model_load_ms") for r in rounds))
    our_first = Column("our first chunk", (figure(r["ours"], "first_chunk_ms") for r in rounds))
    used = next((r["ours"].get("threads") for r in rounds if r["ours"]), "?")
    print(f"{threads} threads (CPUs {rounds[0]['cpus']}; the process's threads, generation/prompt: "
          f"{used}), {count} rounds")
    print(f"  model load: ours {our_load.median():.1f} ms, llama-completion "
          f"{ref_load.median():.1f} ms; ratio {summary(ratio(our_load, ref_load), count)}")
    print(f"  first chunk: ours {our_first.median():.1f} ms, llama-completion's load, prompt and "
          f"first token {ref_first.median():.1f} ms; ratio "
          f"{summary(ratio(our_first, ref_first), count)}")
    print(f"  llama-completion's own 'load time' line (its prompt's decode): "
          f"{ref_own.median():.1f} ms")
    print(f"  rounds ('!' an outlier): model load ours {our_load.listed()}; llama-completion "
          f"{ref_load.listed()}; first chunk ours {our_first.listed()}; llama-completion "
          f"{ref_first.listed()}")
    last = next((r["ours"] for r in reversed(rounds) if r["ours"]), None)
    if last:
        print(f"  our last run, in the process: {last['parts']}")
    print("  load (1, 5, 15 min) before -> after each round: " +
          "; ".join(f"{r['load_before']} -> {r['load_after']}" for r in rounds))
    for line in outlier_lines([our_load, ref_load, our_first, ref_first],
                              lambda i: f"round {rounds[i]['round']}"):
        print(line)
