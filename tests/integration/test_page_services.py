"""The page's services in the real program: its console on standard output, the settings
store across a restart, the hotkey from the X server to the page's handler, and the
session service against the stand-in backend from the page's own origin."""

import json
import subprocess
import time

from harness import HARNESS, Program


def out_line_index(program, text: str, timeout: float = 10) -> int:
    """Waits for a standard-output line equal to text; its index among those lines."""
    program.wait_line(text, timeout)
    lines = program.out_lines()
    assert text in lines, f"{text!r} came on standard error, not standard output"
    return lines.index(text)


def test_page_console_lines_reach_standard_output_one_line_each(controller, harness):
    # A silent level first: when the error line after it has arrived, it would have too.
    assert controller.step("log", level="info", message="[AuthService] a silent diagnostic").ok
    assert controller.step("log", level="error", message="[AuthService] Token refresh error:",
                           errorMessage="Load failed").ok
    assert controller.step("log", level="error", message="[AuthService] Token refresh failed:",
                           values=[401, {"error": "Unauthorized"}]).ok
    assert controller.step("console", level="log", values=["[App] two\nlines"]).ok

    first = out_line_index(harness, "[AuthService] Token refresh error: TypeError: Load failed")
    second = out_line_index(harness, '[AuthService] Token refresh failed: 401 {"error":"Unauthorized"}')
    third = out_line_index(harness, r"[App] two\nlines")
    assert first < second < third
    assert not any("a silent diagnostic" in line for _, line, _ in harness.lines)


def test_settings_saved_by_the_page_survive_a_restart(controller, fresh_home):
    first = Program(HARNESS)
    try:
        controller.wait_for_page()
        saved = controller.step("settings-save", patch={"hotkey": "ctrl_alt_v", "language": "pl"})
        assert saved.ok and saved.value == {"ok": True}, saved
    finally:
        first.stop()

    controller.hellos.clear()
    second = Program(HARNESS)
    try:
        controller.wait_for_page()
        loaded = controller.step("settings-load").value
        assert loaded["hotkey"] == "ctrl_alt_v" and loaded["language"] == "pl", loaded
        assert loaded["theme"] == "dark", "the keys not saved keep their defaults"
        stored = json.loads(controller.step("storage-get", key="quillmarch-settings-v2").value)
        assert list(stored) == list(loaded)
    finally:
        second.stop()


def test_hotkey_reaches_the_page_handler_once_at_the_press_and_once_at_the_release(controller, harness):
    reply = controller.step("hotkey-register", hotkey="ctrl_alt_v")
    assert reply.ok and reply.value == {"label": "Ctrl + Alt + V", "registered": True}, reply

    subprocess.run(["xdotool", "keydown", "ctrl+alt+v"], check=True)
    controller.wait_event("hotkey-handler", count=1)
    time.sleep(1.2)  # the user holds the keys past the keyboard's auto-repeat delay
    subprocess.run(["xdotool", "keyup", "ctrl+alt+v"], check=True)
    controller.wait_event("hotkey-handler", count=2)
    # Repeats while held would have reached the page before the release did.
    assert controller.step("hotkey-calls").value == 2

    # Swapping the hotkey releases the old combination.
    swapped = controller.step("hotkey-register", hotkey="ctrl_shift_v")
    assert swapped.value == {"label": "Ctrl + Shift + V", "registered": True}, swapped
    assert controller.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Ctrl+Alt+V"}).value is False
    assert controller.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Ctrl+Shift+V"}).value is True
    assert controller.step("hotkey-unregister").ok
    assert controller.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Ctrl+Shift+V"}).value is False


def test_page_completes_a_login_against_the_backend_from_its_own_origin(controller, harness, backend):
    pair = backend.control("POST", "tokens", {"accessTokenTtlSeconds": -1})
    reply = controller.step("auth", backendUrl=backend.url, method="completeLogin",
                            args=[pair["access_token"], pair["refresh_token"]])
    assert reply.ok and reply.value == {"success": True}, reply

    state = controller.invoke("get_auth_state_cmd").value
    assert state["user"]["email"] == "test.user@example.com"
    assert state["access_token"] not in (None, pair["access_token"]), "the expired token was renewed"
    assert [style["id"] for style in state["styles"]] == ["style-professional", "style-friendly", "style-bullets"]

    requests = [r for r in backend.control("GET", "record")["requests"] if r["method"] != "OPTIONS"]
    assert [(r["path"], r["status"]) for r in requests] == [
        ("/auth/me", 401), ("/auth/refresh", 200), ("/auth/me", 200), ("/styles", 200)]
    assert all(r["origin"] == "hostra://localhost" for r in requests)
    # No line of the page carries a token.
    for token in (pair["access_token"], pair["refresh_token"], state["access_token"], state["refresh_token"]):
        assert not any(token in line for _, line, _ in harness.lines)
