"""Pictures of the page's looks, taken from the real program under Xvfb, for a reviewer's
eyes: each dialog in the dark and the light theme, and the overlay in its states.

    python3 screenshots.py OUT_DIR        (inside the desktop session; scripts/screenshots.sh
                                           provides one and writes to build/screenshots)

The program is driven only from outside, as in the full-stack tests: the tray over D-Bus,
keys with xdotool, a tone played into the session's microphone, the clipboard set with xclip,
the stand-in backend at the build's address sending the transcripts and errors. Each picture
is taken once the window has stopped changing, so animations have ended; while a dictation
listens, the rows that keep moving are left out of that judgement. Prints one line per picture.
"""

from __future__ import annotations

import sys
import tempfile
import time
from pathlib import Path

from dictation_desk import HOTKEY, OVERLAY, set_clipboard
from dictation_desk import press as press_combination
from harness import wait_until
from keyboard import press
from microphone import play_tone, recording_streams
from product import ProductSession, use_home_folders
from x_window import capture, click_at, main_window_id, settled_picture, wait_hidden, wait_shown, window_state

LOGIN_DIALOG = (420, 650)
ABOUT_DIALOG = (400, 350)
SETTINGS_DIALOG = (500, 600)

# The settings dialog's keyboard order: the close button, the three tabs, the tab's content,
# "Cancel" and "Save Changes". The Appearance tab's content is its three theme buttons.
THEME_KEYS = {"light": 1, "dark": 2, "auto": 3}
# The Audio tab's content: the device list, its refresh button, then the visualizers.
VISUALIZERS = ("equalizer", "waveform", "simple")

# The overlay's rows that keep moving while a dictation listens: the top row (the live
# microphone's pulsing ring, the rewrite's spinner) and the bottom section (the level display
# and its figures, the error box as it slides in). The rows between hold the labels and the
# transcript, and settle.
OVERLAY_MOVING = (range(0, 36), range(88, 150))
# The bottom section, where the level display is drawn.
LEVEL_ROWS = range(88, 150)
# The visualizers that keep moving while the tone plays: the equalizer's bars take new heights
# with every level, the wave runs on. The simple bar stands still for a steady tone.
MOVING_VISUALIZERS = ("equalizer", "waveform")
# A tone loud enough to colour the level display, and one that keeps the microphone from
# counting as silent (which would add the "No audio" warning) without colouring it much.
AUDIBLE, QUIET = 0.07, 0.015
TONE_SECONDS = 10

NO_REPLY = "ok"
EMAIL_THREAD = ("Re: Quarterly numbers\nHi Bob,\n\nCould you check the numbers in the attached report "
                "before Friday? The totals for March look off to me.\n\nThanks, Alice")
CHAT_MESSAGE = "Please review the thread before the meeting tomorrow, I left two questions for you"
TRANSCRIPT = "please send the quarterly report to the whole team by Friday afternoon"
SPEECH_ERROR = "Speech service unavailable. Please try again later."
STYLE = "Professional"


def pixels_where(picture, test) -> int:
    """How many pixels' (red, green, blue) pass the test."""
    data, stride, channels = picture.get_pixels(), picture.get_rowstride(), picture.get_n_channels()
    return sum(1 for row in range(picture.get_height())
               for at in range(row * stride, row * stride + picture.get_width() * channels, channels)
               if test(data[at], data[at + 1], data[at + 2]))


def warm(picture) -> int:
    """Yellow and orange pixels, also where blended with the panel: once the tone's level has
    come, each visualizer shows them. (Red is left out: the live microphone and the warnings
    are red.)"""
    return pixels_where(picture, lambda r, g, b: r > 120 and g - b > 40)


def rows_of(picture, rows: range) -> bytes:
    data, stride = picture.get_pixels(), picture.get_rowstride()
    return b"".join(data[row * stride:(row + 1) * stride] for row in rows)


def reddish(picture) -> int:
    return pixels_where(picture, lambda r, g, b: r > 180 and g < 110 and b < 110)


def drawn(picture) -> bool:
    """Whether the window shows a drawn dialog rather than its bare background: no one colour
    covers nine tenths of it."""
    data = picture.get_pixels()
    stride, channels = picture.get_rowstride(), picture.get_n_channels()
    counts: dict[bytes, int] = {}
    for row in range(0, picture.get_height(), 4):
        for at in range(row * stride, row * stride + picture.get_width() * channels, channels * 4):
            colour = bytes(data[at:at + 3])
            counts[colour] = counts.get(colour, 0) + 1
    return max(counts.values()) < 0.9 * sum(counts.values())


