#!/usr/bin/env python3
"""What the user waits for when the sound server misbehaves, in the real program: printed, not
asserted.

Run inside the test session, after a build:
  scripts/with-test-session.sh /usr/bin/python3 bench/sound_server/measure_sound_server.py [ROUNDS]

It drives the product build from outside, as the full-stack tests do, and prints for each round
(and the median over the rounds):
  - with the session's PulseAudio stopped (SIGSTOP): the tray menu's D-Bus round trip (the main
    loop's answer) right after the hotkey press, and the time from the press to the page's
    failure line (the overlay shows the message with it);
  - from SIGCONT to the program connected to the server again;
  - with the server killed mid-dictation: the time from the kill to the page's loss line, and from
    a new server's start to the program connected to it.
"""

import statistics
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "integration"))
from dictation_desk import HOTKEY, OVERLAY, Desk, press, window_manager  # noqa: E402
from harness import wait_until  # noqa: E402
from microphone import (kill_sound_server, program_connected, recording_streams,  # noqa: E402
                        sound_server_stopped, start_sound_server)
from product import ProductSession, use_home_folders  # noqa: E402
from x_window import wait_shown  # noqa: E402

NOT_RESPONDING = "[Frontend] Failed to start dictation: The sound server is not responding"
SERVER_GONE = "[Frontend] Microphone lost: The sound server stopped: the microphone was lost"


def seconds_until_line(program, text: str, count: int, since: float, limit: float = 40) -> float:
    """From since (monotonic) to the moment the program has written text count times."""
    def seen() -> bool:
        return sum(1 for _, line, _ in list(program.lines) if line == text) >= count
    if not wait_until(seen, limit):
        raise TimeoutError(f"no {text!r} within {limit} s")
    return time.monotonic() - since


def one_round(desk: Desk, program, number: int) -> dict:
    figures = {}
    with sound_server_stopped():
        pressed = time.monotonic()
        press(HOTKEY)
        asked = time.monotonic()
        desk.product.tray().menu_layout()
        figures["tray round trip while stopped"] = time.monotonic() - asked
        figures["press to failure shown"] = seconds_until_line(program, NOT_RESPONDING, number, pressed)
        continued = time.monotonic()
    if not wait_until(program_connected, 40):
        raise TimeoutError("the program did not connect again")
    figures["continue to connected"] = time.monotonic() - continued

    time.sleep(6)  # the message's time on screen
    press(HOTKEY)
    wait_shown(desk.window, OVERLAY)
    if not wait_until(recording_streams):
        raise TimeoutError("the microphone was not taken")
    killed = time.monotonic()
    kill_sound_server()
    figures["kill to loss shown"] = seconds_until_line(program, SERVER_GONE, number, killed)
    restarted = time.monotonic()
    start_sound_server()
    if not wait_until(program_connected, 40):
        raise TimeoutError("the program did not connect to the new server")
    figures["new server to connected"] = time.monotonic() - restarted
    time.sleep(6)
    return figures


def main() -> None:
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    results: list[dict] = []
    with tempfile.TemporaryDirectory() as home, window_manager():
        use_home_folders(Path(home))
        product = ProductSession(Path(home))
        try:
            desk = Desk(product)
            program = desk.log_in()
            if not wait_until(program_connected, 20):
                raise TimeoutError("the program never connected to the sound server")
            for number in range(1, rounds + 1):
                figures = one_round(desk, program, number)
                results.append(figures)
                print(f"round {number}: " + ", ".join(f"{key} {value:.3f} s" for key, value in figures.items()))
        finally:
            product.close()
    print("median over the rounds:")
    for key in results[0]:
        print(f"  {key}: {statistics.median(r[key] for r in results):.3f} s")


if __name__ == "__main__":
    main()
