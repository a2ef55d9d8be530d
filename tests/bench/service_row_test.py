#!/usr/bin/python3
"""The benchmark's service row as tools/bench/bench.py states it from a run's samples: the
library's round trip over the bare Win32 one, taken run by run, its median against the 1.05x
goal. Fixtures of samples in microseconds; the expected cells follow from the quotients."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "bench"))
import bench  # noqa: E402


def service_row(library, bare, counts=None):
    wine = {"samples": {"service_library": library, "service_bare": bare},
            "counts": counts or {"6": {"tried": len(library), "used": len(library), "failed": 0, "timed_out": 0}},
            "tray_size": 1, "floor_size": 1, "idle_s": 10.0}
    rows = [row for row in bench.build_rows(wine) if row[0] == "6"]
    if len(rows) != 1:
        raise AssertionError("expected one row 6, found %d" % len(rows))
    return rows[0]


class ServiceRow(unittest.TestCase):
    def test_ratio_and_goal(self):
        cases = [
            # library, bare, ratio cell, met
            ([80000.0, 90000.0, 100000.0], [80000.0, 90000.0, 100000.0], "1.00x (1.00–1.00)", "yes"),
            ([105000.0, 84000.0, 99000.0], [100000.0, 80000.0, 100000.0], "1.05x (0.99–1.05)", "yes"),
            ([107000.0, 110000.0, 100000.0], [100000.0, 100000.0, 100000.0], "1.07x (1.00–1.10)", "**no**"),
        ]
        for library, bare, ratio, met in cases:
            with self.subTest(library=library, bare=bare):
                row = service_row(library, bare)
                self.assertEqual(row[4], ratio)
                self.assertEqual(row[5], "≤ 1.05x")
                self.assertEqual(row[6], met)

    def test_milliseconds_and_failed_runs(self):
        # A failed run leaves None in both lists: it is not paired, and the runs cell says so.
        row = service_row([80000.0, None, 82000.0], [79000.0, None, 81000.0],
                          {"6": {"tried": 3, "used": 2, "failed": 1, "timed_out": 0}})
        self.assertEqual(row[2], "81.00 (80.00–82.00)")
        self.assertIn("80.00 (79.00–81.00)", row[3])
        self.assertEqual(row[7], "2/3, 1 failed")

    def test_no_samples(self):
        row = service_row([], [])
        self.assertEqual(row[4], "n/a")
        self.assertEqual(row[6], "n/a")


if __name__ == "__main__":
    unittest.main()
