"""A desk to dictate at, for the full-stack dictation tests and the dictation figures: the real
program logged in by a login link, a window manager, an application window of another process to
dictate into, the clipboard, the microphone fed with a tone, and the stand-in backend answering
with a scripted transcript. Everything is driven and read from outside the program."""

from __future__ import annotations

import json
import os
import sqlite3
import struct
import subprocess
import tempfile
import time
import urllib.request
from contextlib import contextmanager
from pathlib import Path

from harness import Program, wait_until
from microphone import play_tone, recording_streams
from product import ProductSession
from x_window import main_window_id, screen_size, wait_hidden, wait_shown, wait_window, window_state

SPOKEN = "please send the report by Friday"
HOTKEY = "super+alt+v"
OVERLAY = (360, 150)
SETTINGS_DIALOG = (500, 600)
LOGGED_IN_AS = "Logged in as: test.user@example.com"
SETTINGS_KEY = "quillmarch-settings-v2"
# The scripted recognition: an interim half-way, the final text once this much audio has arrived.
FINAL_AFTER_AUDIO_MS = 800
TONE_HZ = 440
TONE_AMPLITUDE = 0.5


@contextmanager
def window_manager():
    """Openbox on the session's display, once it has announced itself on the root window."""
    def check_window(*where: str) -> str:
        shown = subprocess.run(["xprop", *where, "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
        return shown.split("window id # ")[-1].strip() if "window id # " in shown else ""

    def running() -> bool:
        # A window manager that ran before leaves its announcement on the root window: only a
        # check window that exists and names itself is a live one. Otherwise a window mapped
        # meanwhile would ask the one that is gone and never be shown.
        announced = check_window("-root")
        return bool(announced) and check_window("-id", announced) == announced

    deadline = time.monotonic() + 30
    failures = []
    while True:
        with tempfile.TemporaryFile(mode="w+") as log:
            wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=log)
            # Only a hang is bounded: on a machine busy on every core openbox can take over ten seconds.
            settled = wait_until(lambda: wm.poll() is not None or running(), max(0.0, deadline - time.monotonic()))
            if settled and wm.poll() is None:
                break
            # On a loaded machine a client's connection to the X server now and then fails: openbox
            # then says "Failed to open the display" and ends at once, and is started again.
            wm.terminate()
            wm.wait()
            log.seek(0)
            failures.append(f"exit {wm.returncode}: {log.read().strip() or 'nothing written'}")
        assert time.monotonic() < deadline, f"openbox did not start in {len(failures)} tries; the last: {failures[-1]}"
    try:
        yield wm
    finally:
        wm.terminate()
        wm.wait()


def store_settings(values: dict) -> None:
    """Stores the page's settings record where the program's web view keeps its local storage,
    as an earlier run would have left them. Call before the program starts."""
    if not values:
        return
    folder = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmarch.tide" / "webview" / "localstorage"
    folder.mkdir(parents=True, exist_ok=True)
    with sqlite3.connect(folder / "hostra_localhost_0.localstorage") as db:
        db.execute("CREATE TABLE IF NOT EXISTS ItemTable "
                   "(key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)")
        db.execute("INSERT INTO ItemTable VALUES (?, ?)", (SETTINGS_KEY, json.dumps(values).encode("utf-16-le")))


def wait_requests(product: ProductSession, what: str, condition, timeout: float = 15) -> list[dict]:
    """Waits until the backend's request record satisfies condition; returns the record."""
    deadline = time.monotonic() + timeout
    while True:
        requests = product.requests()
        if condition(requests):
            return requests
        if time.monotonic() > deadline:
            raise TimeoutError(f"backend record: expected {what}, saw {[r['path'] for r in requests]}")
        time.sleep(0.1)


def open_settings(product: ProductSession, window: str) -> int:
    """Opens the settings dialog from the tray, shown at its size and centred, drawn and taking
    keys; returns the request record's length from before the dialog asked for anything."""
    before = len(product.requests())
    screen = screen_size()
    # A login's last step hides the window. On a busy machine that hide can reach the program
    # just after the tray showed the dialog of a click made the moment the login ended, and
    # take it away at once or a moment later. The user would pick Settings again, and so does
    # this, once.
    for attempt in range(2):
        product.tray().click("Settings")
        try:
            wait_window(window, f"shown at {SETTINGS_DIALOG} and centred",
                        lambda s: s.viewable and s.size == SETTINGS_DIALOG and s.centred_on(screen),
                        timeout=15 if attempt else 8)
        except TimeoutError:
            if attempt:
                raise
            continue
        # The dialog asks for the retrieval configuration as it opens: once that has been
        # answered, the dialog is drawn and takes keys.
        wait_requests(product, "the retrieval configuration",
                      lambda r: any(q["method"] == "GET" and q["path"] == "/settings/rag-config" and "status" in q
                                    for q in r[before:]))
        if window_state(window).viewable:
            break
    return before


def press(keys: str) -> None:
    """A key combination pressed and released through XTest, as the user's keyboard would."""
    subprocess.run(["xdotool", "key", keys], check=True)


def set_clipboard(text: str) -> None:
    # xclip stays behind to serve the selection: it must not hold the caller's output open, or
    # whoever reads that output to its end would wait for as long as the X server runs.
    subprocess.run(["xclip", "-selection", "clipboard"], input=text.encode(), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def clipboard() -> str:
    return subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True).stdout


def peak_of(pcm: bytes) -> float:
    """The loudest sample of 16-bit little-endian PCM, as a fraction of full scale."""
    samples = struct.unpack(f"<{len(pcm) // 2}h", pcm[: len(pcm) // 2 * 2])
    return max((abs(s) for s in samples), default=0) / 32767


class Desk:
    def __init__(self, product: ProductSession) -> None:
        self.product = product
        self.backend = product.backend
        self.window = ""

    def log_in(self) -> Program:
        """Starts the program with a login link and waits until it is logged in with its window hidden."""
        link = self.backend.control("POST", "tokens", {})["login_url"]
        return self.start(link)

    def start(self, *args: str) -> Program:
        """Starts the program (logged in by a link among args, or by the session an earlier run
        stored) and waits until it is logged in with its window hidden; the backend keeps the
        audio and answers with the scripted transcript."""
        program = self.product.launch(*args)
        try:
            self.product.wait_menu("the logged-in menu", lambda menu: LOGGED_IN_AS in menu)
        except TimeoutError as error:
            raise TimeoutError(f"{error}; the program wrote {program.out_lines()!r}") from None
        self.window = main_window_id()
        wait_hidden(self.window)
        self.script_spoken()
        return program

    def script_spoken(self, spoken: str = SPOKEN) -> None:
        """The backend keeps the audio and answers every speech session with what is spoken."""
        self.backend.control("PUT", "config", {"keepAudio": True})
        self.backend.control("PUT", "script", {
            "steps": [
                {"afterAudioMs": FINAL_AFTER_AUDIO_MS // 2, "event": "flux:transcript",
                 "payload": {"transcript": spoken.rsplit(" ", 3)[0], "isFinal": False, "turnEvent": "Update"}},
                {"afterAudioMs": FINAL_AFTER_AUDIO_MS, "event": "flux:transcript",
                 "payload": {"transcript": spoken, "isFinal": True, "turnEvent": "EndOfTurn"}},
            ],
        })

    # The backend's record

    def record(self) -> dict:
        return self.backend.control("GET", "record")

    def events(self, direction: str, name: str) -> list[dict]:
        return [e for e in self.record()["socketEvents"] if e["direction"] == direction and e["event"] == name]

    def wait_for(self, what: str, condition, timeout: float = 15):
        found = wait_until(condition, timeout)
        assert found, f"timed out waiting for {what}; the backend's speech record: " \
                      f"{[(e['direction'], e['event']) for e in self.record()['socketEvents'] if e['event'] != 'flux:audio']}"
        return found

    def session_audio(self, session_id: str) -> bytes:
        with urllib.request.urlopen(f"{self.backend.url}/__control/sessions/{session_id}/audio", timeout=10) as reply:
            return reply.read()

    # Speaking

    def speak(self, sink: str | None = None) -> dict:
        """Plays a tone into the microphone (the default one unless the sink of another is named)
        until the backend has sent the final transcript; the speech session of that dictation."""
        session = self.wait_for("a speech session", lambda: next(
            (s for s in self.record()["sessions"] if s["state"] == "streaming"), None))
        # The final of this session: on a busy machine the silence the microphone delivers before
        # the tone can already have brought it by the time the session is seen streaming.
        finals = lambda: [e for e in self.events("out", "flux:transcript")  # noqa: E731
                          if e["payload"].get("isFinal") and e["socketId"] == session["socketId"]
                          and e["at"] >= session["createdAt"]]
        player = play_tone(2.0 * FINAL_AFTER_AUDIO_MS / 1000, TONE_HZ, TONE_AMPLITUDE, sink)
        try:
            self.wait_for("the final transcript", finals)
        finally:
            player.wait(20)
        return session

    def dictate_into(self, target) -> None:
        """A dictation that works, into the target window: started with the hotkey, spoken into
        until the final transcript, stopped with the hotkey; waits until the overlay is gone and
        the microphone free."""
        target.focus()
        press(HOTKEY)
        wait_shown(self.window, OVERLAY)
        assert wait_until(recording_streams), "the microphone was not taken"
        self.speak()
        press(HOTKEY)
        self.wait_ended()

    def wait_ended(self, timeout: float = 15) -> None:
        """Waits until the overlay is hidden and nothing holds the microphone."""
        wait_hidden(self.window, timeout)
        assert wait_until(lambda: recording_streams() == [], timeout), \
            f"the microphone is still recording: {recording_streams()}"
