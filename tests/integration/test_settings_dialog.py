"""The settings dialog of the real program, driven only from outside: opened from the tray,
worked with the keyboard as a user would, and judged by the window, the backend's record
and the autostart entry on disk."""

import os
import time
from pathlib import Path

from harness import wait_until
from keyboard import press
from x_window import main_window_id, screen_size, wait_hidden, wait_window

SETTINGS_DIALOG = (500, 600)
LOGIN_DIALOG = (420, 650)
AUTOSTART_ENTRY = "com.quillmarch.tide.desktop"

# The dialog's keyboard order: the close button, the three tabs, the active tab's controls,
# then "Cancel" and "Save Changes".
TO_APPEARANCE = 4
# The General tab's controls with retrieval context off: language, retrieval, insertion
# method, automatic rewrite, hotkey, start on login.
GENERAL_CONTROLS = 6


def tabs(count: int) -> list[str]:
    return ["Tab"] * count


def logged_in(product):
    """The program, logged in by a login link handed over by a second launch once its page
    runs (the login dialog it shows at a start without a login says so); window hidden."""
    program = product.launch()
    window = main_window_id()
    wait_window(window, "the login dialog", lambda s: s.viewable and s.size == LOGIN_DIALOG)
    link = product.backend.control("POST", "tokens", {})["login_url"]
    assert product.second_launch(link) == 0
    product.wait_menu("the logged-in menu", lambda menu: "Settings" in menu)
    wait_hidden(window)
    return program, window


def open_settings(product, window: str):
    """Opens the dialog from the tray, shown at its size and centred; returns the record's
    length from before the dialog asked for anything."""
    before = len(product.requests())
    product.tray().click("Settings")
    screen = screen_size()
    wait_window(window, f"shown at {SETTINGS_DIALOG} and centred",
                        lambda s: s.viewable and s.size == SETTINGS_DIALOG and s.centred_on(screen))
    # The dialog asks for the retrieval configuration as it opens: once that has been
    # answered, the dialog is drawn and takes keys.
    wait_requests(product, "the retrieval configuration",
                  lambda r: any(q["method"] == "GET" and q["path"] == "/settings/rag-config" and "status" in q
                          for q in r[before:]))
    return before


def wait_requests(product, what: str, condition, timeout: float = 15) -> list[dict]:
    deadline = time.monotonic() + timeout
    while True:
        requests = product.requests()
        if condition(requests):
            return requests
        if time.monotonic() > deadline:
            raise TimeoutError(f"backend record: expected {what}, saw {[r['path'] for r in requests]}")
        time.sleep(0.1)


def api_calls(requests: list[dict]) -> list[tuple[str, str, str]]:
    """The page's own requests; the web view's CORS preflights are left out."""
    return [(r["method"], r["path"], r["bearer"]["state"]) for r in requests if r["method"] != "OPTIONS"]


def test_tray_settings_shows_the_dialog_centred_and_reads_only_the_retrieval_configuration(product):
    _, window = logged_in(product)

    before = open_settings(product, window)

    press(window, "Escape")
    wait_hidden(window)
    assert api_calls(product.requests()[before:]) == [("GET", "/settings/rag-config", "valid")]


def test_ticking_retrieval_context_lists_the_stores_and_a_choice_switches_the_store_at_once(product):
    _, window = logged_in(product)
    before = open_settings(product, window)

    # The retrieval box; once the stores are in, the store list: "C" picks "Customer replies".
    press(window, *tabs(TO_APPEARANCE + 2), "space")
    wait_requests(product, "the store list",
                  lambda r: any(q["method"] == "GET" and q["path"] == "/documents-debug/gemini/stores" and "status" in q
                                for q in r[before:]))
    press(window, "Tab", "c")
    requests = wait_requests(product, "the switch and the fresh configuration",
                             lambda r: len(api_calls(r[before:])) >= 4)

    assert api_calls(requests[before:]) == [
        ("GET", "/settings/rag-config", "valid"),
        ("GET", "/documents-debug/gemini/stores", "valid"),
        ("POST", "/documents-debug/gemini/stores/customer-replies-91bc/set-default", "valid"),
        ("GET", "/settings/rag-config", "valid"),
    ]
    # "Cancel" does not undo it.
    press(window, "Escape")
    wait_hidden(window)
    fixtures = product.backend.control("GET", "fixtures")
    assert fixtures["ragConfig"]["geminiFileSearchStoreName"] == "fileSearchStores/customer-replies-91bc"


def test_start_on_system_login_writes_and_removes_the_autostart_entry_at_once(product):
    entry = Path(os.environ["XDG_CONFIG_HOME"]) / "autostart" / AUTOSTART_ENTRY
    _, window = logged_in(product)
    open_settings(product, window)
    assert not entry.exists()

    to_box = tabs(TO_APPEARANCE + GENERAL_CONTROLS)
    press(window, *to_box, "space")
    assert wait_until(entry.is_file, 10), "no autostart entry after ticking the box"
    assert "--minimized" in entry.read_text()

    # The box is disabled while the entry is being written, which may take the keyboard
    # focus away from it; the user opens the dialog again and unticks the box.
    press(window, "Escape")
    wait_hidden(window)
    open_settings(product, window)
    press(window, *to_box, "space")
    assert wait_until(lambda: not entry.exists(), 10), "the autostart entry stayed after unticking the box"
