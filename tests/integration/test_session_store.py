"""The stored login of the real program on a desktop without a keyring."""

import os
import stat
import subprocess

import pytest

from harness import HARNESS, Program


class BusWithoutKeyring:
    """A session bus of the test's own on which no Secret Service can ever appear."""

    def __init__(self, folder) -> None:
        config = folder / "bus.conf"
        config.write_text(
            "<busconfig><type>session</type>"
            f"<listen>unix:dir={folder}</listen>"
            '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
            '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>')
        self.process = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        assert self.address, "the private bus did not start"

    def stop(self) -> None:
        self.process.terminate()
        self.process.wait(10)


@pytest.fixture
def bus_without_keyring(tmp_path):
    folder = tmp_path / "bus"
    folder.mkdir()
    bus = BusWithoutKeyring(folder)
    yield bus
    bus.stop()


def test_the_login_survives_a_restart_without_a_keyring(controller, fresh_home, bus_without_keyring):
    env = {"DBUS_SESSION_BUS_ADDRESS": bus_without_keyring.address}
    data_dir = fresh_home / "xdg_data_home" / "com.quillmarch.tide"

    first = Program(HARNESS, env=env)
    try:
        controller.wait_for_page()
        reply = controller.invoke("save_tokens_cmd", {"accessToken": "tok-A", "refreshToken": "tok-R"})
        assert reply.ok, reply
        key_file = data_dir / "token-key.json"
        first.wait_line_starting("[Auth] No keyring answers (")
        assert any(line.endswith(f"the tokens are sealed with a key kept in {key_file}") for _, line, _ in first.lines)
        assert stat.S_IMODE(os.stat(key_file).st_mode) == 0o600
        stored = (data_dir / "auth.json").read_text()
        assert "tok-A" not in stored and "tok-R" not in stored, stored
    finally:
        first.stop()

    controller.hellos.clear()
    second = Program(HARNESS, env=env)
    try:
        controller.wait_for_page()
        state = controller.invoke("get_auth_state_cmd").value
        assert (state["access_token"], state["refresh_token"]) == ("tok-A", "tok-R")
        assert controller.invoke("is_logged_in_cmd").value is True
    finally:
        second.stop()
