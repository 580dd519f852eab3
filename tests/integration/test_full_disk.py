"""The real program on a full data folder: a small tmpfs holds the program's data, and once the
program is logged in a filler file takes every free byte. Renewals must keep the login alive,
a logout must end it at once, a save of the settings must say that it failed, and the files
must follow once there is room again."""

from __future__ import annotations

import errno
import json
import os
import subprocess
import time
from pathlib import Path

import pytest

from dictation_desk import HOTKEY, LOGGED_IN_AS, OVERLAY, SETTINGS_DIALOG, SETTINGS_KEY, Desk, open_settings
from dictation_desk import press as press_combination
from keyboard import press
from x_window import main_window_id, wait_hidden, wait_shown, wait_window, window_state

LOGIN_DIALOG = (420, 650)
KEPT_IN_MEMORY = "[Auth] Tokens kept in memory; the auth file could not be saved"
CLEARED_IN_MEMORY = "[Auth] Auth data cleared in memory; the auth file could not be saved"
SAVED_AGAIN = "[Auth] The auth file is saved again"
SETTINGS_NOT_SAVED = "[Settings] Failed to save settings:"
# The settings dialog's keyboard order: the close button and the three tabs before the General
# tab's language list; after it retrieval, insertion method, automatic rewrite, hotkey, start on
# login and "Cancel" before "Save Changes".
TO_LANGUAGE = 5
LANGUAGE_TO_SAVE = 7


@pytest.fixture
def small_data_folder(fresh_home):
    """XDG_DATA_HOME on a tmpfs of its own (needs root); yields a function that fills it up
    and one that frees it again."""
    folder = Path(os.environ["XDG_DATA_HOME"])
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m,mode=0700", "tmpfs", str(folder)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")
    filler = folder / "filler"

    def fill() -> None:
        # A short write takes the last free bytes before the write that fails.
        with open(filler, "wb", buffering=0) as out:
            block = b"\0" * 65536
            try:
                while True:
                    out.write(block)
            except OSError as error:
                assert error.errno == errno.ENOSPC, error

    def free() -> None:
        filler.unlink(missing_ok=True)

    try:
        yield fill, free
    finally:
        free()
        subprocess.run(["umount", "-l", str(folder)], check=False)


def renew_through_the_settings_dialog(product, desk: Desk) -> None:
    """The backend forgets the access token; the settings dialog's first request then renews it."""
    before = len(product.requests())
    product.backend.control("POST", "revoke", {"tokens": "access"})
    product.tray().click("Settings")
    wait_shown(desk.window, SETTINGS_DIALOG)
    desk.wait_for("the configuration asked for again with a renewed token", lambda: [
        (r["path"], r.get("status"), r["bearer"]["state"]) for r in product.requests()[before:]
        if r["method"] != "OPTIONS"
    ][-1:] == [("/settings/rag-config", 200, "valid")])
    press(desk.window, "Escape")
    wait_hidden(desk.window)


def test_on_a_full_disk_renewals_keep_the_login_and_a_logout_ends_it(small_data_folder, product):
    fill, free = small_data_folder
    desk = Desk(product)
    program = desk.log_in()
    fill()

    # Each renewal rotates the refresh token on the backend: the second one works only when
    # the first one's pair stayed in force although it could not be written.
    renew_through_the_settings_dialog(product, desk)
    renew_through_the_settings_dialog(product, desk)
    refreshes = [r["status"] for r in product.requests("/auth/refresh") if r["method"] == "POST"]
    assert refreshes == [200, 200], refreshes
    assert LOGGED_IN_AS in product.wait_menu("still logged in", lambda menu: LOGGED_IN_AS in menu)
    kept = [line for line in program.err_lines() + program.out_lines() if line.startswith(KEPT_IN_MEMORY)]
    assert len(kept) == 1, kept

    product.tray().click("Logout")
    product.wait_menu("the logged-out menu", lambda menu: LOGGED_IN_AS not in menu and "Login to Quillmarch" in menu)
    program.wait_line_starting(CLEARED_IN_MEMORY)

    # Room again: the next read of the session (here: the hotkey, which asks for a login)
    # writes the file, which then holds no login.
    free()
    press_combination(HOTKEY)
    program.wait_line(SAVED_AGAIN, timeout=30)
    program.stop()
    again = product.launch()
    again.wait_line("[Auth] Loaded auth state, logged in: false")


def test_a_login_onto_a_full_disk_works_for_this_run_and_says_it_will_not_be_remembered(small_data_folder, product):
    fill, _ = small_data_folder
    program = product.launch()
    window = main_window_id()
    wait_window(window, "the login dialog", lambda s: s.viewable and s.size == LOGIN_DIALOG)
    fill()

    assert product.second_launch(product.login_link()) == 0

    line = program.wait_line_starting("[AuthService] Logged in for this run only; the login could not be stored:")
    assert "No space left on device" in line, line
    assert "[Auth] Tokens saved" not in program.out_lines()
    # The tokens are held in memory: the tray shows the login, and the dialog stays to say it
    # will not be remembered.
    product.wait_menu("the logged-in menu", lambda menu: LOGGED_IN_AS in menu)
    assert window_state(window).viewable, "the login dialog went away without a word"


def stored_language() -> str | None:
    """The language in the program's settings file, as the next start will read it."""
    path = Path(os.environ["XDG_DATA_HOME"]) / "com.quillmarch.tide" / "settings.json"
    try:
        return json.loads(path.read_text())[SETTINGS_KEY]["language"]
    except FileNotFoundError:
        return None


def test_a_settings_save_on_a_full_disk_keeps_the_dialog_open_and_the_next_one_lasts(small_data_folder, product):
    fill, free = small_data_folder
    desk = Desk(product)
    program = desk.log_in()
    fill()

    open_settings(product, desk.window)
    # "g" picks German.
    press(desk.window, *["Tab"] * TO_LANGUAGE, "g", *["Tab"] * LANGUAGE_TO_SAVE, "space")
    line = program.wait_line_starting(SETTINGS_NOT_SAVED)
    assert "No space left on device" in line, line
    time.sleep(1)
    assert window_state(desk.window).viewable and window_state(desk.window).size == SETTINGS_DIALOG, \
        "the dialog closed as if the settings had been saved"
    assert stored_language() is None

    # Room again: the same press saves the same edits, and the dialog closes.
    free()
    press(desk.window, "space")
    wait_hidden(desk.window)
    assert stored_language() == "de"

    # The next start dictates in the saved language. The styles the page reads from the backend
    # as it starts tell that it runs, its hotkey registered.
    program.stop()
    program = desk.start()
    program.wait_line("[Auth] Styles updated: 3 styles loaded")
    press_combination(HOTKEY)
    wait_shown(desk.window, OVERLAY)
    desk.speak()
    press_combination(HOTKEY)
    desk.wait_ended()
    assert [e["payload"]["language"] for e in desk.events("in", "flux:start")] == ["de"]
