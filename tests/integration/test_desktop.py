"""The real program in a desktop session: login links, second launches, the tray over
D-Bus, autostart on disk and the global shortcut pressed on the X server."""

import os
import subprocess
import time
from pathlib import Path

import pytest

from harness import HARNESS, Program
from status_notifier import StatusNotifierWatcher, labels

LINK = "quillmarch://auth/callback?access_token=tok-A&refresh_token=tok-R"


@pytest.fixture
def watcher():
    w = StatusNotifierWatcher()
    yield w
    w.close()


def test_second_launch_hands_its_login_link_to_the_running_instance(controller, harness):
    second = Program(HARNESS, LINK)
    assert second.process.wait(20) == 0
    deep_link, single = controller.wait_event("deep-link-received")[0], controller.wait_event("single-instance")[0]
    assert controller.events.index(deep_link) < controller.events.index(single)
    assert deep_link["payload"] == {"urls": [LINK]}
    assert single["payload"] == {"args": [str(HARNESS), LINK], "cwd": os.getcwd()}
    # Tokens never reach a log line in the clear.
    assert not any("tok-A" in line or "tok-R" in line for _, line, _ in harness.lines)
    assert '[Hostra] Single instance callback - args: ["%s", "%s"]' % (
        HARNESS, LINK.replace("tok-A", "***").replace("tok-R", "***")) in harness.out_lines()


def test_second_launch_hands_over_every_argument_as_given(controller, harness):
    # Options of the desktop libraries and "--" separators are the program's arguments
    # like any other: nothing takes them away or acts on them.
    args = ["--gapplication-service", "--", "--help", "--display=:9", "--"]
    second = Program(HARNESS, *args)
    assert second.finish() == 0
    [single] = controller.wait_event("single-instance")
    assert single["payload"]["args"] == [str(HARNESS), *args]


def test_a_start_with_the_link_as_only_argument_delivers_it_twice(controller, fresh_home):
    program = Program(HARNESS, LINK)
    try:
        controller.wait_for_page()
        events = controller.wait_event("deep-link-received", count=2, timeout=10)
        assert [e["payload"] for e in events] == [{"urls": [LINK]}] * 2
    finally:
        program.stop()


def test_tray_menu_follows_the_session_and_its_items_act(watcher, controller, harness):
    tray = watcher.item_with_id("quillmarch-tide-main_tray")
    assert labels(tray.menu_layout()) == ["Login to Quillmarch", "-", "About Quillmarch Tide", "-", "Quit"]

    assert controller.invoke("save_tokens_cmd", {"accessToken": "a1", "refreshToken": "r1"}).ok
    assert controller.invoke("save_user_cmd", {"user": {"id": "u1", "email": "ada@example.org"}}).ok
    styles = [{"id": "s1", "name": "Formal", "prompt": "p", "isDefault": True, "isSystemTemplate": False}]
    assert controller.invoke("set_styles_cmd", {"styles": styles}).ok
    menu = labels(tray.menu_layout())
    assert menu[0] == "Start Dictation"
    assert "Logged in as: ada@example.org" in menu
    assert ("Select Style", ["\u2713 No Style (Raw Text)", "-", "  Formal"]) in menu

    for event in ("toggle-dictation", "style:changed", "about:open-requested", "auth:logged-out"):
        controller.listen(event)
    tray.click("Start Dictation")
    controller.wait_event("toggle-dictation")
    tray.click("  Formal")
    assert controller.wait_event("style:changed")[0]["payload"] == {"styleId": "s1"}
    assert controller.invoke("get_selected_style_cmd").value["id"] == "s1"
    tray.click("Logout")
    controller.wait_event("auth:logged-out")
    assert controller.invoke("is_logged_in_cmd").value is False
    assert labels(tray.menu_layout())[0] == "Login to Quillmarch"

    tray.click("About Quillmarch Tide")
    controller.wait_event("about:open-requested")
    assert controller.invoke("plugin:window|outer_size", {"label": "main"}).value == {"width": 400, "height": 350}

    tray.click("Quit")
    assert harness.process.wait(10) == 0


def test_autostart_entry_appears_and_disappears(controller, harness, fresh_home):
    entry = Path(os.environ["XDG_CONFIG_HOME"]) / "autostart" / "com.quillmarch.tide.desktop"
    assert controller.invoke("is_autostart_enabled_cmd").value is False
    assert controller.invoke("enable_autostart_cmd").ok
    assert entry.is_file()
    assert "--minimized" in entry.read_text()
    assert controller.invoke("is_autostart_enabled_cmd").value is True
    assert controller.invoke("disable_autostart_cmd").ok
    assert not entry.exists()
    assert controller.invoke("is_autostart_enabled_cmd").value is False


