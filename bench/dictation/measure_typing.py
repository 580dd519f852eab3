#!/usr/bin/env python3
"""What typing a long dictated text costs, and whether the program answers meanwhile; printed,
not asserted.

Run inside the test session, after a build:
  scripts/with-test-session.sh /usr/bin/python3 bench/dictation/measure_typing.py [CHARACTERS]

One dictation with the typing method into a text entry, its transcript CHARACTERS long (default
5,000). From the program's own progress lines it prints the time per character beyond the
designed 2 ms pause, and it reads the tray's menu over D-Bus (dbusmenu GetLayout) while the keys
go out, printing how long each read took.
"""

import statistics
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "integration"))
sys.path.insert(0, str(REPO / "bench" / "dictation"))
from dictation_desk import HOTKEY, OVERLAY, press, window_manager  # noqa: E402
from measure_dictation import Session  # noqa: E402
from target_window import TargetWindow  # noqa: E402
from x_window import wait_shown  # noqa: E402

DESIGNED_PAUSE_MS = 2.0


def line_time(program, prefix: str, timeout: float) -> float:
    program.wait_line_starting(prefix, timeout)
    with program._cond:
        return next(at for _, line, at in program.lines if line.startswith(prefix))


def main() -> None:
    characters = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    words = (f"word{i}" for i in range(characters))
    text = " ".join(words)[:characters].rstrip()
    count = len(text)
    with window_manager():
        session = Session({"injectionMethod": "typing"})
        target = TargetWindow("entry", "Typing figures")
        try:
            session.desk.script_spoken(text)
            target.focus()
            press(HOTKEY)
            wait_shown(session.desk.window, OVERLAY)
            session.desk.speak()
            press(HOTKEY)
            program = session.program
            start = line_time(program, f"[TextInject] Typed 100 of {count} characters", 60)
            reads = []
            while not any(line.startswith("[TextInject] Finished typing") for line in program.out_lines()):
                asked = time.monotonic()
                session.product.tray().menu_layout()
                reads.append((time.monotonic() - asked) * 1000)
                time.sleep(0.25)
            end = line_time(program, f"[TextInject] Finished typing {count}", 5)
        finally:
            target.close()
            session.close()
    per_character = (end - start) * 1000 / (count - 100)
    print(f"typing {count} characters: {per_character:.2f} ms a character, "
          f"{per_character - DESIGNED_PAUSE_MS:.2f} ms beyond the designed {DESIGNED_PAUSE_MS:.0f} ms pause")
    if reads:
        print(f"tray menu read during the typing ({len(reads)} reads): median {statistics.median(reads):.1f} ms, "
              f"max {max(reads):.1f} ms")


if __name__ == "__main__":
    main()
