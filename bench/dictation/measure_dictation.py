#!/usr/bin/env python3
"""Dictation figures of the real program, printed, not asserted.

Run inside the test session, after a build:
  scripts/with-test-session.sh /usr/bin/python3 bench/dictation/measure_dictation.py [RUNS]

It drives the product build from outside, as the full-stack dictation tests do (a login link,
openbox, a target window of another process, a tone into the microphone, the stand-in backend
with a scripted transcript), and prints:
  - stop latency: from the hotkey press that stops a dictation to the text present in the
    target window, minus the fixed waits on that road (the page's 200 ms settle; for a paste
    the native 50 ms + 100 ms around the focus restore; for typing 2 ms per character), the
    median of RUNS dictations per insertion method. The press is timed when xdotool has sent
    it; the target window stamps its last text change on the same monotonic clock;
  - CPU of all the program's processes (the program and its web view helpers), as a share of
    one core, while dictating for 30 s and while idle in the tray for 60 s after;
  - the Brotli size of the product page's scripts, compressed as the asset table stores them.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "integration"))
sys.path.insert(0, str(REPO / "bench"))
from dictation_desk import (HOTKEY, OVERLAY, SPOKEN, TONE_AMPLITUDE, TONE_HZ, Desk,  # noqa: E402
                            press, store_settings, window_manager)
from harness import BUILD_DIR, wait_until  # noqa: E402
from microphone import play_tone  # noqa: E402
from process_figures import process_tree  # noqa: E402
from product import ProductSession  # noqa: E402
from target_window import TargetWindow  # noqa: E402
from x_window import wait_shown  # noqa: E402

SETTLE_S = 0.200
PASTE_FOCUS_WAITS_S = 0.050 + 0.100
TYPING_PER_CHAR_S = 0.002
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pids: list[int]) -> float:
    """User and system time used so far by the processes."""
    total = 0
    for pid in pids:
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / CLOCK_TICKS


def cpu_share(pid: int, seconds: float) -> float:
    """The program's CPU over the next `seconds` of wall time, as a percentage of one core."""
    pids = process_tree(pid)
    before, started = cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pids) - before) / (time.monotonic() - started) * 100


class Session:
    """The program logged in, at a desk with openbox, in a home of its own."""

    def __init__(self, settings: dict) -> None:
        self.home = tempfile.TemporaryDirectory()
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            folder = Path(self.home.name) / name.lower()
            folder.mkdir()
            os.environ[name] = str(folder)
        store_settings(settings)
        self.product = ProductSession(Path(self.home.name))
        self.desk = Desk(self.product)
        self.program = self.desk.log_in()

    def close(self) -> None:
        self.product.close()
        self.home.cleanup()


def stop_latency(desk: Desk, kind: str, fixed_s: float) -> float:
    target = TargetWindow(kind, "Latency target")
    try:
        target.focus()
        press(HOTKEY)
        wait_shown(desk.window, OVERLAY)
        desk.speak()
        press(HOTKEY)
        pressed = time.monotonic()
        assert wait_until(lambda: target.text() == SPOKEN, 10), f"the target holds {target.text()!r}"
        latency = target.changed_at() - pressed - fixed_s
        desk.wait_ended()
        return latency
    finally:
        target.close()


def latency_figures(runs: int) -> dict[str, list[float]]:
    figures = {}
    for method, kind, fixed in (("clipboard", "entry", SETTLE_S + PASTE_FOCUS_WAITS_S),
                                ("typing", "terminal", SETTLE_S + TYPING_PER_CHAR_S * len(SPOKEN))):
        session = Session({"injectionMethod": method})
        try:
            figures[method] = [stop_latency(session.desk, kind, fixed) for _ in range(runs)]
        finally:
            session.close()
    return figures


def cpu_figures() -> tuple[float, float]:
    session = Session({})
    desk = session.desk
    # Thirty seconds of speech: an interim every half second of audio, then the final text.
    steps = [{"afterAudioMs": ms, "event": "flux:transcript",
              "payload": {"transcript": f"word {ms // 500}", "isFinal": False, "turnEvent": "Update"}}
             for ms in range(500, 30_000, 500)]
    steps.append({"afterAudioMs": 30_000, "event": "flux:transcript",
                  "payload": {"transcript": SPOKEN, "isFinal": True, "turnEvent": "EndOfTurn"}})
    desk.backend.control("PUT", "script", {"steps": steps})
    desk.backend.control("PUT", "config", {"keepAudio": False})
    target = TargetWindow("entry", "CPU target")
    try:
        target.focus()
        press(HOTKEY)
        wait_shown(desk.window, OVERLAY)
        player = play_tone(30.5, TONE_HZ, TONE_AMPLITUDE)
        dictating = cpu_share(session.program.process.pid, 30.0)
        player.wait(10)
        press(HOTKEY)
        assert wait_until(lambda: target.text() == SPOKEN, 10), f"the target holds {target.text()!r}"
        desk.wait_ended()
        time.sleep(3)  # the clipboard restore after the paste, 2 s later, is part of the dictation
        idle = cpu_share(session.program.process.pid, 60.0)
        return dictating, idle
    finally:
        target.close()
        session.close()


def brotli_sizes() -> list[tuple[str, int, int]]:
    """(file, Brotli bytes, raw bytes) of each product page script, compressed as the asset table stores it."""
    script = ("const z=require('zlib'),fs=require('fs');for(const f of process.argv.slice(1)){const r=fs.readFileSync(f);"
              "const c=z.brotliCompressSync(r,{params:{[z.constants.BROTLI_PARAM_QUALITY]:z.constants.BROTLI_MAX_QUALITY,"
              "[z.constants.BROTLI_PARAM_SIZE_HINT]:r.length}});console.log(f,c.length,r.length)}")
    files = sorted(str(p) for p in (BUILD_DIR / "frontend" / "dist" / "product" / "assets").glob("*.js"))
    out = subprocess.run(["node", "-e", script, *files], capture_output=True, text=True, check=True).stdout
    return [(Path(name).name, int(size), int(raw)) for name, size, raw in (line.split() for line in out.splitlines())]


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    with window_manager():
        latencies = latency_figures(runs)
        dictating, idle = cpu_figures()
    print(f"stop latency, hotkey press -> text present, fixed waits taken off (median of {runs}):")
    for method, values in latencies.items():
        ms = sorted(v * 1000 for v in values)
        print(f"  {method:9s} {statistics.median(ms):6.1f} ms   (min {ms[0]:.1f}, max {ms[-1]:.1f})")
    print(f"CPU of the program's processes, share of one core: dictating 30 s {dictating:5.1f} %, "
          f"idle 60 s after {idle:5.2f} %")
    for name, size, raw in brotli_sizes():
        print(f"page script {name}: {size / 1000:.1f} KB Brotli ({raw / 1000:.1f} KB raw)")


if __name__ == "__main__":
    main()
