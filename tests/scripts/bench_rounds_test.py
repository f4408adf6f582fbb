"""The benchmarks' round figures: which figures are outliers, and what the medians leave out."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench", "llama"))
from rounds import Column, ratio, summary  # noqa: E402


class OutlierTest(unittest.TestCase):
    def test_outliers(self):
        cases = [
            # a stalled round among steady ones, as llama-bench once gave
            ([120.0, 1.4, 122.0, 121.0, 119.0], {1}),
            # no rate at all: negative, zero or missing
            ([120.0, -330.2, 121.0], {1}),
            ([120.0, 0.0, 121.0, 119.0], {1}),
            ([120.0, None, 121.0], {1}),
            # just inside 3x either way, and just beyond
            ([30.0, 90.0, 10.0], set()),
            ([30.0, 90.5, 9.9], {1, 2}),
            # a noisy but honest spread keeps every round
            ([80.0, 120.0, 160.0, 100.0], set()),
            ([None, None], {0, 1}),
        ]
        for values, outliers in cases:
            with self.subTest(values=values):
                self.assertEqual(Column("c", values).outliers, outliers)

    def test_an_outlier_leaves_its_rounds_ratios_out(self):
        tg = Column("tg128", [120.0, 1.4, 122.0, 124.0])
        ours = Column("ours", [114.0, 118.0, -5.0, 116.0])
        self.assertEqual(tg.median(), 122.0)
        self.assertEqual(ratio(ours, tg), [114.0 / 120.0, 116.0 / 124.0])
        self.assertEqual(summary(ratio(ours, tg), 4),
                         "median 0.943 (from 0.935 to 0.950, 2 of 4 rounds)")
        self.assertEqual(tg.listed(), "120.0 1.4! 122.0 124.0")
        self.assertEqual(summary([], 4), "no round left of 4")


if __name__ == "__main__":
    unittest.main()
