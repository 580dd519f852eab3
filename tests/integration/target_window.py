"""The application a user dictates into, as a process of its own: a small GTK window that takes
the keyboard focus and reports what reached it.

Two kinds:
- "entry": a text-entry window (a GTK text view), which takes typed keys and Ctrl+V pastes;
- "terminal": a terminal-like window that reads raw key presses, as a terminal does; Ctrl with a
  letter arrives as a control character, so a paste with Ctrl+V does not bring text in;
- "late": the same, except that Ctrl+V fetches the clipboard 2.5 s later, as a remote-desktop
  viewer relaying the paste or a busy application does;
- "kitty": the same, except that it pastes the clipboard on Ctrl+Shift+V as kitty does, by the
  key's symbol in the active group (Ctrl+Shift+м is no paste), under kitty's window class.

Run as a program (python3 target_window.py KIND TITLE) it prints "ready 0x<window id>" once
shown and answers on stdin:
  "text"    -> "text <content as hexadecimal UTF-8 bytes>"
  "changed" -> "changed <CLOCK_MONOTONIC seconds of the last change, 0 before any>"
TargetWindow below starts it and speaks that protocol.
"""

from __future__ import annotations

import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve()


class TargetWindow:
    def __init__(self, kind: str, title: str) -> None:
        self.process = subprocess.Popen(["/usr/bin/python3", str(HERE), kind, title], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        assert line and line[0] == "ready", f"the {kind} window did not start: {line!r}"
        self.window_id = line[1]

    def _ask(self, command: str) -> str:
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().rstrip("\n").split(" ", 1)
        assert answer[0] == command, answer
        return answer[1] if len(answer) > 1 else ""

    def focus(self) -> None:
        subprocess.run(["xdotool", "windowactivate", "--sync", str(int(self.window_id, 16))], check=True)

    def text(self) -> str:
        return bytes.fromhex(self._ask("text")).decode()

    def changed_at(self) -> float:
        """When its text last changed, on the clock of time.monotonic(); 0 before any change."""
        return float(self._ask("changed"))

    def close(self) -> None:
        self.process.kill()
        self.process.wait()


def _run(kind: str, title: str) -> None:
    import gi

    gi.require_version("Gdk", "3.0")
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: F401 (GdkX11 gives windows their XID)

    if kind == "kitty":
        GLib.set_prgname("kitty")
    state = {"text": "", "changed": 0.0}
    window = Gtk.Window(title=title)
    window.set_default_size(400, 300)

    def changed(text: str) -> None:
        state["text"] = text
        state["changed"] = time.monotonic()

    if kind == "entry":
        view = Gtk.TextView()
        buffer = view.get_buffer()
        buffer.connect("changed", lambda b: changed(b.get_text(b.get_start_iter(), b.get_end_iter(), True)))
        window.add(view)
    else:
        view = Gtk.Label(xalign=0, yalign=0)
        view.set_can_focus(True)
        special = {Gdk.KEY_Return: "\n", Gdk.KEY_KP_Enter: "\n", Gdk.KEY_Tab: "\t"}

        def on_key(_widget, event) -> bool:
            if event.keyval == Gdk.KEY_BackSpace:
                changed(state["text"][:-1])
            else:
                char = special.get(event.keyval) or chr(Gdk.keyval_to_unicode(event.keyval) or 0)
                if char == "\0":
                    return True
                if event.state & Gdk.ModifierType.CONTROL_MASK and char.isascii() and char.isalpha():
                    if kind == "late" and char.lower() == "v":
                        GLib.timeout_add(2500, paste_clipboard)
                        return True
                    if kind == "kitty" and event.keyval == Gdk.KEY_V and event.state & Gdk.ModifierType.SHIFT_MASK:
                        GLib.idle_add(paste_clipboard)
                        return True
                    char = chr(ord(char.upper()) & 0x1F)
                changed(state["text"] + char)
            view.set_text(state["text"])
            return True

        def paste_clipboard() -> bool:
            def pasted(_clipboard, text) -> None:
                changed(state["text"] + (text or ""))
                view.set_text(state["text"])

            Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).request_text(pasted)
            return False

        window.connect("key-press-event", on_key)
        window.add(view)

    def on_map(widget, _event) -> bool:
        print(f"ready 0x{widget.get_window().get_xid():x}", flush=True)
        return False

    def on_command(channel, _condition) -> bool:
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        command = line.strip()
        if command == "text":
            print(f"text {state['text'].encode().hex()}", flush=True)
        elif command == "changed":
            print(f"changed {state['changed']}", flush=True)
        return True

    window.connect("map-event", on_map)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    view.grab_focus()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_command)
    Gtk.main()


if __name__ == "__main__":
    _run(sys.argv[1], sys.argv[2])