class Photographer:
    def __init__(self, product: ProductSession, out_dir: Path) -> None:
        self.product = product
        self.out_dir = out_dir
        self.taken: list[Path] = []
        # The settings dialog opens on the tab it was closed on, while the page lives; the
        # visualizer is a stored setting and outlives the program.
        self.settings_tab = "general"
        self.visualizer = VISUALIZERS[0]
        self.tone = None  # the player of the running dictation's tone

    def take(self, window: str, name: str) -> Path:
        # A dialog's window can stand still for a moment before the page has drawn it (a busy
        # machine), so a still picture alone is not yet the dialog: wait for its content too.
        return self.save(settled_picture(window, timeout=30, ready=drawn), name)

    def save(self, picture, name: str) -> Path:
        path = self.out_dir / f"{name}.png"
        picture.savev(str(path), "png", [], [])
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
        self.settings_tab = "general"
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
        self.settings_tab = "appearance"
        if then_choose is None:
            press(window, "Escape")
        else:
            press(window, *["Tab"] * THEME_KEYS[then_choose], "space")
            # The theme buttons after it and "Cancel" come before "Save Changes".
            press(window, *["Tab"] * (len(THEME_KEYS) - THEME_KEYS[then_choose] + 2), "space")
        wait_hidden(window)

    def choose_visualizer(self, window: str, visualizer: str) -> None:
        """Saves another visualizer in the settings dialog's Audio tab."""
        before = len(self.product.requests())
        self.product.tray().click("Settings")
        wait_shown(window, SETTINGS_DIALOG)
        self._wait_request(before, "/settings/rag-config")
        # The refresh button's icon turns while the devices are being listed, and the device
        # list takes the keyboard only once they are in: a picture that holds still says so.
        opened = settled_picture(window)
        if self.settings_tab == "audio":
            to_devices = 5  # from before the close button, past the three tabs
        else:
            press(window, "Tab", "Tab", "Tab", "space")
            settled_picture(window, unlike=opened)
            self.settings_tab = "audio"
            to_devices = 2  # from the Audio tab, past the Appearance tab
        index = VISUALIZERS.index(visualizer)
        press(window, *["Tab"] * (to_devices + 2 + index), "space")
        # The visualizers after it and "Cancel" come before "Save Changes".
        press(window, *["Tab"] * (len(VISUALIZERS) - index + 1), "space")
        wait_hidden(window)
        self.visualizer = visualizer

    # The overlay

    def dictate(self, window: str, clipboard: str, amplitude: float) -> None:
        """Starts a dictation with the hotkey, the clipboard holding the text given, and plays a
        tone into the microphone; returns once the speech session runs."""
        set_clipboard(clipboard)
        before = len(self.product.backend.control("GET", "record")["sessions"])
        press_combination(HOTKEY)
        wait_shown(window, OVERLAY)
        if not wait_until(lambda: any(s["state"] == "streaming" for s in
                                      self.product.backend.control("GET", "record")["sessions"][before:]), 15):
            raise TimeoutError("the dictation started no speech session")
        self.tone = play_tone(TONE_SECONDS, 440, amplitude)

    def end_dictation(self, window: str, key: str = "Escape", timeout: float = 15) -> None:
        press_combination(key)
        wait_hidden(window, timeout)
        self.stop_tone()
        if not wait_until(lambda: recording_streams() == [], timeout):
            raise TimeoutError(f"the microphone is still taken: {recording_streams()}")

    def stop_tone(self) -> None:
        if self.tone is not None:
            self.tone.terminate()
            self.tone.wait()
            self.tone = None

    def emit(self, event: str, payload: dict) -> None:
        self.product.backend.control("POST", "speech/emit", {"event": event, "payload": payload})

    def overlay_picture(self, window: str, name: str, unlike=None, ready=lambda picture: True, listening=True):
        """The overlay once it holds still, ready holds and, while it listens, the tone's level shows."""
        def shows_level(picture) -> bool:
            return warm(picture) > 40 or not listening

        try:
            picture = settled_picture(window, moving=OVERLAY_MOVING, unlike=unlike,
                                      ready=lambda picture: shows_level(picture) and ready(picture))
        except TimeoutError as error:
            # The visualizers stood still (see once_more_if_unsettled); the picture is still
            # the state's: kept, with a warning.
            seen = getattr(error, "picture", None)
            if seen is None or shows_level(seen) or not ready(seen):
                raise
            print(f"{name}: the level never showed; keeping the picture without it", file=sys.stderr, flush=True)
            picture = settled_picture(window, moving=OVERLAY_MOVING, unlike=unlike, ready=ready)
        self.save(picture, name)
        return picture

    def level_display_moves(self, window: str, picture, visualizer: str, timeout: float = 10) -> None:
        """A later picture of the same dictation shows the level display drawn differently: it
        is drawn anew as the levels come, not once."""
        first = rows_of(picture, LEVEL_ROWS)
        if not wait_until(lambda: rows_of(capture(window_state(window)), LEVEL_ROWS) != first, timeout):
            raise TimeoutError(f"the {visualizer} stood still for {timeout} s")
        print(f"{visualizer}: a later picture of the dictation shows it moved", flush=True)

    def once_more_if_unsettled(self, window: str, name: str, dictation) -> None:
        """Runs a dictation's pictures, and once more when the overlay never showed what was
        awaited: now and then, under Xvfb, the web view runs no display frames for a while
        after the window is shown, and the equalizer and the waveform, drawn frame by frame,
        stand still meanwhile. A second failure leaves the last picture seen beside the others."""
        try:
            dictation()
            return
        except TimeoutError as error:
            print(f"{name}: {error}; once more", file=sys.stderr, flush=True)
            self.end_dictation(window)
        try:
            dictation()
        except TimeoutError as error:
            if hasattr(error, "picture"):
                error.picture.savev(str(self.out_dir / f"unsettled-{name}.png"), "png", [], [])
            raise

    def overlay(self, window: str, theme: str) -> None:
        """The overlay in each of its looks, from dictations started with the hotkey."""
        self.product.backend.control("PUT", "script", {"steps": []})

        def listening(visualizer: str) -> None:
            self.dictate(window, NO_REPLY, AUDIBLE)
            picture = self.overlay_picture(window, f"overlay-listening-{visualizer}-{theme}")
            if visualizer in MOVING_VISUALIZERS:
                self.level_display_moves(window, picture, visualizer)
            self.end_dictation(window)

        # Each visualizer with a level; the one stored first needs no trip to the dialog.
        for visualizer in sorted(VISUALIZERS, key=lambda v: v != self.visualizer):
            if visualizer != self.visualizer:
                self.choose_visualizer(window, visualizer)
            self.once_more_if_unsettled(window, f"listening-{visualizer}", lambda: listening(visualizer))

        def reply(kind: str, copied: str) -> None:
            self.dictate(window, copied, QUIET)
            self.overlay_picture(window, f"overlay-reply-{kind}-{theme}")
            self.end_dictation(window)

        # A reply copied before the start is named in the labels.
        for kind, copied in (("email", EMAIL_THREAD), ("chat", CHAT_MESSAGE)):
            self.once_more_if_unsettled(window, f"reply-{kind}", lambda: reply(kind, copied))

        def refused() -> None:
            self.dictate(window, NO_REPLY, QUIET)
            before = settled_picture(window, moving=OVERLAY_MOVING)
            self.emit("flux:error", {"message": SPEECH_ERROR})
            self.overlay_picture(window, f"overlay-error-{theme}", unlike=before,
                                 ready=lambda picture: reddish(picture) > 600)
            self.end_dictation(window)

        # The backend refuses the speech session.
        self.once_more_if_unsettled(window, "error", refused)

        def rewritten() -> None:
            self.dictate(window, NO_REPLY, QUIET)
            before = settled_picture(window, moving=OVERLAY_MOVING)
            self.emit("flux:transcript", {"transcript": TRANSCRIPT, "isFinal": True, "turnEvent": "EndOfTurn"})
            transcript = self.overlay_picture(window, f"overlay-transcript-{theme}", unlike=before)
            press_combination(HOTKEY)
            self.overlay_picture(window, f"overlay-rewriting-{theme}", unlike=transcript, listening=False)
            wait_hidden(window, 20)
            self.stop_tone()

        # A live transcript under a chosen style, then its rewrite, which the backend takes its
        # time over; meanwhile the overlay shows the hotkey again.
        self.product.tray().click(f"  {STYLE}")
        self.product.wait_menu(f"{STYLE} ticked", lambda menu: any(
            isinstance(item, tuple) and f"\u2713 {STYLE}" in item[1] for item in menu))
        self.product.backend.control("POST", "faults", {"method": "POST", "path": "/ai/transform",
                                                        "delayMs": 4000, "times": 1})
        self.once_more_if_unsettled(window, "transcript", rewritten)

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
        use_home_folders(Path(home))
        product = ProductSession(Path(home))
        try:
            photographer = Photographer(product, out_dir)
            # The tray offers the about dialog only while nobody is logged in.
            for theme, next_theme in (("dark", "light"), ("light", None)):
                window = photographer.start_logged_out(theme)
                photographer.overlay(window, theme)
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
