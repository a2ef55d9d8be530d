#!/usr/bin/python3
"""The benchmark's intake rows as tools/bench/bench.py states them from a run's samples: every
row (1a, 1b, 1c) is held to the sum of its required parts plus the run's one icon load, each
timed read being the first of a run; 1a, which also shows its prompts, with 1.3x room, 1b and 1c
with none. Fixtures of samples in microseconds; the expected cells follow from the sums."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "bench"))
import bench  # noqa: E402

PARTS = ("framing", "copies", "lines", "read_line", "replies")


def intake_rows(whole, parts, icon_load):
    """Rows 1a-1c from one run each: `parts` is each required part's time, `icon_load` the load."""
    samples = {}
    for size, _, _ in bench.INTAKE_SHAPES:
        samples["intake_%d_whole" % size] = [whole]
        samples["intake_%d_requests" % size] = [1]
        samples["intake_%d_icon_load" % size] = [icon_load]
        for name in PARTS:
            samples["intake_%d_%s" % (size, name)] = [parts]
    counts = {"1a–1c": {"tried": 1, "used": 1, "failed": 0, "timed_out": 0}}
    return {row[0]: row for row in bench.intake_rows(samples, counts)}


class IntakeRows(unittest.TestCase):
    def test_each_row_counts_the_icon_load_among_its_parts(self):
        # The five parts sum to 500; with the load of 1000 the baseline is 1500.
        cases = [
            # whole, ratio cell, 1a met, 1b and 1c met
            (1500.0, "1.00x (1.00–1.00)", "yes", "yes"),
            (1200.0, "0.80x (0.80–0.80)", "yes", "yes"),
            (1800.0, "1.20x (1.20–1.20)", "yes", "**no**"),
            (2100.0, "1.40x (1.40–1.40)", "**no**", "**no**"),
        ]
        for whole, ratio, met_1a, met_others in cases:
            with self.subTest(whole=whole):
                rows = intake_rows(whole, 100.0, 1000.0)
                for label in ("1a", "1b", "1c"):
                    row = rows[label]
                    self.assertEqual(row[3], "sum of its required parts plus one icon load: 1500.0 (1500.0–1500.0)")
                    self.assertEqual(row[4], ratio)
                    self.assertEqual(row[5], "≤ 1.3x" if label == "1a" else "≤ 1.0x")
                    self.assertEqual(row[6], met_1a if label == "1a" else met_others)
                    self.assertIn("the whole is %.2fx" % (whole / 500.0), row[8], "the parts alone stay in the note")

    def test_a_missing_icon_load_leaves_no_ratio(self):
        samples_row = intake_rows(1500.0, 100.0, None)["1b"]
        self.assertEqual(samples_row[4], "n/a")
        self.assertEqual(samples_row[6], "n/a")


if __name__ == "__main__":
    unittest.main()
