"""Pictures of the page's looks, taken from the real program under Xvfb, for a reviewer's
eyes: each dialog in the dark and the light theme, and the overlay in its states.

    python3 screenshots.py OUT_DIR        (inside the desktop session; scripts/screenshots.sh
                                           provides one and writes to build/screenshots)

The program is driven only from outside, as in the full-stack tests: the tray over D-Bus,
keys with xdotool, the stand-in backend at the build's address. Each picture is taken once
the window has stopped changing, so animations have ended. Prints one line per picture.
"""

from __future__ import annotations

import os
import sys
import tempfile
import time
from pathlib import Path

from keyboard import press
from product import ProductSession
from x_window import click_at, main_window_id, settled_picture, wait_hidden, wait_shown

LOGIN_DIALOG = (420, 650)
ABOUT_DIALOG = (400, 350)
SETTINGS_DIALOG = (500, 600)

# The settings dialog's keyboard order: the close button, the three tabs, the tab's content,
# "Cancel" and "Save Changes". The Appearance tab's content is its three theme buttons.
THEME_KEYS = {"light": 1, "dark": 2, "auto": 3}


class Photographer:
    def __init__(self, product: ProductSession, out_dir: Path) -> None:
        self.product = product
        self.out_dir = out_dir
        self.taken: list[Path] = []

    def take(self, window: str, name: str) -> Path:
        path = self.out_dir / f"{name}.png"
        settled_picture(window).savev(str(path), "png", [], [])
        self.taken.append(path)
        print(path, flush=True)
        return path

    # The dialogs

    def start_logged_out(self, theme: str) -> str:
        """A start without a login shows the login dialog; a login link handed over by a
        second launch then logs in, and the completed login hides the window."""
        for program in self.product.programs:
            program.stop()
        self.product.launch()
        window = main_window_id()
        wait_shown(window, LOGIN_DIALOG)
        self.take(window, f"dialog-login-{theme}")
        link = self.product.backend.control("POST", "tokens", {})["login_url"]
        assert self.product.second_launch(link) == 0
        wait_hidden(window)
        self.product.wait_menu("the logged-in menu", lambda menu: "Settings" in menu)
        return window

    def log_out(self) -> None:
        self.product.tray().click("Logout")
        self.product.wait_menu("the logged-out menu", lambda menu: "Settings" not in menu)

    def about_dialog(self, window: str, theme: str) -> None:
        self.product.tray().click("About Quillmarch Tide")
        state = wait_shown(window, ABOUT_DIALOG)
        self.take(window, f"dialog-about-{theme}")
        click_at(state.x + 5, state.y + 5)  # the backdrop closes it
        wait_hidden(window)

    def settings_dialog(self, window: str, theme: str, then_choose: str | None = None) -> None:
        """Each tab of the settings dialog; optionally saves another theme afterwards."""
        before = len(self.product.requests())
        self.product.tray().click("Settings")
        wait_shown(window, SETTINGS_DIALOG)
        # The dialog asks for the retrieval configuration as it opens; answered, it is drawn.
        self._wait_request(before, "/settings/rag-config")
        # Focus starts before the close button; a tab keeps the focus once chosen, so the
        # next Tab reaches the next tab.
        press(window, "Tab", "Tab", "space")
        self.take(window, f"dialog-settings-general-{theme}")
        press(window, "Tab", "space")
        self.take(window, f"dialog-settings-audio-{theme}")
        press(window, "Tab", "space")
        self.take(window, f"dialog-settings-appearance-{theme}")
        if then_choose is None:
            press(window, "Escape")
        else:
            press(window, *["Tab"] * THEME_KEYS[then_choose], "space")
            # The theme buttons after it and "Cancel" come before "Save Changes".
            press(window, *["Tab"] * (len(THEME_KEYS) - THEME_KEYS[then_choose] + 2), "space")
        wait_hidden(window)

    def _wait_request(self, before: int, path: str, timeout: float = 15) -> None:
        deadline = time.monotonic() + timeout
        while not any(r["method"] == "GET" and r["path"] == path and "status" in r
                      for r in self.product.requests()[before:]):
            if time.monotonic() > deadline:
                raise TimeoutError(f"the page asked for no {path}")
            time.sleep(0.1)

def take_all(out_dir: Path) -> list[Path]:
    out_dir.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="tide-screenshots-") as home:
        # A home of its own: a fresh login and fresh settings on every run.
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            folder = Path(home) / name.lower()
            folder.mkdir()
            os.environ[name] = str(folder)
        product = ProductSession(Path(home))
        try:
            photographer = Photographer(product, out_dir)
            # The tray offers the about dialog only while nobody is logged in.
            for theme, next_theme in (("dark", "light"), ("light", None)):
                window = photographer.start_logged_out(theme)
                photographer.settings_dialog(window, theme, then_choose=next_theme)
                photographer.log_out()
                photographer.about_dialog(window, theme)
            return photographer.taken
        finally:
            product.close()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} OUT_DIR")
    take_all(Path(sys.argv[1]))
