"""One dictation pasted into every kind of window a user types in: a GTK text entry, xterm, a
VTE terminal, st and a terminal the paste table does not know, each running a shell whose input
goes to a file; what arrives is compared byte for byte with what was dictated. And what must hold
around the paste: the user's clipboard comes back only while it still holds the dictated text, a
target that fetches the paste late still gets the dictated text, and text that cannot go in (no
window, nobody fetching it) stays on the clipboard."""

from __future__ import annotations

import os
import shlex
import signal
import subprocess
import threading
import time

import pytest

from dictation_desk import window_manager
from harness import BUILD_DIR, wait_until
from target_window import TargetWindow

DICTATED = "Grüße aus Köln, café 東京 😀 done"


class Terminal:
    """A terminal whose shell copies every byte typed or pasted into it to a file, untouched:
    the line discipline is raw, so nothing waits for Enter and nothing is echoed."""

    def __init__(self, kind: str, folder) -> None:
        self.received = folder / f"{kind.replace(' ', '-')}.received"
        title = f"Paste target {kind}"
        script = f"stty raw -echo; exec cat > {shlex.quote(str(self.received))}"
        if kind == "xterm":
            command = ["xterm", "-u8", "-T", title, "-e", "sh", "-c", script]
        elif kind == "st":
            command = ["st", "-t", title, "-e", "sh", "-c", script]
        elif kind == "unknown terminal":
            # A class the paste table does not hold, named as terminals name themselves.
            command = ["xterm", "-u8", "-class", "Quillterm", "-name", "quillterm", "-T", title,
                       "-e", "sh", "-c", script]
        else:
            command = ["lxterminal", "--no-remote", f"--title={title}", f"--command=sh -c {shlex.quote(script)}"]
        self.process = subprocess.Popen(command, env={**os.environ, "LC_ALL": "C.UTF-8"},
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$"],
                               capture_output=True, text=True, timeout=30).stdout.split()
        assert found, f"no {kind} window appeared"
        self.window_id = found[0]
        assert wait_until(self.received.exists, 15), f"the shell in {kind} did not start"

    def focus(self) -> None:
        subprocess.run(["xdotool", "windowactivate", "--sync", self.window_id], check=True)

    def text(self) -> str:
        return self.received.read_bytes().decode(errors="replace")

    def close(self) -> None:
        self.process.terminate()
        self.process.wait()


@pytest.fixture
def desktop():
    with window_manager():
        yield


def selection(name: str) -> str:
    return subprocess.run(["xclip", "-o", "-selection", name], capture_output=True, text=True).stdout


def hold_selection(name: str, text: str) -> None:
    # xclip stays behind to serve it: its output must not be ours, or reading ours would never end.
    subprocess.run(["xclip", "-selection", name], input=text.encode(), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


@pytest.mark.parametrize("kind", ["entry", "xterm", "lxterminal", "st", "unknown terminal"])
def test_the_same_dictation_lands_byte_for_byte_in_every_kind_of_window(controller, harness, desktop, tmp_path,
                                                                        kind):
    target = TargetWindow("entry", "Paste target") if kind == "entry" else Terminal(kind, tmp_path)
    elsewhere = TargetWindow("entry", "Elsewhere")
    try:
        hold_selection("clipboard", "the user's copy ✓")
        hold_selection("primary", "the user's selection ✓")
        target.focus()
        assert controller.invoke("save_focused_window_cmd").ok
        elsewhere.focus()

        reply = controller.invoke("inject_text_cmd", {"text": DICTATED, "method": "clipboard", "restoreFocus": True})

        assert reply.ok, reply
        assert wait_until(lambda: target.text() == DICTATED, 10), f"{kind} received {target.text()!r}"
        assert elsewhere.text() == ""
        # xterm pastes the PRIMARY selection, which held the text meanwhile: both come back.
        harness.wait_line("[TextInject] Restored original clipboard")
        assert selection("clipboard") == "the user's copy ✓"
        assert selection("primary") == "the user's selection ✓"
    finally:
        target.close()
        elsewhere.close()


GRAB_CTRL_SHIFT_V = """
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                       ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
display = x.XOpenDisplay(None)
keycode = x.XKeysymToKeycode(display, x.XStringToKeysym(b"v"))
x.XGrabKey(display, keycode, 4 | 1, x.XDefaultRootWindow(display), 0, 1, 1)  # Control | Shift, async
x.XSync(display, 0)
print("ready", flush=True)
sys.stdin.read()
"""


def test_a_terminal_gets_the_text_when_ctrl_shift_v_is_a_global_shortcut(controller, harness, desktop, tmp_path):
    # The dictation hotkey may be Ctrl+Shift+V: a paste with it would reach the grab, not the terminal.
    grab = subprocess.Popen(["/usr/bin/python3", "-c", GRAB_CTRL_SHIFT_V], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    terminal = Terminal("lxterminal", tmp_path)
    try:
        assert grab.stdout.readline().strip() == "ready"
        terminal.focus()
        assert controller.invoke("save_focused_window_cmd").ok

        reply = controller.invoke("inject_text_cmd", {"text": DICTATED, "method": "clipboard", "restoreFocus": True})

        assert reply.ok, reply
        assert wait_until(lambda: terminal.text() == DICTATED, 10), f"the terminal received {terminal.text()!r}"
    finally:
        terminal.close()
        grab.kill()
        grab.wait()


SELECTION_OWNER = BUILD_DIR / "tests" / "text_inject" / "tide_selection_owner"
RESTORED = "[TextInject] Restored original clipboard"
# A real (1x1, red) PNG image, as a screenshot tool would put on the clipboard.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763f8cf"
                    "c000000301010018dd8db00000000049454e44ae426082")
ROUND_TRIPS = {
    "text": {"UTF8_STRING": "the user's text, café 東京 😀".encode()},
    "an image only": {"image/png": PNG},
    "text and HTML": {"UTF8_STRING": "bold and plain".encode(), "text/html": b"<b>bold</b> and plain"},
    "text that is not UTF-8": {"STRING": "café crème".encode("latin-1"),
                               "text/plain;charset=ISO-8859-1": "naïve".encode("latin-1")},
}


def owned_forms() -> dict[str, bytes] | None:
    """Every form on the clipboard, read as another application would; None with no owner."""
    listed = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"], capture_output=True)
    if listed.returncode != 0:
        return None
    forms = {}
    for target in listed.stdout.decode().split():
        if target not in ("TARGETS", "TIMESTAMP"):
            forms[target] = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target],
                                           capture_output=True).stdout
    return forms


