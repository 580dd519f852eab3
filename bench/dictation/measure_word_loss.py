#!/usr/bin/env python3
"""Words lost to a stalled or slow network, and the stop's wait, in the real program: printed,
not asserted.

Run inside the test session, after a build (any build directory, an unchanged one included):
  scripts/with-test-session.sh /usr/bin/python3 bench/dictation/measure_word_loss.py [--build DIR]
      [--stall-s 60] [--delays 300,600,1000] [--runs 5] [--only stall,slow,stop]

It drives the build from outside as the full-stack tests do: a relay between the program and the
stand-in backend (on the address the build was compiled for), a target window of another
process, tones into the microphone, and the stand-in's `recognise` script, which names every
stretch of audio it heard ("low3", "high4"), so words can be counted. It prints:
  - the stall: a dictation whose network stalls (open connections, nothing carried) for
    STALL_S seconds while a high tone plays for its first 6 s: the words of that tone that
    landed (of 12 of half a second), and when the overlay warned, if it did;
  - a slow link: a 3 s tone dictated while the relay holds every chunk DELAY ms each way, then
    stopped: the final words the backend sent for it that did not land;
  - stop -> text on loopback (no relay): from the stop's hotkey press to the text present in the
    target, the page's 200 ms settle and the paste's 150 ms of focus waits taken off (median).
"""

import argparse
import contextlib
import io
import os
import statistics
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def parse() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description="Words lost to a stalled or slow network.")
    parser.add_argument("--build", type=Path, help="the build directory to measure (default: build/)")
    parser.add_argument("--stall-s", type=float, default=60)
    parser.add_argument("--delays", default="300,600,1000", help="milliseconds each way, comma-separated")
    parser.add_argument("--runs", type=int, default=5, help="dictations for the stop figure")
    parser.add_argument("--only", default="stall,slow,stop", help="which figures, comma-separated")
    return parser.parse_args()


ARGS = parse()
if ARGS.build:
    os.environ["TIDE_BUILD_DIR"] = str(ARGS.build.resolve())
sys.path.insert(0, str(REPO / "tests" / "integration"))
sys.path.insert(0, str(REPO / "bench"))
sys.path.insert(0, str(REPO / "bench" / "dictation"))

from dictation_desk import HOTKEY, OVERLAY, TONE_AMPLITUDE, press, window_manager  # noqa: E402
from harness import BUILD_DIR, wait_until  # noqa: E402
from measure_dictation import PASTE_FOCUS_WAITS_S, SETTLE_S, Session, stop_latency  # noqa: E402
from microphone import play_tone  # noqa: E402
from spoken_words import (HIGH_HZ, LOW_HZ, STALL_WARNING_LINE, backend_clock_ms, final_words,  # noqa: E402
                          missing, of_sound, recognise)
from target_window import TargetWindow  # noqa: E402
from x_window import wait_shown  # noqa: E402

WORD_MS = 500
STALL_TONE_S = 6.0
SLOW_WORD_MS = 250
SLOW_TONE_S = 3.0
FIXED_WAITS_S = SETTLE_S + PASTE_FOCUS_WAITS_S


class Desktop(Session):
    """The program logged in at a desk of its own, behind a relay unless `relayed` is false."""

    def __init__(self, relayed: bool) -> None:
        super().__init__({}, relayed=relayed)
        self.target = TargetWindow("entry", "Word count target")

    def dictate(self) -> None:
        self.target.focus()
        press(HOTKEY)
        wait_shown(self.desk.window, OVERLAY)
        self.desk.wait_for("a streaming speech session", lambda: any(
            s["state"] == "streaming" for s in self.desk.record()["sessions"]), timeout=30)

    def inserted(self, timeout: float = 20) -> list[str]:
        wait_until(lambda: self.target.text() != "", timeout)
        # Anything still on its way lands within a moment of the first text.
        time.sleep(1.0)
        return self.target.text().split()

    def close(self) -> None:
        self.target.close()
        # The session prints the program's output for a failed test; a figure does not need it.
        with contextlib.redirect_stdout(io.StringIO()):
            super().close()


def stall_figure(stall_s: float) -> None:
    desktop = Desktop(relayed=True)
    try:
        desk, relay = desktop.desk, desktop.product.relay
        recognise(desk, WORD_MS)
        desktop.dictate()
        play_tone(2.0, LOW_HZ, TONE_AMPLITUDE).wait(20)
        desk.wait_for("the low tone's words", lambda: of_sound(final_words(desk), "low"), timeout=20)
        relay.stall()
        stalled_at = time.monotonic()
        play_tone(STALL_TONE_S, HIGH_HZ, TONE_AMPLITUDE)
        warned_at = None
        while time.monotonic() < stalled_at + stall_s:
            if warned_at is None and STALL_WARNING_LINE in desktop.program.out_lines():
                warned_at = time.monotonic() - stalled_at
            time.sleep(0.2)
        relay.carry_on()
        # Time for the page to notice the dead connection and for a new session to hear the rest.
        wait_until(lambda: len(of_sound(final_words(desk), "high")) >= 11, 60)
        press(HOTKEY)
        inserted = desktop.inserted()
        high = len(of_sound(inserted, "high"))
        expected = int(STALL_TONE_S * 1000 / WORD_MS)
        warning = f"after {warned_at:.1f} s" if warned_at is not None else "never"
        print(f"stall of {stall_s:.0f} s: {max(0, expected - high)} of {expected} words said during it lost "
              f"({high} landed); overlay warning {warning}; {len(inserted)} words inserted in all")
    finally:
        desktop.close()


def slow_figure(delay_ms: int) -> None:
    desktop = Desktop(relayed=True)
    try:
        desk = desktop.desk
        recognise(desk, SLOW_WORD_MS)
        desktop.product.relay.slow(delay_ms)
        since = backend_clock_ms()
        desktop.dictate()
        play_tone(SLOW_TONE_S, LOW_HZ, TONE_AMPLITUDE).wait(20)
        press(HOTKEY)
        inserted = desktop.inserted()
        # The backend's own end of the session, after which it sends nothing more.
        wait_until(lambda: desk.events("out", "flux:disconnected"), 10)
        sent = final_words(desk, since)
        lost = missing(sent, inserted)
        print(f"slow link {delay_ms} ms each way: {len(lost)} of {len(sent)} final words lost {lost}")
    finally:
        desktop.close()


def stop_figure(runs: int) -> None:
    desktop = Desktop(relayed=False)
    try:
        ms = sorted(stop_latency(desktop.desk, "entry", FIXED_WAITS_S) * 1000 for _ in range(runs))
        print(f"stop -> text on loopback, fixed waits taken off: median {statistics.median(ms):.0f} ms "
              f"(min {ms[0]:.0f}, max {ms[-1]:.0f}, {runs} runs)")
    finally:
        desktop.close()


def main() -> None:
    only = set(ARGS.only.split(","))
    print(f"build: {BUILD_DIR}")
    with window_manager():
        if "stop" in only:
            stop_figure(ARGS.runs)
        if "slow" in only:
            for delay in (int(d) for d in ARGS.delays.split(",")):
                slow_figure(delay)
        if "stall" in only:
            stall_figure(ARGS.stall_s)


if __name__ == "__main__":
    main()
