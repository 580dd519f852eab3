"""The real program under Xvfb: start-up, window "main", the page and its bridge."""

import json
import struct
import subprocess
import time
from pathlib import Path

import gi
import pytest

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

from harness import HARNESS, PRODUCT, Program, wait_until, x_property, x_windows_named  # noqa: E402

SETUP_STARTING = "[Hostra] Setup starting..."
SETUP_COMPLETE = "[Hostra] Setup complete. Press your hotkey to start dictation."
ICON_FILE = Path(__file__).resolve().parents[2] / "icons" / "icon.ico"


@pytest.mark.parametrize("args", [[], ["--minimized"], ["--gapplication-service"]],
                         ids=["plain", "minimized", "desktop-library-option"])
def test_starts_with_setup_lines_and_a_hidden_main_window(fresh_home, args):
    # The harness page: the product page asks for a login at a start without one, which
    # shows the window (test_login_and_dialogs.py).
    program = Program(HARNESS, *args)
    try:
        program.wait_line(SETUP_COMPLETE)
        lines = program.out_lines()
        assert lines.index(SETUP_STARTING) < lines.index(SETUP_COMPLETE)
        # The arguments reach the program untouched: nothing takes any for itself.
        assert f"[Hostra] Startup args: {json.dumps([str(HARNESS), *args])}" in lines
        time.sleep(1.5)  # long enough for a window that would show to be mapped
        windows = x_windows_named("Quillmarch Tide")
        assert len(windows) == 1, windows
        assert windows[0]["map_state"] != "IsViewable"
        assert program.process.poll() is None
    finally:
        program.stop()


def test_main_window_has_an_alpha_visual_and_no_decorations(fresh_home):
    program = Program(PRODUCT)
    try:
        program.wait_line(SETUP_COMPLETE)
        window = x_windows_named("Quillmarch Tide")[0]["id"]
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        assert "Depth: 32" in info, info
        hints = x_property(window, "_MOTIF_WM_HINTS")
        assert "0x2, 0x0, 0x0" in hints, hints  # decorations hint set to none
    finally:
        program.stop()


@pytest.mark.parametrize("display", [None, ":4242"], ids=["no-display", "unreachable-display"])
def test_a_start_without_a_display_ends_with_the_fatal_error(fresh_home, display):
    program = Program(PRODUCT, env={"DISPLAY": display})
    assert program.finish() == 101
    assert program.err_lines() == [f"error while running hostra application: cannot open display: {display or ''}"]
    assert program.out_lines() == []


def test_a_start_that_cannot_reach_the_session_bus_ends_before_any_window(fresh_home):
    program = Program(PRODUCT, env={"DBUS_SESSION_BUS_ADDRESS": f"unix:path={fresh_home / 'no-bus'}"})
    assert program.finish() == 101
    expected = ("error while running hostra application: failed to setup plugin `single-instance`: "
                "cannot reach the session bus to claim com.quillmarch.tide: ")
    assert [line for line in program.err_lines() if line.startswith(expected)], program.lines
    assert SETUP_STARTING not in program.out_lines()
    assert x_windows_named("Quillmarch Tide") == []


def first_icon_as_cardinals(ico: Path) -> list[int]:
    """The first image of an icon file as _NET_WM_ICON holds it: width, height, ARGB pixels."""
    data = ico.read_bytes()
    width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6)
    loader = GdkPixbuf.PixbufLoader()
    loader.write(data[offset:offset + size])
    loader.close()
    image = loader.get_pixbuf()
    assert (image.get_width(), image.get_height(), image.get_n_channels()) == (width, height, 4)
    pixels, stride = image.get_pixels(), image.get_rowstride()
    cardinals = [width, height]
    for y in range(height):
        for x in range(width):
            r, g, b, a = pixels[y * stride + 4 * x:y * stride + 4 * x + 4]
            cardinals.append(a << 24 | r << 16 | g << 8 | b)
    return cardinals


def test_main_window_carries_the_default_window_icon(fresh_home):
    program = Program(PRODUCT)
    try:
        program.wait_line(SETUP_COMPLETE)
        window = x_windows_named("Quillmarch Tide")[0]["id"]
        text = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"], capture_output=True,
                              text=True, check=True).stdout
        assert "=" in text, text
        cardinals = [int(value) for value in text.split("=", 1)[1].split(",")]
        assert cardinals == first_icon_as_cardinals(ICON_FILE)
    finally:
        program.stop()


