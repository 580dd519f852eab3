"""The program built with AddressSanitizer and UBSan (scripts/asan-build.sh), started
as on a plain X11 desktop: no StatusNotifier host on the bus, only an old XEmbed tray.
The tray library then falls back to icons of its own; nothing may touch memory it does
not own, and crafted links handed over by second launches must end neither process."""

import os
import subprocess
import threading
from pathlib import Path

import pytest
from gi.repository import Gio, GLib

from harness import BUILD_DIR, Program

ASAN_PROGRAM = Path(os.environ.get("TIDE_ASAN_BUILD_DIR", BUILD_DIR.parent / "build-asan")) / "quillmarch-tide"
XEMBED_TRAY = BUILD_DIR / "tests" / "tray" / "tide_xembed_tray"
SETUP_COMPLETE = "[Hostra] Setup complete. Press your hotkey to start dictation."
# GTK and GLib keep memory until exit on purpose; leaks are not what this looks for.
SANITIZER_ENV = {"ASAN_OPTIONS": "detect_leaks=0", "UBSAN_OPTIONS": "print_stacktrace=1"}
SANITIZER_REPORTS = ("AddressSanitizer", "runtime error:", "UndefinedBehaviorSanitizer")


class XEmbedTray:
    def __init__(self) -> None:
        self.process = subprocess.Popen([str(XEMBED_TRAY)], stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "ready", "the XEmbed tray did not start"
        self.docked: list[str] = []
        self._cond = threading.Condition()
        threading.Thread(target=self._collect, daemon=True).start()

    def _collect(self) -> None:
        for line in self.process.stdout:
            with self._cond:
                self.docked.append(line.split()[1])
                self._cond.notify_all()

    def wait_for_icons(self, count: int, timeout: float) -> list[str]:
        with self._cond:
            if not self._cond.wait_for(lambda: len(self.docked) >= count, timeout):
                raise TimeoutError(f"{count} icons expected in the XEmbed tray, {len(self.docked)} came")
            return list(self.docked)

    def stop(self) -> None:
        self.process.terminate()
        self.process.wait(10)


def status_notifier_host_runs() -> bool:
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          GLib.Variant("(s)", ("org.kde.StatusNotifierWatcher",)), GLib.VariantType("(b)"),
                          Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def sanitizer_reports(program: Program) -> list[str]:
    return [line for _, line, _ in program.lines if any(report in line for report in SANITIZER_REPORTS)]


@pytest.fixture(scope="module")
def running(tmp_path_factory):
    assert ASAN_PROGRAM.exists(), f"{ASAN_PROGRAM} is missing: run scripts/asan-build.sh"
    assert not status_notifier_host_runs(), "a StatusNotifier host runs: the fallback would not be taken"
    home = tmp_path_factory.mktemp("home")
    env = {**SANITIZER_ENV, **{name: str(home / name.lower()) for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                                                          "XDG_CACHE_HOME")}}
    tray = XEmbedTray()
    program = Program(ASAN_PROGRAM, env=env)
    try:
        program.wait_line(SETUP_COMPLETE, timeout=120)
        # The manifest's icon and the program's own one both fall back to the old tray.
        tray.wait_for_icons(2, timeout=60)
        yield program, env
        assert program.process.poll() is None, f"the program ended: {program.lines[-20:]!r}"
        assert sanitizer_reports(program) == []
    finally:
        program.stop()
        tray.stop()


def test_falls_back_to_the_old_tray_without_a_sanitizer_report(running):
    program, _ = running
    assert program.process.poll() is None, f"the program ended: {program.lines[-20:]!r}"
    assert sanitizer_reports(program) == []


@pytest.mark.parametrize("link", [
    "quillmarch:/..//evil/",
    "quillmarch:/.//x?access_token=secret-A&refresh_token=secret-R",
    "quillmarch://auth/callback/../..//x?access\t_token=secret-A",
    # Near the longest argument the system passes; logged unmasked, so cut in the log.
    "quillmarch://auth/callback?state=" + "x" * 120_000,
], ids=["dot-dot-double-slash", "dot-double-slash-with-tokens", "tab-in-a-token-name", "120-KB-link"])
def test_a_crafted_link_in_a_second_launch_is_handed_over(running, link):
    program, env = running
    handed_over = sum("Single instance callback" in line for line in program.out_lines())
    second = Program(ASAN_PROGRAM, link, env=env)
    assert second.process.wait(60) == 0, second.lines
    assert sanitizer_reports(second) == []
    program.wait_for_output(lambda lines: sum("Single instance callback" in l for l in lines) > handed_over, 30)
    assert program.process.poll() is None
    assert sanitizer_reports(program) == []
    assert not any("secret-" in line for _, line, _ in program.lines + second.lines)
    assert all(len(line.encode()) < 5000 for _, line, _ in program.lines)
