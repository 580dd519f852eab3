"""The settings dialog of the real program, driven only from outside: opened from the tray,
worked with the keyboard as a user would, and judged by the window, the backend's record,
the autostart entry on disk, and what a saved choice does to the dictations after it."""

import os
from pathlib import Path

from dictation_desk import (HOTKEY, OVERLAY, SPOKEN, TONE_AMPLITUDE, Desk, open_settings,
                            peak_of, store_settings, wait_requests, window_manager)
from dictation_desk import press as press_combination
from harness import wait_until
from keyboard import press
from microphone import recording_sources, recording_streams
from target_window import TargetWindow
from x_window import main_window_id, settled_picture, wait_hidden, wait_shown, wait_window, window_state

LOGIN_DIALOG = (420, 650)
AUTOSTART_ENTRY = "com.quillmarch.tide.desktop"

# The dialog's keyboard order: the close button, the three tabs, the active tab's controls,
# then "Cancel" and "Save Changes".
TO_APPEARANCE = 4
# The General tab's controls with retrieval context off: language, retrieval, insertion
# method, automatic rewrite, hotkey, start on login.
GENERAL_CONTROLS = 6
TO_HOTKEY = TO_APPEARANCE + 5
# The Audio tab's controls: the microphone list, its refresh button and the three visualizers.
AUDIO_CONTROLS = 5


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
    # The list takes keys once the page has the reply: until then it is disabled and Tab
    # passes it by. The refresh icon beside it turns while the stores load, so a still
    # picture says they are in.
    settled_picture(window)
    press(window, "Tab", "c")
    requests = wait_requests(product, "the switch, the fresh configuration and the fresh store list",
                             lambda r: len(api_calls(r[before:])) >= 5)

    assert api_calls(requests[before:]) == [
        ("GET", "/settings/rag-config", "valid"),
        ("GET", "/documents-debug/gemini/stores", "valid"),
        ("POST", "/documents-debug/gemini/stores/customer-replies-91bc/set-default", "valid"),
        ("GET", "/settings/rag-config", "valid"),
        ("GET", "/documents-debug/gemini/stores", "valid"),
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


def test_a_saved_hotkey_takes_over_from_the_old_one_at_once(product):
    """After the save the old combination is an ordinary key press for the application in front,
    and the new one starts and stops a dictation."""
    new_hotkey = "ctrl+shift+v"
    store_settings({"injectionMethod": "typing"})
    with window_manager():
        desk = Desk(product)
        desk.log_in()
        open_settings(product, desk.window)
        # The hotkey list: "c" picks its first "Ctrl+" entry, Ctrl+Shift+V; then past "Start on
        # system login" and "Cancel" to "Save Changes".
        press(desk.window, *tabs(TO_HOTKEY), "c", *tabs(3), "space")
        wait_hidden(desk.window)

        # A terminal reads raw key presses: a combination that reaches it is not the program's.
        target = TargetWindow("terminal", "Dictation target")
        try:
            target.focus()
            press_combination(HOTKEY)
            assert wait_until(lambda: target.text() == "v"), \
                f"the old combination did not reach the application in front; it holds {target.text()!r}"
            assert not window_state(desk.window).viewable, "the old combination showed the overlay"
            assert desk.events("in", "flux:start") == [], "the old combination started a speech session"

            press_combination(new_hotkey)
            wait_shown(desk.window, OVERLAY)
            assert wait_until(recording_streams), "the new combination did not take the microphone"
            desk.speak()
            press_combination(new_hotkey)
            desk.wait_ended()
            assert wait_until(lambda: target.text() == "v" + SPOKEN), f"the terminal holds {target.text()!r}"
            assert len(desk.events("in", "flux:start")) == 1
        finally:
            target.close()


def test_a_saved_microphone_is_the_one_capture_opens_after_a_restart(product):
    headset, headset_sink = os.environ["TIDE_TEST_HEADSET"], os.environ["TIDE_TEST_HEADSET_SINK"]
    chosen = f"[Audio] Selected device set to: {headset}"
    with window_manager():
        desk = Desk(product)
        program = desk.log_in()
        open_settings(product, desk.window)
        general_tab = settled_picture(desk.window)
        press(desk.window, *tabs(3), "space")
        # The refresh button's icon turns while the devices are being listed: once the picture
        # holds still, the list is in and can take the keyboard.
        settled_picture(desk.window, unlike=general_tab)
        # "t" picks the next microphone whose description begins with it, the headset (the
        # default one, "Tide-Test-Microphone", is listed first and chosen); then past the
        # refresh button, the visualizers and "Cancel" to "Save Changes".
        press(desk.window, *tabs(2), "t", *tabs(AUDIO_CONTROLS + 1), "space")
        wait_hidden(desk.window)
        program.wait_line(chosen)

        program.stop()
        program = desk.start()
        # The page hands the stored choice over as it starts, before any dictation.
        program.wait_line(chosen)

        press_combination(HOTKEY)
        wait_shown(desk.window, OVERLAY)
        program.wait_line(f"[Audio] Using device: {headset}")
        assert wait_until(recording_sources) == [headset], recording_sources()
        # Only the headset hears the tone: it reaches the backend only through the headset.
        session = desk.speak(sink=headset_sink)
        press_combination(HOTKEY)
        desk.wait_ended()
        assert abs(peak_of(desk.session_audio(session["id"])) - TONE_AMPLITUDE) < 0.05