def test_shown_window_stays_on_top_and_out_of_the_taskbar(controller, harness):
    assert controller.invoke("plugin:window|show", {"label": "main"}).ok
    window = x_windows_named("Quillmarch Tide")[0]
    deadline = time.monotonic() + 20
    while x_windows_named("Quillmarch Tide")[0]["map_state"] != "IsViewable":
        assert time.monotonic() < deadline, "window was not shown"
        time.sleep(0.1)
    props = x_property(window["id"], "_NET_WM_STATE")
    assert "_NET_WM_STATE_SKIP_TASKBAR" in props and "_NET_WM_STATE_ABOVE" in props, props
    assert controller.invoke("plugin:window|hide", {"label": "main"}).ok


def test_second_launch_exits_zero_without_a_window_or_sound(fresh_home, tmp_path):
    # The sound system is left alone too: a launch that only hands over never connects to
    # the sound server nor opens a sound device.
    trace = tmp_path / "second-launch.trace"
    first = Program(PRODUCT)
    try:
        first.wait_line(SETUP_COMPLETE)
        second = Program(Path("/usr/bin/strace"), "-f", "-qq", "-e", "trace=openat,connect",
                         "-o", str(trace), str(PRODUCT), "--minimized")
        assert second.process.wait(20) == 0
        assert SETUP_STARTING not in second.out_lines()
        assert len(x_windows_named("Quillmarch Tide")) == 1
        opened = trace.read_text()
        assert "pulse/native" not in opened and "/dev/snd/" not in opened and "/dev/shm/jack" not in opened, opened
    finally:
        first.stop()


def test_page_is_served_from_the_embedded_assets(controller, harness):
    hello = controller.hellos[0]
    assert hello["location"] == "hostra://localhost/index.html"
    assert hello["title"] == "Quillmarch Tide test harness"


def test_own_and_platform_commands_answer(controller, harness):
    reply = controller.invoke("get_styles_cmd")
    assert reply.ok and reply.value == []

    reply = controller.invoke("logout")
    assert not reply.ok and reply.error == "Command logout not found"

    reply = controller.invoke("inject_text_cmd", {"method": "typing"})
    assert reply.error == (
        "invalid args `text` for command `inject_text_cmd`: command inject_text_cmd missing required key text"
    )

    reply = controller.invoke("plugin:window|outer_size", {"label": "main"})
    assert reply.ok and reply.value == {"width": 360, "height": 130}, reply

    reply = controller.invoke("plugin:window|set_size", {"label": "main", "value": {"Logical": {"width": 400, "height": 350}}})
    assert reply.ok, reply
    deadline = time.monotonic() + 20
    while controller.invoke("plugin:window|outer_size", {"label": "main"}).value != {"width": 400, "height": 350}:
        assert time.monotonic() < deadline, "window did not take its new size"
        time.sleep(0.1)

    monitors = controller.invoke("plugin:window|available_monitors")
    assert monitors.ok and monitors.value[0]["size"] == {"width": 1920, "height": 1080}
    assert monitors.value[0]["scaleFactor"] == 1


def test_command_names_match_whole_and_raw_byte_arguments_are_refused(controller, harness):
    # A NUL inside the name is part of it: nothing is cut off at it.
    reply = controller.step("post-raw", cmd="is_logged_in_cmd\u0000x")
    assert not reply.ok and reply.error == "Command is_logged_in_cmd\u0000x not found", reply
    reply = controller.step("post-raw", cmd="save_tokens_cmd", argsBytes=[123, 125])
    assert not reply.ok and reply.error == (
        "invalid args `accessToken` for command `save_tokens_cmd`: command save_tokens_cmd expected a value for key "
        "accessToken but the IPC call used a bytes payload"), reply
    assert controller.invoke("is_logged_in_cmd").value is False
    # A command that reads no argument does not look at them.
    reply = controller.step("post-raw", cmd="get_styles_cmd", argsBytes=[1, 2])
    assert reply.ok and reply.value == [], reply


def test_refused_platform_command_rejects(controller, harness, fresh_home):
    # The autostart plugin offers these commands, but the permission set grants the page
    # none of them: each is refused before it runs.
    for command in ("plugin:autostart|enable", "plugin:autostart|is_enabled"):
        reply = controller.invoke(command)
        assert not reply.ok and reply.error == f"command {command} not allowed by the permission set", reply
    assert not (fresh_home / "xdg_config_home" / "autostart" / "com.quillmarch.tide.desktop").exists()
    # The application's own command switches the same entry.
    assert controller.invoke("enable_autostart_cmd").ok
    assert (fresh_home / "xdg_config_home" / "autostart" / "com.quillmarch.tide.desktop").exists()


