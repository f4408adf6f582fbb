"""Figures over interleaved benchmark rounds, for stream.sh and cores.sh.

On a shared machine one round now and then is spoilt (another process takes the cores for a
while: a tg128 of 1.4 t/s among 120s). A figure off by more than OUTLIER times from the median
of its column, and a figure that is no rate at all (missing, zero or negative), is an outlier:
it is shown, and it and every ratio built on it are left out of the medians and spreads.
"""
import json
import statistics

OUTLIER = 3.0


class Column:
    """One figure of every round (None where the round has none)."""

    def __init__(self, name, values):
        self.name = name
        self.values = list(values)
        rates = [v for v in self.values if v is not None and v > 0]
        middle = statistics.median(rates) if rates else 0
        self.outliers = {
            i for i, v in enumerate(self.values)
            if v is None or v <= 0 or v > OUTLIER * middle or v * OUTLIER < middle
        }
        self.middle = middle

    def kept(self):
        return [v for i, v in enumerate(self.values) if i not in self.outliers]

    def median(self):
        kept = self.kept()
        return statistics.median(kept) if kept else float("nan")

    def listed(self):
        """Every round's figure, outliers marked with a "!"."""
        return " ".join("-" if v is None else f"{v:.1f}" + ("!" if i in self.outliers else "")
                        for i, v in enumerate(self.values))


def paired(combine, *columns):
    """combine(...) of the columns' figures, round by round, for the rounds where none of them
    is an outlier."""
    spoilt = set().union(*(c.outliers for c in columns))
    rounds = len(columns[0].values)
    return [combine(*(c.values[i] for c in columns)) for i in range(rounds) if i not in spoilt]


def ratio(top, bottom):
    return paired(lambda a, b: a / b, top, bottom)


def summary(values, rounds):
    """The median of `values` and their spread, and how many of the rounds they hold."""
    if not values:
        return f"no round left of {rounds}"
    kept = "" if len(values) == rounds else f", {len(values)} of {rounds} rounds"
    return (f"median {statistics.median(values):.3f} "
            f"(from {min(values):.3f} to {max(values):.3f}{kept})")


def outlier_lines(columns, label=lambda i: f"round {i + 1}"):
    """One line for each outlier of the columns."""
    lines = []
    for column in columns:
        for i in sorted(column.outliers):
            value = column.values[i]
            shown = "none" if value is None else f"{value:.1f}"
            lines.append(f"  outlier: {column.name} {label(i)} {shown} "
                         f"(median of the column {column.middle:.1f}), left out")
    return lines


def read_rounds(path):
    """The rounds a script wrote, one JSON object a line."""
    with open(path) as lines:
        return [json.loads(line) for line in lines if line.strip()]


def figure(record, key):
    """record[key] as a number, None when the record is missing or has no such figure."""
    if not record or record.get(key) is None:
        return None
    return float(record[key])


def bench_rate(results, prompt, gen):
    """llama-bench's avg_ts of its test of `prompt` prompt and `gen` generated tokens."""
    for result in results or []:
        if result["n_prompt"] == prompt and result["n_gen"] == gen:
            return result["avg_ts"]
    return None
