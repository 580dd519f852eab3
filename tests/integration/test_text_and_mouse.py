"""Text from the page lands in another X11 application; clicks anywhere reach the page."""

import subprocess
import time

import pytest

from dictation_desk import window_manager
from harness import BUILD_DIR, wait_until

TEXT_ENTRY = BUILD_DIR / "tests" / "text_inject" / "tide_text_entry_window"


class TextEntryWindow:
    """The small GTK text-entry program of the text-insertion tests."""

    def __init__(self, title: str) -> None:
        self.process = subprocess.Popen([str(TEXT_ENTRY), title], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        line = self.process.stdout.readline().split()
        assert line and line[0] == "ready", line
        self.window_id = line[1]

    def focus(self) -> None:
        subprocess.run(["xdotool", "windowactivate", "--sync", str(int(self.window_id, 16))], check=True)

    def text(self) -> str:
        self.process.stdin.write("text\n")
        self.process.stdin.flush()
        return bytes.fromhex(self.process.stdout.readline().split(" ", 1)[1].strip()).decode()

    def clicks(self) -> list[int]:
        self.process.stdin.write("clicks\n")
        self.process.stdin.flush()
        return [int(n) for n in self.process.stdout.readline().split()[1:]]

    def close(self) -> None:
        self.process.kill()
        self.process.wait()


@pytest.fixture
def entries():
    """Opens application windows under a window manager; closes them at the end."""
    opened = []

    def open_window(title: str) -> TextEntryWindow:
        window = TextEntryWindow(title)
        opened.append(window)
        return window

    with window_manager():
        yield open_window
        for window in opened:
            window.close()


def clipboard() -> str:
    return subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True).stdout



def test_typing_lands_in_the_focused_application(controller, harness, entries):
    target = entries("Typing target")
    target.focus()
    text = "héllo wörld 😀 世界\tnext\nline"
    reply = controller.invoke("inject_text_cmd", {"text": text, "method": "typing", "restoreFocus": True})
    assert reply.ok, reply
    assert wait_until(lambda: target.text() == text) , target.text()
    assert f"[Hostra] inject_text_cmd called with text length: {len(text.encode())}, method: typing" in harness.out_lines()


def test_paste_goes_to_the_saved_window_and_the_clipboard_comes_back(controller, harness, entries):
    target, elsewhere = entries("Paste target"), entries("Elsewhere")
    subprocess.run(["xclip", "-selection", "clipboard"], input=b"users own text", check=True)
    target.focus()
    assert controller.invoke("save_focused_window_cmd").ok
    elsewhere.focus()

    reply = controller.invoke("inject_text_cmd", {"text": "dictated words", "method": "clipboard"})
    assert reply.ok, reply
    assert wait_until(lambda: target.text() == "dictated words"), target.text()
    assert elsewhere.text() == ""
    time.sleep(2.5)
    assert clipboard() == "users own text"


def test_a_target_closed_during_the_dictation_gets_nothing_and_the_text_waits_on_the_clipboard(
        controller, harness, entries):
    target, elsewhere = entries("Closed target"), entries("Elsewhere")
    subprocess.run(["xclip", "-selection", "clipboard"], input=b"users own text", check=True)
    target.focus()
    assert controller.invoke("save_focused_window_cmd").ok
    elsewhere.focus()
    # A paste where the focus is, whose restore of the user's text falls due 2 s later.
    assert controller.invoke("inject_text_cmd", {"text": "first", "method": "clipboard", "restoreFocus": False}).ok
    assert wait_until(lambda: elsewhere.text() == "first"), elsewhere.text()
    target.close()

    for method in ("clipboard", "typing"):
        text = f"dictated by {method}"
        reply = controller.invoke("inject_text_cmd", {"text": text, "method": method, "restoreFocus": True})
        assert not reply.ok and reply.error == "Failed to restore window focus", reply
        assert clipboard() == text
    harness.wait_line("[TextInject] Text not inserted (Failed to restore window focus): it is left on the clipboard")
    # Past the first paste's restore: it was called off, and the words are still there.
    time.sleep(2.5)
    assert clipboard() == "dictated by typing"
    assert elsewhere.text() == "first"


def test_typing_without_a_window_manager_goes_to_the_saved_window_not_the_one_under_the_pointer(
        controller, harness):
    # No window manager: keys go to the focus window, or with the focus on the root window
    # to whichever window is under the pointer.
    target, other = TextEntryWindow("Typing target"), TextEntryWindow("Under the pointer")
    try:
        subprocess.run(["xdotool", "windowfocus", "--sync", str(int(target.window_id, 16))], check=True)
        assert controller.invoke("save_focused_window_cmd").ok
        other_id = str(int(other.window_id, 16))
        subprocess.run(["xdotool", "windowfocus", "--sync", other_id], check=True)
        subprocess.run(["xdotool", "mousemove", "--window", other_id, "--sync", "20", "20"], check=True)

        text = "héllo 世界 😀"
        reply = controller.invoke("inject_text_cmd", {"text": text, "method": "typing", "restoreFocus": True})
        assert reply.ok, reply
        assert wait_until(lambda: target.text() == text), target.text()
        assert other.text() == ""
    finally:
        target.close()
        other.close()


def test_held_hotkey_modifiers_do_not_change_what_lands(controller, harness, entries):
    target = entries("Modifiers")
    target.focus()
    subprocess.run(["xdotool", "keydown", "super", "keydown", "alt"], check=True)
    try:
        assert controller.invoke("save_focused_window_cmd").ok
        assert controller.invoke("inject_text_cmd", {"text": "typed", "method": "typing"}).ok
        assert controller.invoke("inject_text_cmd", {"text": " pasted", "method": "clipboard"}).ok
        assert wait_until(lambda: target.text() == "typed pasted"), target.text()
    finally:
        subprocess.run(["xdotool", "keyup", "alt", "keyup", "super"], check=True)


def test_cursor_position_and_clicks_anywhere_reach_the_page(controller, harness, entries):
    target = entries("Click target")
    subprocess.run(["xdotool", "mousemove", "--sync", "123", "456"], check=True)
    assert controller.invoke("get_cursor_position_cmd").value == [123, 456]

    controller.listen("global-mouse-click")
    assert controller.invoke("start_mouse_hook_cmd").ok
    geometry = subprocess.run(["xdotool", "getwindowgeometry", str(int(target.window_id, 16))],
                              capture_output=True, text=True).stdout
    x, y = (int(v) for v in geometry.split("Position: ")[1].split()[0].split(","))
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + 50), str(y + 60), "click", "1", "click", "2",
                    "click", "3"], check=True)
    controller.wait_event("global-mouse-click", count=2)
    time.sleep(0.5)
    clicks = [e["payload"] for e in controller.events if e["event"] == "global-mouse-click"]
    assert clicks == [[x + 50, y + 60]] * 2, clicks
    assert wait_until(lambda: target.clicks() == [1, 1, 1]), target.clicks()

    assert controller.invoke("stop_mouse_hook_cmd").ok
    subprocess.run(["xdotool", "click", "1"], check=True)
    time.sleep(0.5)
    assert len([e for e in controller.events if e["event"] == "global-mouse-click"]) == 2