def hold_clipboard(forms: dict[str, bytes], folder) -> subprocess.Popen:
    arguments = []
    for i, (target, data) in enumerate(forms.items()):
        path = folder / f"form{i}"
        path.write_bytes(data)
        arguments.append(f"{target}={path}")
    owner = subprocess.Popen([str(SELECTION_OWNER), "CLIPBOARD", *arguments], stdout=subprocess.PIPE, text=True)
    assert owner.stdout.readline().strip() == "ready"
    return owner


def paste_and_wait_for_the_restore(controller, harness, target, text: str) -> None:
    restores = harness.out_lines().count(RESTORED) + harness.out_lines().count(f"{RESTORED} (empty)")
    target.focus()
    assert controller.invoke("save_focused_window_cmd").ok
    reply = controller.invoke("inject_text_cmd", {"text": text, "method": "clipboard", "restoreFocus": True})
    assert reply.ok, reply
    assert wait_until(lambda: target.text().endswith(text), 10), target.text()
    assert wait_until(lambda: harness.out_lines().count(RESTORED) + harness.out_lines().count(f"{RESTORED} (empty)")
                      > restores, 10), "the clipboard was not restored"


@pytest.mark.parametrize("case", ROUND_TRIPS.keys())
def test_the_clipboard_comes_back_byte_for_byte_in_every_form(controller, harness, desktop, tmp_path, case):
    target = TargetWindow("entry", "Paste target")
    try:
        # Twice in one run: the second paste must find and keep the clipboard as the first did.
        for attempt in (1, 2):
            owner = hold_clipboard(ROUND_TRIPS[case], tmp_path)
            try:
                assert owned_forms() == ROUND_TRIPS[case]
                paste_and_wait_for_the_restore(controller, harness, target, f" dictated {attempt}")
                assert owned_forms() == ROUND_TRIPS[case], f"attempt {attempt}"
            finally:
                owner.kill()
                owner.wait()
    finally:
        target.close()


def test_an_empty_clipboard_is_empty_again(controller, harness, desktop, tmp_path):
    # An owner that goes away leaves the clipboard to nobody.
    owner = hold_clipboard({"UTF8_STRING": b"gone"}, tmp_path)
    owner.kill()
    owner.wait()
    assert wait_until(lambda: owned_forms() is None), owned_forms()
    target = TargetWindow("entry", "Paste target")
    try:
        paste_and_wait_for_the_restore(controller, harness, target, "dictated")
        assert f"{RESTORED} (empty)" in harness.out_lines()
        assert owned_forms() is None
    finally:
        target.close()


