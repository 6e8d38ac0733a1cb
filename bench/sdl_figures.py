#!/usr/bin/env python3
"""Measures three figures of tools/bench that need whole processes, and prints them for
figures.py as one `name=value` a line (a value that could not be had is `error: why`):

startup       WALL_EDITOR,WALL_TRUE: the median wall time of a headless run of `key ESC`
              (start-up, the title, the end) as a whole process, and of /bin/true as a
              process, alternating in the same run.
motion        CPU,WALL,MOVES: the SDL front end under Xvfb while the pointer moves
              continuously over its window (about 80 moves a second for 10 s): the
              process's CPU time (all its threads), the wall time, the moves made.
idle_menu     CPU,WALL: the same editor once its main menu is open and it waits, over 5 s.
              Before it is measured, the editor's F12 picture must equal a headless
              run's after `key RETURN` with the pointer at the same place: the menu is
              open, and the figure is not that of a title screen or a busy editor.

Usage: sdl_figures.py BUILD_DIR GAME_FOLDER WORK_DIR [DISPLAY]
(no DISPLAY: the two X figures are errors).
"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zlib

STARTUP_RUNS = 21
MOVES = 800            # 10 s at 80 a second
MOVE_INTERVAL = 0.0125
SETTLE = 2.0           # seconds for the window to open and the screen to be drawn
IDLE_SECONDS = 5.0
MENU_POINTER = (500, 350)  # screen pixels: below the main menu, on no item
MENU_DEADLINE = 30.0       # seconds for the menu's picture to match


def environment(work, **extra):
    # The editor sees only these settings: none from the caller or a settings file.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work,
           "XDG_CONFIG_HOME": os.path.join(work, "config"),
           "XDG_PICTURES_DIR": work}
    env.update(extra)
    return env


def timed_run(argv, cwd, env, stdin_path=None):
    stdin = open(stdin_path) if stdin_path else subprocess.DEVNULL
    t0 = time.perf_counter()
    status = subprocess.run(argv, cwd=cwd, env=env, stdin=stdin, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    t1 = time.perf_counter()
    if stdin_path:
        stdin.close()
    return t1 - t0, status


def startup(build, game, work):
    script = os.path.join(work, "key-esc.txt")
    with open(script, "w") as f:
        f.write("key ESC\n")
    env = environment(work, V2PEDIT_FRONTEND="headless", V2PEDIT_SCRIPT=script)
    editor, true = [], []
    for _ in range(STARTUP_RUNS):
        t, status = timed_run([os.path.join(build, "v2pedit")], game, env)
        if status != 0:
            return f"error: the headless run of key ESC ended with status {status}"
        editor.append(t)
        t, _ = timed_run(["/bin/true"], game, env)
        true.append(t)
    return f"{statistics.median(editor)},{statistics.median(true)}"


def png_pixels(path):
    """The image data of a PNG (its IDAT chunks inflated), which the editor's one
    picture writer makes the same for the same screen; None when unreadable."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    at, idat = 8, b""
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    try:
        return zlib.decompress(idat)
    except zlib.error:
        return None


def main_menu_picture(build, game, work):
    """The screen of a headless run after `key RETURN` with the pointer at
    MENU_POINTER, as PNG image data; or an error string."""
    script = os.path.join(work, "main-menu.txt")
    shot = os.path.join(work, "main-menu.png")
    with open(script, "w") as f:
        f.write(f"key RETURN\nmove {MENU_POINTER[0]} {MENU_POINTER[1]}\nshot {shot}\n")
    env = environment(work, V2PEDIT_FRONTEND="headless", V2PEDIT_SCRIPT=script)
    _, status = timed_run([os.path.join(build, "v2pedit")], game, env)
    pixels = png_pixels(shot)
    if status != 3 or pixels is None:  # 3: the script ran out, the menu still open
        return f"error: the headless run to the main menu ended with status {status}"
    return pixels


