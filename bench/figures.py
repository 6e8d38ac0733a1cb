#!/usr/bin/env python3
"""Prints the benchmark figures of tools/bench, one a line: `name: value (goal)`, then
whether the figure meets its goal.  A figure that misses says why on the line below.

The ratios come from runs of v2p_bench (Google Benchmark's JSON output).  Within a run
each side of a ratio is the median real time of its repetitions, which the run
interleaved at random, so both sides meet the same machine state.  Where memory lands
in the processor's caches differs from one process to the next, so tools/bench makes a
few runs, and each figure is the median of its runs' ratios.  The session's
instructions and the idle share are measured by tools/bench and handed in.
"""
import argparse
import json
import re
import statistics
import subprocess
import sys

# name, the benchmark measured, the one it is measured against, the goal (at most),
# and what the cost is made of, said when the figure misses.
RATIOS = [
    ("restore_full_vs_memcpy", "BM_RestoreUnderFullScreen", "BM_Memcpy128000", 1.5,
     "restoreUnder copies 1,600 runs of 80 bytes, one per plane and line, where memcpy "
     "copies one block; what is left above memcpy is the work per run and per line"),
    ("raise_depth_8_vs_1", "BM_RaiseCovered/8", "BM_RaiseCovered/1", 2.0,
     "the bytes exchanged are the same at both depths, so the rest is per window: the walk "
     "over the stack, the nine rectangles per window above, and the snapshot and map that "
     "each of the eight raises that put the bands back allocates"),
    ("pattern_fill_vs_memset", "BM_PatternFillScreen", "BM_Memset128000", 2.0,
     "patternFill stores one pattern period a line and plane, then copies it down"),
    ("present_vs_memset", "BM_RenderPlanes", "BM_Memset1024000", 3.0,
     "each output pixel is looked up from four plane bits through the palette, where "
     "memset only writes the picture's bytes"),
    ("glyph_kanji_vs_ank", "BM_DrawGlyphKanji", "BM_DrawGlyphAnk", 3.0,
     "a kanji's pattern comes through INT 18h each time it is drawn (the handler's lookup "
     "and two copies of the 34-byte pattern buffer) and covers twice the plane bytes"),
    ("dialog_frame_vs_copy", "BM_DrawDialogFrameExit", "BM_MemcpyExitWindow", 20.0,
     "the frame is seven GLINE calls (a filled box, six outlines and lines) and a GPAINT2 "
     "of the ring between the outlines; about a third is the paint (with 64-byte vectors a "
     "pass down the ring's 45 rows, a vector each, then their paint; a word at a time "
     "without them), a quarter the some 1,000 single-byte writes down the outlines' "
     "columns, the rest the box's 196 row spans and the calls themselves"),
    ("raise_vs_copies", "BM_RaiseCovered/1", "BM_ThreeCopiesOfRaise", 3.0,
     "each raise allocates a map and a snapshot, saves the screen into the snapshot, "
     "rotates the bytes of each line between three save-unders and restores the snapshot"),
    ("restore_ems_vs_memcpy", "BM_RestoreUnderFullScreenEms", "BM_Memcpy128000", 1.5,
     "restoreUnder copies 1,600 runs of 80 bytes and maps each of the eight pages through "
     "INT 67h (a frame is a view of its page, so a map moves no byte)"),
]
SESSION_GOAL = 15_000_000  # instructions, below
LONG_SESSION_GOAL = 120_000  # instructions per step, at most
IDLE_GOAL = 0.02           # CPU time over wall time, at most
STARTUP_GOAL = 4.0         # a headless run of `key ESC` against /bin/true, at most
MOTION_GOAL = 0.25         # CPU time over wall time while the pointer moves, at most


