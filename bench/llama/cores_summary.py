"""cores.sh's figures from its rounds: python3 cores_summary.py ROUNDS.jsonl MODEL."""
import os
import sys

from rounds import Column, bench_rate, figure, outlier_lines, ratio, read_rounds, summary

records = read_rounds(sys.argv[1])
print(f"model {os.path.basename(sys.argv[2])}; N the cores, generation at N and at N - 1 threads "
      "with the prompt at N; medians of the rounds' ratios (target 0.95 against tg128 at N)")
for cores in sorted({r["cores"] for r in records}, reverse=True):
    rounds = [r for r in records if r["cores"] == cores]
    count = len(rounds)
    n, less = cores, cores - 1
    tg_all = Column(f"tg128 at {n}", (bench_rate(r["ref_all"], 0, 128) for r in rounds))
    tg_less = Column(f"tg128 at {less}", (bench_rate(r["ref_less"], 0, 128) for r in rounds))
    pp = Column(f"pp512 at {n}", (bench_rate(r["ref_all"], 512, 0) for r in rounds))
    ours_all = Column(f"llama_stream {n}/{n}", (figure(r["ours_all"], "tg_tps") for r in rounds))
    ours_less = Column(f"llama_stream {less}/{n}",
                       (figure(r["ours_less"], "tg_tps") for r in rounds))
    pp_all = Column(f"its prompt in the {n}/{n} runs",
                    (figure(r["ours_all"], "pp_tps") for r in rounds))
    pp_less = Column(f"its prompt in the {less}/{n} runs",
                     (figure(r["ours_less"], "pp_tps") for r in rounds))
    used = [next((o.get("threads") for o in (r[key] for r in rounds) if o and o.get("threads")),
                 "?") for key in ("ours_all", "ours_less")]
    print(f"{cores} cores (CPUs {rounds[0]['cpus']}), {count} rounds; the process's threads "
          f"(generation/prompt): {used[0]} and {used[1]}")
    print(f"  llama_stream {ours_all.median():.2f} t/s at {n}/{n}, {ours_less.median():.2f} t/s "
          f"at {less}/{n}; {less}/{n} against {n}/{n}: ratio {summary(ratio(ours_less, ours_all), count)}")
    print(f"  tg128 {tg_all.median():.2f} t/s at {n}, {tg_less.median():.2f} t/s at {less}; "
          f"{less} against {n}: ratio {summary(ratio(tg_less, tg_all), count)}")
    print(f"  generation against tg128 at {n}: {n}/{n} ratio {summary(ratio(ours_all, tg_all), count)}; "
          f"{less}/{n} ratio {summary(ratio(ours_less, tg_all), count)}")
    print(f"  prompt against pp512 at {n} ({pp.median():.2f} t/s): in the {n}/{n} runs ratio "
          f"{summary(ratio(pp_all, pp), count)}; in the {less}/{n} runs ratio "
          f"{summary(ratio(pp_less, pp), count)}")
    print(f"  rounds ('!' an outlier): tg128 at {n} {tg_all.listed()}; at {less} {tg_less.listed()}; "
          f"ours {n}/{n} {ours_all.listed()}; {less}/{n} {ours_less.listed()}; "
          f"pp512 {pp.listed()}; ours {pp_all.listed()} and {pp_less.listed()}")
    print("  load (1, 5, 15 min) before -> after each round: " +
          "; ".join(f"{r['load_before']} -> {r['load_after']}" for r in rounds))
    for line in outlier_lines([tg_all, tg_less, pp, ours_all, ours_less, pp_all, pp_less],
                              lambda i: f"round {rounds[i]['round']}"):
        print(line)
