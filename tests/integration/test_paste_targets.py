"""One dictation pasted into every kind of window a user types in: a GTK text entry, xterm and a
VTE terminal, each running a shell whose input goes to a file; what arrives is compared byte for
byte with what was dictated."""

from __future__ import annotations

import os
import shlex
import subprocess

import pytest

from dictation_desk import window_manager
from harness import BUILD_DIR, wait_until
from target_window import TargetWindow

DICTATED = "Grüße aus Köln, café 東京 😀 done"


class Terminal:
    """A terminal whose shell copies every byte typed or pasted into it to a file, untouched:
    the line discipline is raw, so nothing waits for Enter and nothing is echoed."""

    def __init__(self, kind: str, folder) -> None:
        self.received = folder / f"{kind}.received"
        title = f"Paste target {kind}"
        script = f"stty raw -echo; exec cat > {shlex.quote(str(self.received))}"
        if kind == "xterm":
            command = ["xterm", "-u8", "-T", title, "-e", "sh", "-c", script]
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


@pytest.mark.parametrize("kind", ["entry", "xterm", "lxterminal"])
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
