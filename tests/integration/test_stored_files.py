"""The real program with its own files damaged, of the wrong shape or in the way, its folders
read-only, its hotkey held by another program, in a Wayland session, and with a renewal answered
late: nothing the user set or logged in with is lost without a word, and what the program shows
is what is in force."""

from __future__ import annotations

import contextlib
import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from dictation_desk import LOGGED_IN_AS, SETTINGS_KEY
from harness import wait_until
from product import LOGGED_OUT_MENU, ProductSession
from test_paste_targets import GRAB_CTRL_SHIFT_V
from x_window import capture, count_pixels, main_window_id, wait_shown

STORED_LOGIN_NOTICE = "The stored login could not be read: please log in again"
STORED_LOGIN_LINE = "[Auth] The stored login could not be read: "
NOT_KEPT = "[Auth] Tokens kept in memory; the auth file could not be saved"
HOTKEY_TAKEN = "Hotkey Super+Alt+V not available (another program holds it): use Start Dictation"
WAYLAND_NOTICE = "Wayland session: hotkey and text insertion reach X11 apps only"
WAYLAND_LINE = ("[Hostra] Wayland session: the windows run through XWayland; the hotkey and text insertion reach "
                "X11 applications only")
LOGIN_DIALOG = (420, 650)
# The stripe beside the login dialog's note that the stored login could not be read.
NOTE_AMBER = (0xF5, 0x9E, 0x0B)
GRAB_SUPER_ALT_V = GRAB_CTRL_SHIFT_V.replace("4 | 1", "64 | 8").replace("Control | Shift", "Super (Mod4) | Alt (Mod1)")


def data_folder() -> Path:
    return Path(os.environ["XDG_DATA_HOME"]) / "com.quillmarch.tide"


class ReadOnly:
    """A folder made read-only for everyone, root included (a read-only bind mount of itself):
    the tests run as root, whom file modes do not stop."""

    def __init__(self, folder: Path) -> None:
        self.folder = folder
        subprocess.run(["mount", "--bind", str(folder), str(folder)], capture_output=True, text=True)
        mounted = subprocess.run(["mount", "-o", "remount,bind,ro", str(folder)], capture_output=True, text=True)
        if mounted.returncode != 0:
            subprocess.run(["umount", str(folder)], capture_output=True)
            pytest.skip(f"cannot make a read-only folder here: {mounted.stderr.strip()}")

    def __enter__(self) -> Path:
        return self.folder

    def __exit__(self, *_) -> None:
        subprocess.run(["umount", str(self.folder)], check=True)


