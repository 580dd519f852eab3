#!/usr/bin/env python3
"""Time from the dictation hotkey to listening, with clipboards of several sizes, printed, not
asserted.

Run inside the test session, after a build:
  scripts/with-test-session.sh /usr/bin/python3 bench/dictation/measure_listening_start.py [RUNS]

For an empty clipboard, a 1 MB and a 30 MB text on it (held by xclip, as a log copied from a
terminal would be), it presses the hotkey RUNS times and measures until the stand-in backend has
received the speech session's "flux:start"; the median and the spread are printed per size. The
page reads the clipboard at every start for a reply context: the figure shows whether that read
holds the listening up.
"""

import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "integration"))
sys.path.insert(0, str(REPO / "bench" / "dictation"))
from dictation_desk import HOTKEY, OVERLAY, press, set_clipboard, window_manager  # noqa: E402
from harness import wait_until  # noqa: E402
from measure_dictation import Session  # noqa: E402
from x_window import wait_shown  # noqa: E402

SIZES = {"empty": 0, "1 MB": 1_000_000, "30 MB": 30_000_000}


def clipboard_of(size: int) -> None:
    line = "2026-12-18 06:03:33 worker[1234]: a line of a long log copied from a terminal\n"
    set_clipboard((line * (size // len(line) + 1))[:size])


def time_to_listening(session: Session) -> float:
    desk = session.desk
    starts = len(desk.events("in", "flux:start"))
    pressed = time.monotonic()
    press(HOTKEY)
    assert wait_until(lambda: len(desk.events("in", "flux:start")) > starts, 30), "no speech session started"
    listening = time.monotonic() - pressed
    wait_shown(desk.window, OVERLAY)
    # Cancelled: nothing is inserted, and the next start finds the clipboard as it was.
    press("Escape")
    desk.wait_ended(30)
    time.sleep(0.6)  # past the toggle's debounce
    return listening


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with window_manager():
        session = Session({"injectionMethod": "clipboard"})
        try:
            figures = {}
            for name, size in SIZES.items():
                clipboard_of(size)
                figures[name] = [time_to_listening(session) for _ in range(runs)]
        finally:
            session.close()
    print(f"hotkey press -> speech session started (flux:start at the backend), median of {runs}:")
    for name, values in figures.items():
        ms = sorted(v * 1000 for v in values)
        print(f"  clipboard {name:6s} {statistics.median(ms):7.1f} ms   (min {ms[0]:.1f}, max {ms[-1]:.1f})")


if __name__ == "__main__":
    main()
