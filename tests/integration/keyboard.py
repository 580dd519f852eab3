"""Keys typed into the program's window as a user types them: the window gets the keyboard
focus first, since under a bare X server keys otherwise go wherever the pointer is."""

import subprocess


def press(window: str, *keys: str) -> None:
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "--delay", "80", *keys], check=True)