def medians(path):
    with open(path) as f:
        report = json.load(f)
    times = {}
    for b in report["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        times.setdefault(b["run_name"], []).append(float(b["real_time"]))
    return {name: statistics.median(t) for name, t in times.items()}


def largest_costs(callgrind_out, count=4):
    """The functions below main with the most instructions, themselves and their callees."""
    try:
        text = subprocess.run(["callgrind_annotate", "--inclusive=yes", callgrind_out],
                              capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return "(callgrind_annotate did not run)"
    found = []
    for line in text.splitlines():
        m = re.match(r"^\s*[\d,]+ \(\s*([\d.]+)%\)\s+(.*)$", line)
        if not m:
            continue
        where = m.group(2).replace("(anonymous namespace)::", "")
        where = re.sub(r" \[[^\]]*\]$", "", where)  # the object file
        name = where.split(":", 1)[-1].split("(", 1)[0].strip()
        if (not name or name.startswith("0x") or name in ("main", "PROGRAM TOTALS")
                or "below main" in where or "libc_start" in where or "dl_" in name):
            continue
        if name not in (n for n, _ in found):
            found.append((name, m.group(1)))
        if len(found) == count:
            break
    return "; ".join(f"{n} ({p}%)" for n, p in found)


# Every figure printed, in order, as {"name", "value" (None when not had), "goal"}; written
# to the file --json names, for bench/compare.py.
RESULTS = []


def record(name, value, goal):
    RESULTS.append({"name": name, "value": value, "goal": goal})


def verdict(ok):
    return "meets the goal" if ok else "MISSES the goal"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--benchmarks", required=True, nargs="+", help="v2p_bench JSON outputs")
    p.add_argument("--session", required=True, help="instructions, or 'error: ...'")
    p.add_argument("--session-profile", default="", help="the session's callgrind output")
    p.add_argument("--idle", required=True, help="CPU seconds,wall seconds,wake-ups; or 'error: ...'")
    p.add_argument("--sdl-figures", default="", help="sdl_figures.py's output")
    p.add_argument("--long-session", default="error: not measured",
                   help="instructions of the long session, of the short one, and the steps")
    p.add_argument("--long-session-profile", default="", help="the long session's callgrind output")
    p.add_argument("--json", default="", help="also write the figures to this file")
    a = p.parse_args()
    try:
        return report(a)
    finally:
        if a.json:
            with open(a.json, "w") as f:
                json.dump(RESULTS, f, indent=1)


def report(a):

    missed = 0
    runs = [medians(path) for path in a.benchmarks]
    for name, measured, against, goal, cost in RATIOS:
        pairs = [(t[measured], t[against]) for t in runs if measured in t and against in t]
        if not pairs:
            print(f"{name}: n/a (at most {goal:g}) {verdict(False)}")
            print(f"  why: the benchmarks {measured} and {against} did not both run")
            record(name, None, f"<= {goal:g}")
            missed += 1
            continue
        ratios = sorted(m / b for m, b in pairs)
        ratio = statistics.median(ratios)
        ok = ratio <= goal
        print(f"{name}: {ratio:.2f} (at most {goal:g}) {verdict(ok)}")
        record(name, ratio, f"<= {goal:g}")
        if not ok:
            missed += 1
            m = statistics.median(p[0] for p in pairs)
            b = statistics.median(p[1] for p in pairs)
            print(f"  why: {m:.0f} ns against {b:.0f} ns (runs: "
                  f"{', '.join(f'{r:.2f}' for r in ratios)}); {cost}")

    if a.session.startswith("error"):
        print(f"session_instructions: n/a (below {SESSION_GOAL:,}) {verdict(False)}")
        record("session_instructions", None, f"< {SESSION_GOAL:,}")
        print(f"  why: {a.session}")
        missed += 1
    else:
        n = int(a.session)
        ok = n < SESSION_GOAL
        print(f"session_instructions: {n:,} (below {SESSION_GOAL:,}) {verdict(ok)}")
        record("session_instructions", n, f"< {SESSION_GOAL:,}")
        if not ok:
            missed += 1
            print(f"  why: the most instructions go to {largest_costs(a.session_profile)}")

    if a.idle.startswith("error"):
        print(f"idle_cpu_share: n/a (at most {IDLE_GOAL:g}) {verdict(False)}")
        record("idle_cpu_share", None, f"<= {IDLE_GOAL:g}")
        print(f"  why: {a.idle}")
        missed += 1
    else:
        cpu, wall, wakeups = (float(v) for v in a.idle.split(","))
        share = cpu / wall
        ok = share <= IDLE_GOAL
        print(f"idle_cpu_share: {share:.4f} (at most {IDLE_GOAL:g}) {verdict(ok)}")
        record("idle_cpu_share", share, f"<= {IDLE_GOAL:g}")
        if not ok:
            missed += 1
            print(f"  why: {cpu:.2f} s of CPU in {wall:.2f} s, {wakeups / wall:.0f} wake-ups "
                  "a second; the front end does not sleep while the title screen waits")
    missed += long_session_figure(a.long_session, a.long_session_profile)
    missed += whole_process_figures(a.sdl_figures)
    return 1 if missed else 0


def long_session_figure(value, profile):
    """long_session_per_step from the two sessions' instruction totals; 1 when it missed."""
    name, goal = "long_session_per_step", LONG_SESSION_GOAL
    if value.startswith("error"):
        print(f"{name}: n/a (at most {goal:,}) {verdict(False)}")
        print(f"  why: {value}")
        record(name, None, f"<= {goal:,}")
        return 1
    long_total, short_total, steps = (int(v) for v in value.split(","))
    per_step = (long_total - short_total) / steps
    ok = per_step <= goal
    print(f"{name}: {per_step:,.0f} (at most {goal:,}) {verdict(ok)}")
    record(name, per_step, f"<= {goal:,}")
    if not ok:
        print(f"  why: the most instructions go to {largest_costs(profile)}")
    return 0 if ok else 1


def whole_process_figures(path):
    """startup_vs_true, pointer_motion_cpu and the idle share with the main menu open, from
    sdl_figures.py's lines; the number of figures that missed."""
    values = {}
    try:
        with open(path) as f:
            for line in f:
                name, _, value = line.strip().partition("=")
                values[name] = value
    except OSError:
        pass
    missed = 0

    def show(name, goal, key, figure, why):
        nonlocal missed
        value = values.get(key, "error: sdl_figures.py did not run")
        if value.startswith("error"):
            print(f"{name}: n/a (at most {goal:g}) {verdict(False)}")
            print(f"  why: {value}")
            record(name, None, f"<= {goal:g}")
            missed += 1
            return
        numbers = [float(v) for v in value.split(",")]
        result = figure(*numbers)
        ok = result <= goal
        print(f"{name}: {result:.4g} (at most {goal:g}) {verdict(ok)}")
        record(name, result, f"<= {goal:g}")
        if not ok:
            missed += 1
            print(f"  why: {why(*numbers)}")

    show("startup_vs_true", STARTUP_GOAL, "startup", lambda editor, true: editor / true,
         lambda editor, true: f"{editor * 1000:.1f} ms against {true * 1000:.1f} ms; the "
         "headless run loads its libraries, renders the fonts' glyphs and draws the title")
    show("pointer_motion_cpu", MOTION_GOAL, "motion", lambda cpu, wall, moves: cpu / wall,
         lambda cpu, wall, moves: f"{cpu:.2f} s of CPU in {wall:.2f} s for {moves / wall:.0f} "
         "moves a second; each move redraws the pointer, and a frame shows it")
    show("idle_cpu_share_main_menu", IDLE_GOAL, "idle_menu", lambda cpu, wall: cpu / wall,
         lambda cpu, wall: f"{cpu:.2f} s of CPU in {wall:.2f} s with the main menu open")
    return missed


if __name__ == "__main__":
    sys.exit(main())