def test_events_reach_page_listeners_until_unlisten(controller, harness):
    controller.listen("auth:show-login-dialog")
    assert controller.step("emit", event="auth:show-login-dialog").ok
    [event] = controller.wait_event("auth:show-login-dialog")
    assert event["payload"] is None

    controller.step("unlisten", event="auth:show-login-dialog")
    controller.step("emit", event="auth:show-login-dialog", payload={"x": 1})
    time.sleep(0.5)
    assert len([e for e in controller.events if e["event"] == "auth:show-login-dialog"]) == 1


def test_page_reaches_loopback_servers_with_fetch(controller, harness):
    reply = controller.step("fetch", url=f"{controller.url}/ping")
    assert reply.ok and reply.value == {"status": 200, "body": "plain answer"}, reply


@pytest.mark.parametrize("url", ["{controller}/elsewhere", "about:blank", "data:text/html,<p>x</p>"])
def test_window_never_leaves_the_embedded_page(controller, harness, url):
    controller.step("navigate", url=url.format(controller=controller.url))
    time.sleep(1)
    assert "/elsewhere" not in controller.requests
    assert controller.step("location").value.startswith("hostra://localhost/")
    # The bridge still answers: the page was not replaced.
    assert controller.invoke("get_styles_cmd").ok


def test_local_storage_survives_a_restart(controller, fresh_home):
    first = Program(HARNESS)
    controller.wait_for_page()
    assert controller.step("storage-set", key="quillmarch-settings-v2", value='{"theme":"dark"}').ok
    first.stop()

    controller.hellos.clear()
    second = Program(HARNESS)
    try:
        controller.wait_for_page()
        assert controller.step("storage-get", key="quillmarch-settings-v2").value == '{"theme":"dark"}'
    finally:
        second.stop()


def test_page_reaches_the_backend_with_fetch_and_websocket(controller, harness, backend):
    # The page's origin is allowed by the backend's CORS: the answer is readable.
    reply = controller.step("fetch", url=f"{backend.url}/auth/me")
    assert reply.ok and reply.value["status"] == 401, reply
    # Engine.IO opens a WebSocket with an "open" packet ("0{...}") as its first message.
    ws_url = backend.url.replace("http://", "ws://") + "/socket.io/?EIO=4&transport=websocket"
    reply = controller.step("websocket", url=ws_url)
    assert reply.ok and reply.value.startswith("0{"), reply


def test_dialog_command_sizes_and_shows_the_window_then_tells_the_page(controller, harness):
    controller.listen("auth:show-login-dialog")
    reply = controller.invoke("show_login_dialog", watchEvents=True)
    # The page hears of the dialog before the command answers.
    assert reply.ok and reply.value == {"value": None, "eventsBeforeAnswer": ["auth:show-login-dialog"]}, reply
    [event] = controller.wait_event("auth:show-login-dialog")
    assert event["payload"] is None
    assert controller.invoke("plugin:window|outer_size", {"label": "main"}).value == {"width": 420, "height": 650}
    assert controller.invoke("plugin:window|is_visible", {"label": "main"}).value is True
    lines = harness.out_lines()
    assert lines.index("[Hostra] show_login_dialog command called") < lines.index(
        "[Hostra] Login dialog window shown and focused")
    assert controller.invoke("hide_overlay").ok
    assert controller.invoke("plugin:window|is_visible", {"label": "main"}).value is False



def test_a_shown_window_centres_with_the_size_it_was_just_given(controller, harness):
    def invoke(command, **args):
        reply = controller.invoke(f"plugin:window|{command}", {"label": "main", **args})
        assert reply.ok, (command, reply)
        return reply.value

    invoke("show")
    assert wait_until(lambda: x_windows_named("Quillmarch Tide")[0]["map_state"] == "IsViewable")
    invoke("set_size", value={"Logical": {"width": 500, "height": 600}})
    invoke("center")
    # Centred on the 1920 × 1080 screen with the new size, not the old one.
    assert wait_until(lambda: invoke("outer_position") == {"x": 710, "y": 240}), invoke("outer_position")
    assert invoke("outer_size") == {"width": 500, "height": 600}