def test_global_shortcut_reports_one_press_and_one_release(controller, harness):
    reply = controller.invoke("plugin:global-shortcut|register", {"shortcuts": ["Ctrl+Alt+V"]}, channelArg="handler")
    assert reply.ok, reply
    assert controller.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Ctrl+Alt+V"}).value is True
    subprocess.run(["xdotool", "keydown", "ctrl+alt+v"], check=True)
    time.sleep(1.2)  # held past the keyboard's auto-repeat delay
    subprocess.run(["xdotool", "keyup", "ctrl+alt+v"], check=True)
    deadline = time.monotonic() + 20
    while len(controller.channel_messages) < 2 and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.5)
    states = [m["message"]["state"] for m in controller.channel_messages]
    assert states == ["Pressed", "Released"], controller.channel_messages
    assert controller.channel_messages[0]["message"]["shortcut"] == "Ctrl+Alt+V"

    assert controller.invoke("plugin:global-shortcut|unregister", {"shortcuts": ["Ctrl+Alt+V"]}).ok
    subprocess.run(["xdotool", "key", "ctrl+alt+v"], check=True)
    time.sleep(0.5)
    assert len(controller.channel_messages) == 2


def test_installed_desktop_entry_makes_a_login_link_reach_the_program(controller, harness, tmp_path):
    prefix = tmp_path / "prefix"
    build_dir = Path(os.environ.get("TIDE_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
    subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(prefix)], check=True,
                   capture_output=True)
    entry = prefix / "share" / "applications" / "com.quillmarch.tide.desktop"
    assert "MimeType=x-scheme-handler/quillmarch;" in entry.read_text()

    # Opening the link the way a browser hands it to the desktop: through the handler
    # registered for the scheme. The installed program is a second launch and hands
    # the link to the running one.
    env = {**os.environ, "XDG_DATA_DIRS": f"{prefix / 'share'}:/usr/share"}
    subprocess.run(["gio", "open", LINK], check=True, env=env, timeout=30)
    [event] = controller.wait_event("deep-link-received", timeout=20)
    assert event["payload"] == {"urls": [LINK]}


def install_test_browser(home: Path, record: Path) -> None:
    """Makes a script that writes down what it was asked to open the default browser."""
    applications = Path(os.environ["XDG_DATA_HOME"]) / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    script = home / "browser.sh"
    script.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{record}"\n')
    script.chmod(0o755)
    (applications / "test-browser.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Test browser\n"
        f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    for scheme in ("http", "https"):
        subprocess.run(["gio", "mime", f"x-scheme-handler/{scheme}", "test-browser.desktop"], check=True,
                       capture_output=True)


def wait_for_lines(path: Path, count: int, timeout: float = 10) -> list[str]:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists() and len(path.read_text().splitlines()) >= count:
            return path.read_text().splitlines()
        time.sleep(0.1)
    return path.read_text().splitlines() if path.exists() else []


def test_links_for_a_new_window_and_shell_open_reach_the_default_browser(controller, fresh_home):
    record = fresh_home / "opened.txt"
    install_test_browser(fresh_home, record)
    program = Program(HARNESS)
    try:
        controller.wait_for_page()
        # A plain link is neither followed (the window keeps its page) nor opened.
        assert controller.step("click-link", href="https://example.org/plain").value.startswith("hostra://")
        controller.step("click-link", href="https://example.org/docs", target="_blank")
        controller.step("click-link", href="https://example.org/with-ctrl", ctrlKey=True)
        assert controller.invoke("plugin:shell|open", {"path": "https://example.org/about"}).ok
        refused = controller.invoke("plugin:shell|open", {"path": "file:///etc/passwd"})
        assert not refused.ok and "file" in refused.error
        assert wait_for_lines(record, 3) == [
            "https://example.org/docs", "https://example.org/with-ctrl", "https://example.org/about"]
    finally:
        program.stop()


def test_page_reads_the_clipboard_text(controller, harness):
    subprocess.run(["xclip", "-selection", "clipboard"], input=b"copied \xc3\xa9mail", check=True)
    reply = controller.invoke("plugin:clipboard-manager|read_text")
    assert reply.ok and reply.value == "copied \u00e9mail", reply