def paste(controller, target, text: str, restore_focus: bool = True):
    target.focus()
    assert controller.invoke("save_focused_window_cmd").ok
    return controller.invoke("inject_text_cmd", {"text": text, "method": "clipboard", "restoreFocus": restore_focus})


def test_a_copy_made_right_after_a_paste_is_not_overwritten_by_the_restore(controller, harness, desktop):
    target = TargetWindow("entry", "Paste target")
    try:
        hold_selection("clipboard", "copied before")
        reply = paste(controller, target, "dictated")
        assert reply.ok and reply.value == {"outcome": "pasted"}, reply
        assert wait_until(lambda: target.text() == "dictated", 10), target.text()
        hold_selection("clipboard", "copied after the paste")

        harness.wait_line("[TextInject] The clipboard changed since the paste: the new content stays, the original "
                          "is not put back")
        assert RESTORED not in harness.out_lines()
        assert selection("clipboard") == "copied after the paste"
    finally:
        target.close()


def test_a_target_that_fetches_the_paste_late_gets_the_dictated_text_and_then_the_clipboard_comes_back(
        controller, harness, desktop):
    target = TargetWindow("late", "Late paste target")
    try:
        hold_selection("clipboard", "the user's copy")
        reply = paste(controller, target, "dictated late")
        # Not fetched within the second the insertion waits: the page is told it may not have arrived.
        assert reply.ok and reply.value == {"outcome": "unconfirmed"}, reply

        assert wait_until(lambda: target.text() != "", 10), "the target never pasted"
        assert target.text() == "dictated late"
        harness.wait_line(RESTORED)
        assert selection("clipboard") == "the user's copy"
    finally:
        target.close()


def test_a_paste_nobody_fetches_leaves_the_text_on_the_clipboard(controller, harness, desktop):
    # Ctrl+V reaches this window as a control character: nothing fetches the text.
    target = TargetWindow("terminal", "Paste target")
    try:
        hold_selection("clipboard", "the user's copy")
        reply = paste(controller, target, "dictated")
        assert reply.ok and reply.value == {"outcome": "unconfirmed"}, reply

        harness.wait_line("[TextInject] The window never fetched the paste in 10 s: the text is left on the "
                          "clipboard, the original clipboard is not put back", timeout=30)
        assert selection("clipboard") == "dictated"
        assert target.text() == "\x16"
    finally:
        target.close()


def test_with_no_window_to_receive_it_nothing_is_pasted_and_the_text_stays_on_the_clipboard(controller, harness,
                                                                                           desktop):
    target = TargetWindow("entry", "Paste target")
    try:
        hold_selection("clipboard", "the user's copy")
        target.focus()
        # A click on the bare desktop: the window manager takes the focus from every window.
        subprocess.run(["xdotool", "mousemove", "1900", "1060", "click", "1"], check=True)
        assert wait_until(lambda: "0x0" in subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"],
                                                          capture_output=True, text=True).stdout, 10)

        reply = controller.invoke("inject_text_cmd", {"text": "dictated", "method": "clipboard",
                                                      "restoreFocus": False})

        assert not reply.ok and reply.error == "No window to insert into", reply
        harness.wait_line("[TextInject] Text not inserted (No window to insert into): it is left on the clipboard")
        assert selection("clipboard") == "dictated"
        assert target.text() == ""
    finally:
        target.close()


@pytest.mark.parametrize("method", ["clipboard", "typing"])
def test_control_characters_never_reach_a_terminal(controller, harness, desktop, tmp_path, method):
    terminal = Terminal("xterm", tmp_path)
    try:
        terminal.focus()
        assert controller.invoke("save_focused_window_cmd").ok
        reply = controller.invoke("inject_text_cmd", {"text": "red\x1b[31m bell\x07 back\bspace\tend",
                                                      "method": method, "restoreFocus": True})
        assert reply.ok, reply
        expected = "red[31m bell backspace\tend"
        assert wait_until(lambda: terminal.text() == expected, 10), f"the terminal received {terminal.text()!r}"
        harness.wait_line("[TextInject] Dropped 3 control characters from the text")
    finally:
        terminal.close()


def test_the_dictated_text_is_offered_with_the_hint_that_keeps_it_out_of_clipboard_histories(controller, harness,
                                                                                          desktop, tmp_path):
    target = TargetWindow("entry", "Paste target")
    owner = hold_clipboard(ROUND_TRIPS["text and HTML"], tmp_path)
    try:
        reply = paste(controller, target, "private words")
        assert reply.ok, reply
        offered = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"], capture_output=True,
                                 text=True).stdout.split()
        assert "x-kde-passwordManagerHint" in offered, offered
        assert subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "x-kde-passwordManagerHint"],
                              capture_output=True).stdout == b"secret"
        # The user's own clipboard comes back as it was, without the hint.
        harness.wait_line(RESTORED)
        assert owned_forms() == ROUND_TRIPS["text and HTML"]
    finally:
        owner.kill()
        owner.wait()
        target.close()


