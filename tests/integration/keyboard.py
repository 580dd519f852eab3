"""Keys typed into the program's window as a user types them: the window gets the keyboard
focus first, since under a bare X server keys otherwise go wherever the pointer is."""

import subprocess
import time

from x_window import wait_window


def press(window: str, *keys: str, timeout: float = 20) -> None:
    # X refuses the focus (BadMatch) for a window that is not viewable, and on a busy machine a
    # window the program has just been asked to show may not be mapped yet: wait until it is,
    # and try again while it is still settling, rather than typing into nothing.
    deadline = time.monotonic() + timeout
    while True:
        wait_window(window, "viewable", lambda s: s.viewable, max(deadline - time.monotonic(), 1))
        focused = subprocess.run(["xdotool", "windowfocus", "--sync", window],
                                 capture_output=True, text=True)
        if focused.returncode == 0:
            break
        if time.monotonic() > deadline:
            raise TimeoutError(f"window {window}: could not take the keyboard focus: {focused.stderr.strip()}")
        time.sleep(0.1)
    subprocess.run(["xdotool", "key", "--delay", "80", *keys], check=True)