def test_a_crashed_page_is_loaded_again_with_a_clean_slate(controller, harness):
    reply = controller.invoke("plugin:global-shortcut|register", {"shortcuts": ["Ctrl+Alt+B"]}, channelArg="handler")
    assert reply.ok, reply
    controller.listen("style:changed")
    web_processes = subprocess.run(["pgrep", "-P", str(harness.process.pid), "-f", "WebKitWebProcess"],
                                   capture_output=True, text=True).stdout.split()
    assert web_processes
    controller.hellos.clear()
    subprocess.run(["kill", "-9", *web_processes], check=True)

    controller.wait_for_page()
    assert any("web process ended" in line for _, line, _ in harness.lines)
    # What the old page registered is gone: its shortcut can be taken again, and an
    # event reaches only the new page's listeners.
    again = controller.invoke("plugin:global-shortcut|register", {"shortcuts": ["Ctrl+Alt+B"]}, channelArg="handler")
    assert again.ok, again
    controller.listen("style:changed")
    controller.events.clear()
    assert controller.step("emit", event="style:changed", payload={"styleId": "x"}).ok
    time.sleep(0.5)
    assert len([e for e in controller.events if e["event"] == "style:changed"]) == 1


def test_only_the_top_document_itself_reaches_native_code(controller, harness):
    # The handler lives in a script world of the framework: not even the page sees it.
    assert controller.step("handler-in-page-world").value is False
    controller.listen("frame-call")
    controller.listen("page-call")
    assert controller.step("call-from-frame").ok
    # Calls are carried in the order they are posted: had the frame's call gone
    # through, its event would come before the page's own.
    assert controller.step("emit", event="page-call").ok
    controller.wait_event("page-call")
    assert [e for e in controller.events if e["event"] == "frame-call"] == []


def test_the_page_is_served_with_a_content_security_policy(controller, harness):
    # The harness page may reach loopback by its address, as the policy of its build says;
    # the same server under another name lies outside the policy.
    assert controller.step("fetch", url=f"http://127.0.0.1:{controller.port}/inside-policy").ok
    reply = controller.step("fetch", url=f"http://localhost:{controller.port}/outside-policy")
    assert not reply.ok, reply
    assert "/outside-policy" not in controller.requests
    assert "/inside-policy" in controller.requests


def fetch_through_the_bridge(controller, url: str):
    """A request through the page's HTTP fetch bridge: the answer, or the refusal."""
    prepared = controller.invoke("plugin:http|fetch", {"clientConfig": {"method": "GET", "url": url}})
    if not prepared.ok:
        return prepared
    response = controller.invoke("plugin:http|fetch_send", {"rid": prepared.value})
    if not response.ok:
        return response
    body = controller.invoke("plugin:http|fetch_read_body", {"rid": response.value["rid"]})
    assert body.ok, body
    return {**response.value, "body": bytes(body.value).decode()}


def test_fetch_bridge_reaches_only_the_permitted_addresses(controller, harness, backend):
    port = backend.url.rsplit(":", 1)[1]
    answer = fetch_through_the_bridge(controller, f"http://localhost:{port}/auth/me")
    assert answer["status"] == 401 and answer["url"] == f"http://localhost:{port}/auth/me", answer
    assert "error" in json.loads(answer["body"]), answer

    # The loopback address written as numbers is not "localhost", and HTTPS to it is not
    # plain HTTP: both are refused before any request is made.
    for url in (f"http://127.0.0.1:{port}/auth/me", f"https://localhost:{port}/auth/me"):
        refused = fetch_through_the_bridge(controller, url)
        assert not refused.ok and refused.error == f"url not allowed on the configured scope: {url}", refused

    # A redirect is followed only to where the page may go itself.
    redirect = f"http://localhost:{controller.port}/redirect?to="
    followed = fetch_through_the_bridge(controller, redirect + f"http://localhost:{port}/auth/me")
    assert followed["status"] == 401, followed
    refused = fetch_through_the_bridge(controller, redirect + f"http://127.0.0.1:{port}/auth/me")
    assert refused.error == f"url not allowed on the configured scope: http://127.0.0.1:{port}/auth/me", refused
    # Only the two requests to "localhost" reached the backend.
    assert [r["path"] for r in backend.control("GET", "record")["requests"]] == ["/auth/me", "/auth/me"]


def test_page_store_keeps_keys_in_a_file_of_the_data_folder(controller, harness, fresh_home):
    rid = controller.invoke("plugin:store|load", {"path": "page.json"}).value
    assert controller.invoke("plugin:store|set", {"rid": rid, "key": "theme", "value": "dark"}).ok
    assert controller.invoke("plugin:store|save", {"rid": rid}).ok
    stored = fresh_home / "xdg_data_home" / "com.quillmarch.tide" / "page.json"
    assert json.loads(stored.read_text()) == {"theme": "dark"}
    assert controller.invoke("plugin:store|get", {"rid": rid, "key": "theme"}).value == ["dark", True]
    assert controller.invoke("plugin:resources|close", {"rid": rid}).ok
    assert controller.invoke("plugin:store|get_store", {"path": "page.json"}).value is None
