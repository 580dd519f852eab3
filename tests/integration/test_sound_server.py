"""The sound server misbehaving under the real program, driven from outside: the session's own
PulseAudio stopped (SIGSTOP, as a hung server or a suspended container is), killed mid-dictation,
and no server at all when the program starts (a microphone unplugged mid-dictation is in
test_dictation.py). The tray keeps answering, the overlay says what happened, the words recognised
before land, and the next dictation uses what is there without a restart."""

from __future__ import annotations

import os
import subprocess

import pytest

from dictation_desk import HOTKEY, OVERLAY, SPOKEN, Desk, press
from harness import wait_until
from microphone import (kill_sound_server, program_connected, recording_streams, sound_server_answers,
                        sound_server_stopped, start_sound_server)
from screenshots import reddish
from target_window import TargetWindow
from x_window import capture, wait_hidden, wait_shown, window_state

pytestmark = pytest.mark.skipif(not os.environ.get("TIDE_TEST_PULSE_SCRIPT"),
                                reason="needs the restartable sound server of scripts/with-test-session.sh")

# The open bound is about 3 s; a loaded machine may take a few more to show it.
NOTICE_DEADLINE_S = 12
# The red of the overlay's error box, counted in pixels; the idle microphone icon has none.
ERROR_BOX_PIXELS = 600


@pytest.fixture
def target():
    window = TargetWindow("entry", "Dictation target")
    yield window
    window.close()


@pytest.fixture
def sound_server():
    """The session's server running again afterwards, whatever the test did to it."""
    yield
    if not sound_server_answers():
        start_sound_server()


def error_box_shown(desk: Desk) -> bool:
    state = window_state(desk.window)
    return state.viewable and state.size == OVERLAY and reddish(capture(state)) > ERROR_BOX_PIXELS


def failures(program, reason: str = "The sound server is not responding") -> int:
    return sum(1 for _, line, _ in list(program.lines) if line == f"[Frontend] Failed to start dictation: {reason}")


def lands(target: TargetWindow, times: int) -> None:
    assert wait_until(lambda: target.text().count(SPOKEN) == times), \
        f"expected the words {times} time(s) in the target, it holds {target.text()!r}"


def test_the_process_keeps_its_name_and_only_the_sound_server_thread_is_named_so(desk):
    program = desk.log_in()
    press(HOTKEY)
    wait_shown(desk.window, OVERLAY)
    assert wait_until(recording_streams), "the microphone was not taken"
    press("Escape")
    desk.wait_ended()

    found = subprocess.run(["pgrep", "-x", "quillmarch-tide"], capture_output=True, text=True).stdout.split()
    assert str(program.process.pid) in found, f"pgrep -x quillmarch-tide found {found}"
    names = [open(f"/proc/{program.process.pid}/task/{task}/comm").read().strip()
             for task in os.listdir(f"/proc/{program.process.pid}/task")]
    assert names.count("sound server") == 1, names


def test_a_stopped_server_leaves_the_tray_answering_and_the_overlay_says_so_then_the_next_dictation_works(
        desk, target, sound_server):
    program = desk.log_in()
    assert wait_until(program_connected), "the program never connected to the sound server"
    target.focus()
    with sound_server_stopped():
        press(HOTKEY)
        # Answered while the start waits on the server (the D-Bus call gives up after 5 s).
        assert desk.product.tray().menu_layout(), "the tray did not answer"
        assert wait_until(lambda: failures(program) == 1, NOTICE_DEADLINE_S), program.lines
        assert wait_until(lambda: error_box_shown(desk)), "the overlay does not show the message"
        assert desk.product.tray().menu_layout(), "the tray did not answer"

        # A second try while the server still hangs is told at once.
        press(HOTKEY)
        assert wait_until(lambda: failures(program) == 2, NOTICE_DEADLINE_S), program.lines
    assert target.text() == "", "something was inserted"

    assert wait_until(program_connected), "the program did not connect again once the server went on"
    # Once the message has gone: a press right after the last one would count as its release.
    wait_hidden(desk.window)
    desk.dictate_into(target)
    lands(target, 1)


def test_a_server_killed_mid_dictation_ends_it_with_the_words_recognised_and_a_new_server_is_used_next(
        desk, target, sound_server):
    program = desk.log_in()
    target.focus()
    press(HOTKEY)
    wait_shown(desk.window, OVERLAY)
    assert wait_until(recording_streams), "the microphone was not taken"
    desk.speak()

    kill_sound_server()
    program.wait_line("[Frontend] Microphone lost: The sound server stopped: the microphone was lost",
                      NOTICE_DEADLINE_S)
    lands(target, 1)

    start_sound_server()
    assert wait_until(program_connected), "the program did not connect to the new server"
    desk.dictate_into(target)
    lands(target, 2)


def test_without_a_server_at_start_the_overlay_says_so_and_dictation_works_once_one_runs(desk, target, sound_server):
    kill_sound_server()
    program = desk.log_in()
    target.focus()
    press(HOTKEY)
    program.wait_line("[Frontend] Failed to start dictation: No sound server is running", NOTICE_DEADLINE_S)
    assert wait_until(lambda: error_box_shown(desk)), "the overlay does not show the message"

    start_sound_server()
    assert wait_until(program_connected), "the program did not find the server once it ran"
    wait_hidden(desk.window)
    desk.dictate_into(target)
    lands(target, 1)
