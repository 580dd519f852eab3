"""The README's run command registers the built program as the user's handler of
"quillmarch:" links: a link opened through the desktop starts it with the link."""

import subprocess
import time

import pytest

from product import REPO, register_link_handler

LINK = "quillmarch://auth/callback?access_token=tok-A&refresh_token=tok-R"


def wait_for_text(path, timeout: float = 20) -> str:
    deadline = time.monotonic() + timeout
    while not path.exists() or not path.read_text():
        assert time.monotonic() < deadline, f"{path} was never written"
        time.sleep(0.1)
    return path.read_text()


@pytest.mark.parametrize("folder", ["plain", "with space", 'quote"d', "back\\slash", "dollar$sign", "back`tick"])
def test_a_link_opened_by_the_desktop_starts_the_registered_program(fresh_home, folder):
    program = fresh_home / folder / "quillmarch-tide"
    program.parent.mkdir()
    record = fresh_home / "arguments.txt"
    program.write_text(f'#!/bin/sh\nprintf "%s\\n" "$0" "$@" > "{record}"\n')
    program.chmod(0o755)

    register_link_handler(program)
    subprocess.run(["gio", "open", LINK], check=True, capture_output=True, timeout=30)

    assert wait_for_text(record).splitlines() == [str(program), LINK]


def test_a_path_the_desktop_cannot_launch_is_refused(fresh_home):
    program = fresh_home / "100%" / "quillmarch-tide"
    program.parent.mkdir()
    program.write_text("#!/bin/sh\n")
    program.chmod(0o755)

    result = subprocess.run([str(REPO / "scripts" / "register-link-handler.sh"), str(program)],
                            capture_output=True, text=True)

    assert result.returncode != 0
    assert str(program) in result.stderr
    query = subprocess.run(["gio", "mime", "x-scheme-handler/quillmarch"], capture_output=True, text=True)
    assert "tide-build" not in query.stdout
