#!/usr/bin/env python3
"""The figures every benchmark prints: min, median and max of each side, the
ratio of the medians to the anchor's, and one line per ratio for the table
bench/run.sh ends with.

As a module (sys.path.insert(0, <bench folder>); import report):
  report.side(name, values, unit)        one side's "min .. median .. max" line
  report.ratio(values, anchor_values)    the ratio of the medians
  report.ratio_line(row, value, goal)    the line bench/run.sh gathers
As a command, for the shell benchmarks:
  report.py FILE --compare METRIC SIDE ANCHOR GOAL ROW [--compare ...]
FILE holds one measurement a line: "SIDE METRIC VALUE". Each --compare
prints both sides of METRIC, their ratio, and the gathered line. GOAL is the
highest ratio that meets the goal ("1.2"), or "-" where there is none."""

import argparse
import statistics
import sys

# bench/run.sh keeps the lines that start with this and tabulates them.
RATIO_TAG = "RATIO"


def figure(value):
    """Four significant digits, without an exponent for the large ones
    (peak RSS in KiB)."""
    return "%10.0f" % value if abs(value) >= 1e4 else "%10.4g" % value


def side(name, values, unit="s"):
    return "  %-12s min %s %s  median %s %s  max %s %s" % (
        name, figure(min(values)), unit, figure(statistics.median(values)), unit, figure(max(values)), unit)


def ratio(values, anchor_values):
    return statistics.median(values) / statistics.median(anchor_values)


def ratio_line(row, value, goal):
    """Tab-separated so that a row may hold spaces; the verdict is left to
    the table, which also sees rows without a goal."""
    return "%s\t%s\t%.2f\t%s" % (RATIO_TAG, row, value, goal)


def read_measurements(path):
    found = {}
    with open(path, encoding="utf-8") as source:
        for line in source:
            if line.strip():
                name, metric, value = line.split()
                found.setdefault(metric, {}).setdefault(name, []).append(float(value))
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--compare", nargs=5, action="append", required=True,
                        metavar=("METRIC", "SIDE", "ANCHOR", "GOAL", "ROW"))
    parser.add_argument("--unit", default="s")
    options = parser.parse_args(argv)
    found = read_measurements(options.file)
    for metric, name, anchor, goal, row in options.compare:
        values, anchor_values = found[metric][name], found[metric][anchor]
        print("%s (%d and %d runs)" % (row, len(values), len(anchor_values)))
        print(side(name, values, options.unit))
        print(side(anchor, anchor_values, options.unit))
        value = ratio(values, anchor_values)
        print("  ratio of medians (%s / %s): %.2fx" % (name, anchor, value))
        print(ratio_line(row, value, goal))


if __name__ == "__main__":
    main(sys.argv[1:])
