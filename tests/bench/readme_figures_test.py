#!/usr/bin/python3
"""The README's summary of the latest benchmark table quotes figures; each must be one that
docs/performance.md holds, so that a regenerated table cannot leave old figures behind in the
README. The summary is the README's Performance section from "Where the latest table" on."""
import os
import re
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

# A measured figure: a number with a decimal point, or one followed by its unit or "x".
FIGURE = re.compile(r"(?<![\w.])(\d+\.\d+|\d+(?=x|×|\s?(?:µs|ms|KiB)\b))")


def summary(readme):
    section = readme.split("\n## Performance\n", 1)[1].split("\n## ", 1)[0]
    start = section.find("Where the latest table")
    if start < 0:
        raise AssertionError("the README's Performance section has no summary of the latest table")
    return section[start:]


def figures(text):
    found = []
    for match in FIGURE.finditer(text):
        number = match.group(1)
        if number not in found:
            found.append(number)
    return found


def missing(readme, table):
    tokens = set(re.findall(r"\d+(?:\.\d+)?", table))
    return [number for number in figures(summary(readme)) if number not in tokens]


class Extraction(unittest.TestCase):
    def test_figures_of_a_summary(self):
        cases = [
            ("takes 246.2 µs beside 157.1 µs", ["246.2", "157.1"]),
            ("(3: 2.02x, 1.57–2.17)", ["2.02", "1.57", "2.17"]),
            ("the exe is 48.0 KiB (4a); floor + 68 KiB (4b)", ["48.0", "68"]),
            ("0.56x of its CPU time + 1 ms (5b), 16 prompts", ["0.56", "1"]),
            ("row 1a, 1b and 1c", []),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(figures(text), expected)

    def test_a_figure_the_table_lacks_is_named(self):
        readme = "x\n## Performance\nrows 1.5x\n\nWhere the latest table misses: 2.02x and 9.99x\n## Licence\n"
        self.assertEqual(missing(readme, "| 3 | 2.02x (1.57–2.17) | 1.5x |"), ["9.99"])


class TheReadme(unittest.TestCase):
    def test_every_quoted_figure_is_in_the_table(self):
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        with open(os.path.join(ROOT, "docs", "performance.md"), encoding="utf-8") as f:
            table = f.read()
        self.assertGreater(len(figures(summary(readme))), 10, "too few figures found to check")
        self.assertEqual(missing(readme, table), [], "figures of the README that docs/performance.md lacks")


if __name__ == "__main__":
    sys.exit(unittest.main())
