#!/usr/bin/env python3
"""The page's figures for tools/bench, one a line as `name: value (goal)` and whether it
meets the goal, as bench/figures.py prints its own; a figure that misses says why on the
line below.  Exit status 1 when any misses.

  web_session_vs_native     the steps of bench/session.txt (from the title drawn to the
                            end: start-up apart) in the WebAssembly headless build under
                            node against the native headless build: the time between two
                            marks the run writes (a plane dump at the title, and one
                            before the last step), the median of eleven runs, both
                            builds alternating
  web_first_frame_vs_blank  page load to the title drawn, in headless Chromium, against a
                            page that fetches the same files and draws one canvas frame;
                            the median of eleven loads of each, alternating
  web_site_bytes            everything site/ holds, each file gzip-compressed (level 9)

usage: web_figures.py NATIVE_BUILD WEB_BUILD SOURCE_DIR
(NATIVE_BUILD holds v2pedit and v2pdemo; WEB_BUILD is what tools/web builds)
"""
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SESSION_GOAL = 3.0
FIRST_FRAME_GOAL = 2.0
SITE_BYTES_GOAL = 2_000_000
RUNS = 11


def verdict(ok):
    return "meets the goal" if ok else "MISSES the goal"


def session_steps(command, cwd, env, session, work):
    """Seconds from the title drawn to the session's last step, as the run itself marks
    them: the script writes a plane dump at the title and another before its last step
    (the exit), each renamed into place when complete, and each mark is the moment its
    file appears (watched here without pause)."""
    marks = [os.path.join(cwd, "start.vram"), os.path.join(cwd, "end.vram")]
    with open(session) as f:
        steps = [l for l in f.read().splitlines() if l.strip() and not l.lstrip().startswith("#")]
    script = os.path.join(work, "marked.txt")
    with open(script, "w") as f:
        f.write("\n".join([f"vram {marks[0]}"] + steps[:-1] + [f"vram {marks[1]}", steps[-1]]) + "\n")
    times = []
    done = threading.Event()

    def watch():
        for m in marks:
            while not os.path.exists(m):
                if done.is_set():
                    return
            times.append(time.perf_counter())

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    subprocess.run(command, cwd=cwd, env={**env, "V2PEDIT_SCRIPT": script},
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, timeout=120)
    done.set()
    watcher.join()
    if len(times) != 2:
        raise RuntimeError("the session did not write its marks")
    return times[1] - times[0]


def session_figure(native, web, source, work):
    env = {"PATH": os.environ["PATH"], "HOME": work, "XDG_CONFIG_HOME": work + "/config",
           "XDG_CACHE_HOME": work + "/cache", "V2PEDIT_FRONTEND": "headless"}
    tables = {"V2PEDIT_KANJI_FONT": web + "/site/glyphs/shnmk16.glyphs",
              "V2PEDIT_ANK_FONT": web + "/site/glyphs/shnm8x16r.glyphs"}
    sides = {
        "native": ([native + "/v2pedit"], {}),
        "web": (["node", "--no-experimental-fetch", web + "/v2pedit.js"], tables),
    }
    costs = {"native": [], "web": []}
    for run in range(RUNS + 1):
        for name, (command, extra) in sides.items():
            game = os.path.join(work, f"{name}-{run}")
            subprocess.run([native + "/v2pdemo", game], stdout=subprocess.DEVNULL, check=True)
            cost = session_steps(command, game, {**env, **extra}, source + "/bench/session.txt", work)
            if run > 0:  # the first round warms the caches (and the glyph tables)
                costs[name].append(cost)
    native_cost, web_cost = statistics.median(costs["native"]), statistics.median(costs["web"])
    return web_cost / native_cost, f"{web_cost * 1000:.2f} ms against {native_cost * 1000:.2f} ms"


def first_frame_figure(web, source, work):
    site = os.path.join(work, "site")
    shutil.copytree(web + "/site", site)
    shutil.copy(source + "/web/tests/blank.html", site + "/blank.html")
    out = subprocess.run(["node", source + "/web/tests/first_frame.js", site, str(RUNS)],
                         env={**os.environ, "V2P_PAGE_TESTS": web + "/page-tests"},
                         capture_output=True, text=True, check=False)
    values = {}
    for line in out.stdout.splitlines():
        name, _, value = line.partition(": ")
        values[name] = value
    if "page" not in values or "blank" not in values:
        raise RuntimeError("the page did not load: " + (out.stdout + out.stderr).strip()[-300:])
    page = statistics.median(float(v) for v in values["page"].split(","))
    blank = statistics.median(float(v) for v in values["blank"].split(","))
    return page / blank, f"{page:.0f} ms against {blank:.0f} ms"


def site_bytes(web):
    total = 0
    for folder, _, names in os.walk(web + "/site"):
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                total += len(gzip.compress(f.read(), 9))
    return total


def main():
    # Absolute: node resolves a module path given to it from the script's folder.
    native, web, source = (os.path.abspath(a) for a in sys.argv[1:4])
    missed = 0
    with tempfile.TemporaryDirectory() as work:
        for name, goal, figure in (
                ("web_session_vs_native", SESSION_GOAL,
                 lambda: session_figure(native, web, source, work)),
                ("web_first_frame_vs_blank", FIRST_FRAME_GOAL,
                 lambda: first_frame_figure(web, source, work))):
            try:
                value, why = figure()
            except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
                print(f"{name}: n/a (at most {goal:g}) {verdict(False)}")
                print(f"  why: {e}")
                missed += 1
                continue
            ok = value <= goal
            print(f"{name}: {value:.2f} (at most {goal:g}) {verdict(ok)}")
            if not ok:
                missed += 1
                print(f"  why: {why}")
    total = site_bytes(web)
    ok = total <= SITE_BYTES_GOAL
    print(f"web_site_bytes: {total:,} (at most {SITE_BYTES_GOAL:,}) {verdict(ok)}")
    if not ok:
        missed += 1
        print("  why: the WebAssembly module and the kanji glyph table are most of it")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