@contextlib.contextmanager
def held_by_another_program(grab_script: str):
    """A key combination grabbed by another X client for as long as the block runs."""
    grab = subprocess.Popen(["/usr/bin/python3", "-c", grab_script], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    try:
        assert grab.stdout.readline().strip() == "ready"
        yield
    finally:
        grab.kill()
        grab.wait()


def login_with_link(product: ProductSession, env: dict | None = None, run_as: int | None = None) -> None:
    """A login as the browser ends it: the link handed to a second launch."""
    assert product.second_launch(product.login_link(), env=env, run_as=run_as) == 0
    product.wait_menu("the logged-in menu", lambda menu: LOGGED_IN_AS in menu)


# What an earlier run, a crash or another program may have left as auth.json; the valid user
# beside a token of the wrong type shows that one bad field is enough for the note.
USER = {"id": "user-1", "email": "someone@example.com", "name": None, "profileImage": None}
DAMAGED_AUTH_FILES = {
    "garbage": b"\x00\xffnot json at all",
    "truncated": b'{"accessToken":"tide-sealed:v1:AAAA","refreshToken":"tide-se',
    "a token of the wrong type": json.dumps({"accessToken": 5, "refreshToken": "plain-refresh-token-1",
                                             "user": USER}).encode(),
    "a user of the wrong types": json.dumps({"user": {"id": 1, "email": ["a"]}}).encode(),
    "the wrong record shape": json.dumps([["accessToken", "a"], ["refreshToken", "r"]]).encode(),
}


# A user id other than root's, whom file modes stop.
OTHER_USER = 65534


@contextlib.contextmanager
def program_files(as_other_user: bool):
    """Where the program keeps its files, the environment and the user to run it with: the
    test's own, or a HOME, data and runtime folder of their own for another user."""
    if not as_other_user:
        yield data_folder(), None, None
        return
    home = Path(tempfile.mkdtemp(prefix="tide-other-user."))
    try:
        env = {"HOME": str(home), "XDG_DATA_HOME": str(home / "data"), "XDG_CONFIG_HOME": str(home / "config"),
               "XDG_CACHE_HOME": str(home / "cache"), "XDG_RUNTIME_DIR": str(home / "runtime")}
        for name in ("data", "config", "cache", "runtime"):
            (home / name).mkdir(mode=0o700)
        yield home / "data" / "com.quillmarch.tide", env, OTHER_USER
    finally:
        shutil.rmtree(home, ignore_errors=True)


def hand_over(folder: Path, uid: int) -> None:
    """Gives the HOME the folder is in, with everything in it, to uid."""
    for directory, _, files in os.walk(folder.parents[1]):
        for name in [directory, *(os.path.join(directory, f) for f in files)]:
            os.chown(name, uid, uid)


@pytest.mark.parametrize("content", DAMAGED_AUTH_FILES.values(), ids=DAMAGED_AUTH_FILES.keys())
def test_a_stored_login_that_cannot_be_read_is_named_and_kept_aside_before_a_login_replaces_it(product, content):
    check_unreadable_login(product, content, as_other_user=False)


def test_a_stored_login_its_user_may_not_read_is_named_and_kept_aside_before_a_login_replaces_it(product):
    """A sound file of mode 000, read by a user other than root, whom the mode does not stop."""
    sound = json.dumps({"accessToken": "plain-access-token-1", "refreshToken": "plain-refresh-token-1",
                        "user": USER}).encode()
    program = check_unreadable_login(product, sound, as_other_user=True)
    assert "Permission denied" in program.wait_line_starting(STORED_LOGIN_LINE)


def check_unreadable_login(product: ProductSession, content: bytes, as_other_user: bool):
    with program_files(as_other_user) as (folder, env, run_as):
        folder.mkdir(parents=True)
        (folder / "auth.json").write_bytes(content)
        if run_as is not None:
            hand_over(folder, run_as)
            (folder / "auth.json").chmod(0)

        program = product.launch(env=env, run_as=run_as)
        program.wait_line_starting(STORED_LOGIN_LINE)
        menu = product.wait_menu("the notice above the logged-out menu", lambda menu: STORED_LOGIN_NOTICE in menu)
        assert menu == [STORED_LOGIN_NOTICE, "-", *LOGGED_OUT_MENU]
        assert (folder / "auth.json").read_bytes() == content, "the file changed before anything replaced it"
        # The login dialog the start shows says why it asks: a stripe 3 px wide beside the note.
        state = wait_shown(main_window_id(), LOGIN_DIALOG)
        assert wait_until(lambda: count_pixels(capture(state), NOTE_AMBER) > 30, timeout=10), \
            count_pixels(capture(state), NOTE_AMBER)

        login_with_link(product, env, run_as)
        assert (folder / "auth.json.damaged").read_bytes() == content
        assert STORED_LOGIN_NOTICE not in product.wait_menu("the notice gone", lambda m: STORED_LOGIN_NOTICE not in m)
        return program


def test_a_sound_stored_login_gives_no_note(product):
    program = product.launch(product.login_link())
    product.wait_menu("the logged-in menu", lambda menu: LOGGED_IN_AS in menu)
    program.stop()
    again = product.launch()
    product.wait_menu("the logged-in menu", lambda menu: LOGGED_IN_AS in menu)
    assert not any(line.startswith(STORED_LOGIN_LINE) for _, line, _ in again.lines)
    assert not list(data_folder().glob("auth.json.damaged*"))


@pytest.mark.parametrize("obstacle", ["a directory at auth.json", "a read-only HOME"])
def test_a_login_that_cannot_be_stored_works_for_this_run_and_names_the_obstacle(product, tmp_path, obstacle):
    if obstacle == "a directory at auth.json":
        (data_folder() / "auth.json").mkdir(parents=True)
        check_login(product, None, "auth.json")
    else:
        home = tmp_path / "read-only-home"
        home.mkdir()
        with ReadOnly(home):
            env = {"HOME": str(home), "XDG_DATA_HOME": None, "XDG_CONFIG_HOME": None, "XDG_CACHE_HOME": None}
            check_login(product, env, "Read-only file system")


def check_login(product: ProductSession, env: dict | None, obstacle: str) -> None:
    program = product.launch(env=env)
    login_with_link(product)
    line = program.wait_line_starting(NOT_KEPT)
    assert obstacle in line, line
    note = program.wait_line_starting("[AuthService] Logged in for this run only; the login could not be stored:")
    assert obstacle in note, note


# settings.json as the user, an older build or a damaged disk may have left it: what the page
# writes about it, and what the file holds afterwards.
@pytest.mark.parametrize("record, line", [
    ({"hotkey": ["win", "alt"], "language": "fr"},
     '[Settings] The stored "hotkey" is a list, not one of win_alt_v, ctrl_shift_v, ctrl_alt_v, ctrl_backtick; '
     'using the default "win_alt_v"'),
    ({"autoStart": "yes", "language": "fr"},
     '[Settings] The stored "autoStart" is a string, not true or false; using the default false'),
    ("fr",
     "[Settings] The settings file's record cannot be read (it is a string, not a settings record); using the "
     "defaults; the record is kept aside at the next save"),
], ids=["a hotkey of the wrong type", "a flag of the wrong type", "the wrong record shape"])
def test_a_settings_field_or_record_that_cannot_be_used_is_named_and_the_rest_stays(product, record, line):
    folder = data_folder()
    folder.mkdir(parents=True)
    settings = folder / "settings.json"
    settings.write_text(json.dumps({SETTINGS_KEY: record}))

    program = product.launch()
    program.wait_line(line)
    # The hotkey in force is registered: nothing refused it.
    assert not any("Failed to register global" in text for _, text, _ in program.lines), program.lines
    assert json.loads(settings.read_text()) == {SETTINGS_KEY: record}, "the file changed without a save"


def test_the_settings_file_is_applied_from_a_read_only_data_folder(product, tmp_path):
    """The language in settings.json reaches the page every time, also when the data folder the
    web view keeps its storage in is read-only and an older copy lies there."""
    folder = data_folder()
    folder.mkdir(parents=True)
    (folder / "settings.json").write_text(json.dumps({SETTINGS_KEY: {"hotkey": "ctrl_alt_v"}}))
    first = product.launch()
    first.wait_line_starting("[Tray] System tray created")
    first.stop()
    (folder / "settings.json").write_text(json.dumps({SETTINGS_KEY: {"hotkey": "ctrl_shift_v"}}))
    other_home = tmp_path / "other-home"
    other_home.mkdir()
    with ReadOnly(folder):
        # The page asks for the file's hotkey, which another program holds: the failure names
        # the accelerator it asked for.
        with held_by_another_program(GRAB_CTRL_SHIFT_V):
            program = product.launch(env={"HOME": str(other_home)})
            failed = program.wait_line_starting("[Hotkey] Failed to register global shortcut:")
            assert "Ctrl+Shift+V" in failed, failed


def test_a_hotkey_another_program_holds_is_named_in_the_tray_menu(product):
    with held_by_another_program(GRAB_SUPER_ALT_V):
        program = product.launch()
        menu = product.wait_menu("the hotkey's notice", lambda menu: HOTKEY_TAKEN in menu)
        assert menu == [HOTKEY_TAKEN, "-", *LOGGED_OUT_MENU]
        # Only a Wayland session gets the Wayland line.
        assert not any("Wayland" in line for _, line, _ in program.lines), program.lines


def test_a_wayland_session_runs_the_windows_through_xwayland_and_says_what_the_hotkey_reaches(product):
    # The test's X server plays XWayland; no Wayland compositor answers at WAYLAND_DISPLAY, so a
    # program that tried the Wayland backend would not start.
    program = product.launch(env={"XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": "wayland-absent"})
    program.wait_line(WAYLAND_LINE)
    menu = product.wait_menu("the session's notice", lambda menu: WAYLAND_NOTICE in menu)
    assert menu == [WAYLAND_NOTICE, "-", *LOGGED_OUT_MENU]
    assert sum(line == WAYLAND_LINE for _, line, _ in program.lines) == 1


def test_a_renewal_answered_after_its_callers_stopped_waiting_keeps_the_tray_the_file_and_the_page_agreed(product):
    """A stored login whose access token ends within ten minutes is renewed as the program
    starts; the backend answers that renewal 15 s late, after the page stopped waiting (10 s),
    having spent the refresh token by then."""
    # Stored as an older build left them (plain tokens are still read): a login made a while ago.
    pair = product.backend.control("POST", "tokens", {"accessTokenTtlSeconds": 300})
    auth_file = data_folder() / "auth.json"
    auth_file.parent.mkdir(parents=True)
    before = json.dumps({"accessToken": pair["access_token"], "refreshToken": pair["refresh_token"]})
    auth_file.write_text(before)
    refreshes_before = len(product.requests("/auth/refresh"))
    product.backend.control("POST", "faults", {"path": "/auth/refresh", "delayMs": 15_000})

    program = product.launch()
    program.wait_line_starting("[AuthService] Token refresh error:", timeout=30)
    program.wait_line("[Auth] Tokens saved", timeout=40)
    refreshes = [r for r in product.requests("/auth/refresh")[refreshes_before:] if r["method"] == "POST"]
    assert len(refreshes) == 1, refreshes
    assert auth_file.read_text() != before, "the late pair did not reach the auth file"
    assert "Login to Quillmarch" not in product.wait_menu("still logged in", lambda menu: "Logout" in menu)
    assert "[Auth] Auth data cleared" not in program.out_lines()