CLIPBOARD_MANAGER = BUILD_DIR / "tests" / "text_inject" / "tide_clipboard_manager"


@pytest.mark.parametrize("with_manager", [True, False])
def test_at_quit_the_users_clipboard_goes_to_the_clipboard_manager(controller, harness, desktop, with_manager):
    manager = subprocess.Popen([str(CLIPBOARD_MANAGER)], stdout=subprocess.PIPE, text=True) if with_manager else None
    target = TargetWindow("entry", "Paste target")
    try:
        if manager:
            assert manager.stdout.readline().strip() == "ready"
        hold_selection("clipboard", "the user's copy ✓")
        assert paste(controller, target, "dictated").ok
        # Given back, the user's copy is held by the program itself from now on.
        harness.wait_line(RESTORED)

        harness.stop()

        if manager:
            assert manager.stdout.readline().split() == ["saved", "the user's copy ✓".encode().hex()]
            assert selection("clipboard") == "the user's copy ✓"
            assert "[TextInject] Handed the clipboard over to the clipboard manager" in harness.out_lines()
        else:
            assert ("[TextInject] No clipboard manager took the clipboard: it is empty once the program ends"
                    in harness.out_lines())
    finally:
        target.close()
        if manager:
            manager.kill()
            manager.wait()


def _xkb(operation):
    import ctypes

    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XkbGetState.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p]
    x.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    try:
        return operation(x, display)
    finally:
        x.XCloseDisplay(display)


def active_keyboard_group() -> int:
    """The keyboard group the X server has locked (0 for the first layout)."""
    import ctypes

    def read(x, display):
        state = (ctypes.c_ubyte * 32)()  # XkbStateRec begins with the group
        assert x.XkbGetState(display, 0x100, state) == 0
        return state[0]
    return _xkb(read)


@pytest.fixture
def russian_layout_active():
    """The user types Russian: layouts us and ru, the ru group locked, as its switch key leaves it."""
    subprocess.run(["setxkbmap", "-layout", "us,ru"], check=True)
    _xkb(lambda x, display: (x.XkbLockGroup(display, 0x100, 1), x.XSync(display, 0)))
    assert wait_until(lambda: active_keyboard_group() == 1, 5), "the ru group did not become active"
    yield
    subprocess.run(["setxkbmap", "-layout", "us"], check=True)


def test_kitty_pastes_with_a_non_latin_layout_active(controller, harness, desktop, russian_layout_active):
    # kitty reads Ctrl+Shift+V by the key's symbol in the active group: it must arrive as V, not м.
    target = TargetWindow("kitty", "Kitty target")
    try:
        reply = paste(controller, target, "привет, world")
        assert reply.ok, reply
        gesture = [line for line in harness.out_lines() if line.startswith("[TextInject] Paste gesture:")]
        assert gesture[-1].startswith("[TextInject] Paste gesture: Ctrl+Shift+V"), gesture
        assert wait_until(lambda: target.text() == "привет, world", 10), f"kitty received {target.text()!r}"
        # The user's group is active again afterwards.
        assert active_keyboard_group() == 1
    finally:
        target.close()


@pytest.mark.parametrize("layout, text", [
    # Latin letters are not in the active (ru) group: each is typed with a lent keycode.
    ("ru", "Meet at 10:30, ok? (files & the A-team) #42 quick brown fox jumps"),
    ("us", "Встреча в 10:30, хорошо? Ελληνικά γράμματα, ёжик и щука"),
])
def test_typing_stays_exact_while_the_target_stalls(controller, harness, desktop, request, layout, text):
    if layout == "ru":
        request.getfixturevalue("russian_layout_active")
    target = TargetWindow("terminal", "Typing target")
    try:
        target.focus()
        assert controller.invoke("save_focused_window_cmd").ok

        def stall():
            # The target stops reading for 0.3 s, as a busy application does, mid-typing.
            os.kill(target.process.pid, signal.SIGSTOP)
            time.sleep(0.3)
            os.kill(target.process.pid, signal.SIGCONT)

        staller = threading.Timer(0.1, stall)
        staller.start()
        reply = controller.invoke("inject_text_cmd", {"text": text, "method": "typing", "restoreFocus": True})
        staller.join()

        assert reply.ok, reply
        assert wait_until(lambda: target.text() == text, 10), f"the target received {target.text()!r}"
    finally:
        target.close()
