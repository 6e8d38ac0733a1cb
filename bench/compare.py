#!/usr/bin/env python3
"""Prints the figures of two trees measured side by side by `tools/bench --against REV`:
one row a figure, with its goal, the median of REV's runs, the median of this tree's
runs, and this tree's median over REV's (below 1: this tree is faster or smaller).

Usage: compare.py REV_NAME --rev RUN.json... --this RUN.json...
(each RUN.json is what figures.py --json wrote for one run of one tree).
"""
import argparse
import json
import statistics
import sys


def figures(paths):
    """name -> the values its runs had (None where a run could not measure it), and the
    names in the order the first run printed them, with their goals."""
    values, order = {}, {}
    for path in paths:
        try:
            with open(path) as f:
                rows = json.load(f)
        except (OSError, ValueError):
            rows = []
        for row in rows:
            values.setdefault(row["name"], []).append(row["value"])
            order.setdefault(row["name"], row["goal"])
    return values, order


def median(values):
    had = [v for v in values if v is not None]
    return statistics.median(had) if had else None


def shown(value):
    if value is None:
        return "n/a"
    if abs(value) >= 1000:
        return f"{value:,.0f}"
    return f"{value:.4g}"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("rev")
    p.add_argument("--rev", dest="rev_runs", nargs="+", required=True)
    p.add_argument("--this", dest="this_runs", nargs="+", required=True)
    a = p.parse_args()
    rev, rev_goals = figures(a.rev_runs)
    this, this_goals = figures(a.this_runs)
    names = list(this_goals) + [n for n in rev_goals if n not in this_goals]
    head = ("figure", "goal", f"{a.rev} median", "this tree median", "ratio")
    rows = []
    for name in names:
        r, t = median(rev.get(name, [])), median(this.get(name, []))
        if r is None or t is None:
            ratio = "n/a"
        elif r == 0:
            ratio = "1.00" if t == 0 else "inf"  # an idle share of 0 against 0, say
        else:
            ratio = f"{t / r:.2f}"
        rows.append((name, this_goals.get(name, rev_goals.get(name, "")), shown(r), shown(t),
                     ratio))
    widths = [max(len(row[i]) for row in [head] + rows) for i in range(len(head))]
    for row in [head, tuple("-" * w for w in widths)] + rows:
        print("  ".join(cell.ljust(w) if i == 0 else cell.rjust(w)
                        for i, (cell, w) in enumerate(zip(row, widths))))
    runs = f"{len(a.rev_runs)} runs each, interleaved"
    print(f"(medians of {runs}; n/a: a figure that tree does not have or could not measure)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