def screenshots(err_path):
    """The paths the editor said it saved F12 pictures to, from its stderr."""
    with open(err_path, errors="replace") as f:
        return [line.split("v2pedit: screenshot ", 1)[1].strip()
                for line in f if line.startswith("v2pedit: screenshot ")]


def wait_for_main_menu(display, window, err_path, expected):
    """Puts the pointer at MENU_POINTER and takes F12 pictures until one is the main
    menu's; None then, else why not."""
    scale = 2  # V2PEDIT_SCALE below: a window of 1280x800, no letterbox
    xdotool(display, "mousemove", "--window", window,
            str(MENU_POINTER[0] * scale), str(MENU_POINTER[1] * scale))
    deadline = time.monotonic() + MENU_DEADLINE
    seen = len(screenshots(err_path))
    while time.monotonic() < deadline:
        xdotool(display, "key", "F12")
        while time.monotonic() < deadline and len(screenshots(err_path)) == seen:
            time.sleep(0.05)
        shots = screenshots(err_path)
        if len(shots) > seen:
            seen = len(shots)
            if png_pixels(shots[-1]) == expected:
                return None
        time.sleep(0.2)
    return "the editor's screen did not become the main menu's (its F12 pictures differ " \
           "from a headless run's after key RETURN)"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime


def xdotool(display, *args, timeout=60):
    return subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": display},
                          capture_output=True, text=True, timeout=timeout)


def window_figures(build, game, work, display):
    if not shutil.which("xdotool"):
        return "error: xdotool is not installed", "error: xdotool is not installed"
    menu = main_menu_picture(build, game, work)
    env = environment(work, DISPLAY=display, V2PEDIT_FRONTEND="sdl", V2PEDIT_SCALE="2")
    err = open(os.path.join(work, "motion.err"), "w")
    editor = subprocess.Popen([os.path.join(build, "v2pedit")], cwd=game, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    try:
        found = xdotool(display, "search", "--sync", "--onlyvisible", "--pid", str(editor.pid))
        window = found.stdout.split("\n", 1)[0].strip()
        if not window:
            return ("error: the editor's window did not appear",) * 2
        time.sleep(SETTLE)
        # 1. The pointer moves to and fro over the picture, from one xdotool process.
        args = []
        for i in range(MOVES):
            x = 40 + (i * 7) % 1200
            y = 40 + (i * 5) % 720
            args += ["mousemove", "--window", window, str(x), str(y),
                     "sleep", str(MOVE_INTERVAL)]
        c0, t0 = cpu_seconds(editor.pid), time.monotonic()
        xdotool(display, *args, timeout=120)
        c1, t1 = cpu_seconds(editor.pid), time.monotonic()
        motion = f"{c1 - c0},{t1 - t0},{MOVES}"
        # 2. The main menu opens, and the editor waits there.
        xdotool(display, "windowfocus", "--sync", window)
        xdotool(display, "key", "Return")
        if isinstance(menu, str):
            return motion, menu
        err.flush()
        why = wait_for_main_menu(display, window, err.name, menu)
        if why:
            return motion, f"error: {why}"
        time.sleep(SETTLE)
        c0, t0 = cpu_seconds(editor.pid), time.monotonic()
        time.sleep(IDLE_SECONDS)
        c1, t1 = cpu_seconds(editor.pid), time.monotonic()
        idle = f"{c1 - c0},{t1 - t0}"
        if editor.poll() is not None:
            return ("error: the editor did not stay up under Xvfb",) * 2
        return motion, idle
    except (OSError, subprocess.TimeoutExpired, FileNotFoundError, ProcessLookupError) as e:
        return (f"error: {e}",) * 2
    finally:
        editor.kill()
        editor.wait()
        err.close()


def main():
    build, game, work = sys.argv[1:4]
    display = sys.argv[4] if len(sys.argv) > 4 else ""
    print(f"startup={startup(build, game, work)}")
    if display:
        motion, idle = window_figures(build, game, work, display)
    else:
        motion = idle = "error: no free display for Xvfb"
    print(f"motion={motion}")
    print(f"idle_menu={idle}")


if __name__ == "__main__":
    main()
