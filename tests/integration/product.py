"""The real program (build/quillmarch-tide, the product page included) in the test's
desktop session, driven only from outside, as a user's desktop would.

A ProductSession puts together what a full-stack test needs:
- the stand-in backend on the address the build was configured with (the page and the
  tray reach the backend there), with its request record as the oracle; or, for network
  faults, the stand-in elsewhere and a relay that a test can cut on that address;
- a stand-in default browser that follows the backend's sign-in (stand_in_browser.py);
- the built program registered as the handler of "quillmarch:" links by the same script
  the README's run command uses, so the browser's login link starts a second launch;
- a StatusNotifierWatcher, so the program's tray icons register over D-Bus and their menus
  can be read and clicked;
- launches of the program with their output collected.
"""

from __future__ import annotations

import os
import re
import subprocess
import time
import urllib.parse
from pathlib import Path

from backend import StandInBackend
from harness import BUILD_DIR, PRODUCT, Program
from relay import TcpRelay
from stand_in_browser import StandInBrowser
from status_notifier import StatusNotifierWatcher, TrayItem, labels

REPO = Path(__file__).resolve().parents[2]
SETUP_COMPLETE = "[Hostra] Setup complete. Press your hotkey to start dictation."
TRAY_ID = "quillmarch-tide-main_tray"

LOGGED_OUT_MENU = ["Login to Quillmarch", "-", "About Quillmarch Tide", "-", "Quit"]


def configured_backend_url() -> str:
    """The backend address the build was configured with (the CMake cache's TIDE_BACKEND_URL)."""
    if os.environ.get("TIDE_BACKEND_URL"):
        return os.environ["TIDE_BACKEND_URL"]
    cache = (BUILD_DIR / "CMakeCache.txt").read_text()
    match = re.search(r"^TIDE_BACKEND_URL:\w+=(.*)$", cache, re.MULTILINE)
    assert match, f"no TIDE_BACKEND_URL in {BUILD_DIR / 'CMakeCache.txt'}"
    return match.group(1)


BACKEND_URL = configured_backend_url().rstrip("/")


def use_home_folders(home: Path) -> None:
    """Points this process's (and so the program's) data, config and cache folders at new folders
    under `home`: a run outside pytest starts with a fresh login and fresh settings."""
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        folder = home / name.lower()
        folder.mkdir()
        os.environ[name] = str(folder)


def register_link_handler(executable: Path = PRODUCT) -> None:
    subprocess.run([str(REPO / "scripts" / "register-link-handler.sh"), str(executable)], check=True,
                   capture_output=True, text=True)


class ProductSession:
    def __init__(self, home: Path, relayed: bool = False) -> None:
        self.programs: list[Program] = []
        self.relay: TcpRelay | None = None
        if relayed:
            self.backend = StandInBackend()
            try:
                compiled_in = urllib.parse.urlsplit(BACKEND_URL)
                stand_in = urllib.parse.urlsplit(self.backend.url)
                self.relay = TcpRelay((compiled_in.hostname, compiled_in.port), (stand_in.hostname, stand_in.port))
            except BaseException:
                self.backend.stop()
                raise
        else:
            self.backend = StandInBackend(address=BACKEND_URL)
        try:
            self.browser = StandInBrowser(home / "browser")
            register_link_handler()
            self.watcher = StatusNotifierWatcher()
        except BaseException:
            if self.relay:
                self.relay.close()
            self.backend.stop()
            raise

    # The program

    def launch(self, *args: str, timeout: float = 30, env: dict | None = None, run_as: int | None = None) -> Program:
        """Starts the program and waits until its setup has completed; env and run_as as for Program."""
        program = Program(PRODUCT, *args, env=env, run_as=run_as)
        self.programs.append(program)
        program.wait_line(SETUP_COMPLETE, timeout)
        return program

    def second_launch(self, *args: str, timeout: float = 20, env: dict | None = None,
                      run_as: int | None = None) -> int:
        """A launch while the program runs: it hands its arguments over and exits."""
        program = Program(PRODUCT, *args, env=env, run_as=run_as)
        self.programs.append(program)
        return program.process.wait(timeout)

    def tray(self) -> TrayItem:
        return self.watcher.item_with_id(TRAY_ID)

    def wait_menu(self, what: str, condition, timeout: float = 20) -> list:
        """Waits until condition(menu labels) holds; fails with what was expected and seen."""
        deadline = time.monotonic() + timeout
        while True:
            menu = labels(self.tray().menu_layout())
            if condition(menu):
                return menu
            if time.monotonic() > deadline:
                raise TimeoutError(f"tray menu: expected {what}, last seen {menu!r}")
            time.sleep(0.2)

    # The backend

    def login_link(self) -> str:
        """A login link with a fresh pair of tokens, as the browser's sign-in ends at."""
        return self.backend.control("POST", "tokens", {})["login_url"]

    def requests(self, path: str | None = None) -> list[dict]:
        requests = self.backend.control("GET", "record")["requests"]
        return [r for r in requests if path is None or r["path"] == path]

    def close(self) -> None:
        for program in reversed(self.programs):
            program.stop()
        # Shown by pytest only when the test failed.
        for number, program in enumerate(self.programs, 1):
            # A login link's tokens are secrets like any other: the program's own lines
            # mask them, and so does this account of how it was launched.
            arguments = [re.sub(r"(_token=)[^&]*", r"\1***", argument) for argument in program.process.args[1:]]
            print(f"--- launch {number}: {arguments!r}, exit {program.process.returncode}")
            for stream, line, at in program.lines:
                print(f"{at:7.3f} {stream} {line}")
        self.watcher.close()
        if self.relay:
            self.relay.close()
        self.backend.stop()
