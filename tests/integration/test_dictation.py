"""Dictation in the real program from end to end, driven only from outside: the hotkey pressed
with xdotool or the tray's item clicked over D-Bus, a tone played into the session's microphone,
the stand-in backend answering with a scripted transcript, and the text read back from the
window of another process and from the clipboard. The backend's record shows what the program
sent it; the audio server shows whether the microphone is still held."""

from __future__ import annotations

import os
import subprocess
import time
from dataclasses import dataclass, field

import pytest

from dictation_desk import (FINAL_AFTER_AUDIO_MS, HOTKEY, OVERLAY, SPOKEN, TONE_AMPLITUDE, Desk, clipboard,
                            peak_of, press, set_clipboard, store_settings)
from harness import wait_until
from microphone import play_tone, recording_sources, recording_streams
from spoken_words import HIGH_HZ, LOW_HZ, final_words, missing, of_sound, recognise
from status_notifier import find_item
from target_window import TargetWindow
from x_window import capture, count_pixels, wait_hidden, wait_shown

USERS_CLIPBOARD = "the user's own clipboard text"
START_OPTIONS = {"sampleRate": 16000, "model": "nova-3", "language": "en"}


@dataclass(frozen=True)
class Case:
    start: str = "hotkey"
    stop: str = "hotkey"
    settings: dict = field(default_factory=dict)
    target: str = "entry"
    style: str | None = None
    inserted: str = SPOKEN


CASES = {
    "the hotkey, pasted into a text entry": Case(),
    "the hotkey, typed into a terminal": Case(settings={"injectionMethod": "typing"}, target="terminal"),
    "the tray's item": Case(start="tray", stop="tray"),
    "a style chosen in the tray": Case(style="Professional", inserted=f"[Professional] {SPOKEN}"),
    "Escape": Case(stop="Escape", inserted=""),
}


def trigger(desk: Desk, how: str) -> None:
    if how == "tray":
        desk.product.tray().click("Start Dictation")
    else:
        press(HOTKEY if how == "hotkey" else how)


def begin(desk: Desk, start: str = "hotkey") -> None:
    """A dictation started: the overlay shows and the microphone is taken."""
    trigger(desk, start)
    wait_shown(desk.window, OVERLAY)
    assert wait_until(recording_streams), "the microphone was not taken"


def dictate(desk: Desk, start: str, stop: str) -> dict:
    """One dictation: started, spoken into, stopped; waits until the overlay is gone and the
    microphone is free. Returns the backend's speech session."""
    begin(desk, start)
    session = desk.speak()
    trigger(desk, stop)
    desk.wait_ended()
    return session


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_a_dictation_lands_in_the_application_the_user_was_typing_in(desk, product, case):
    store_settings(case.settings)
    desk.log_in()
    if case.style:
        product.tray().click(f"  {case.style}")
        product.wait_menu(f"{case.style} ticked", lambda menu: any(
            isinstance(item, tuple) and f"\u2713 {case.style}" in item[1] for item in menu))
    target = TargetWindow(case.target, "Dictation target")
    try:
        set_clipboard(USERS_CLIPBOARD)
        target.focus()
        session = dictate(desk, case.start, case.stop)

        if case.inserted:
            assert wait_until(lambda: target.text() == case.inserted), f"the target holds {target.text()!r}"
        else:
            # A cancelled dictation inserts nothing: the next one's text arrives alone.
            target.focus()
            dictate(desk, "hotkey", "hotkey")
            assert wait_until(lambda: target.text() == SPOKEN), f"the target holds {target.text()!r}"
        if case.settings.get("injectionMethod") == "typing":
            assert clipboard() == USERS_CLIPBOARD
        else:
            assert wait_until(lambda: clipboard() == USERS_CLIPBOARD, 6), f"the clipboard holds {clipboard()!r}"

        assert [e["payload"] for e in desk.events("in", "flux:start")][:1] == [START_OPTIONS]
        assert desk.events("in", "flux:stop"), "no flux:stop reached the backend"
        # The tone itself reached the backend, not only the silence around it.
        assert abs(peak_of(desk.session_audio(session["id"])) - TONE_AMPLITUDE) < 0.05
        rewrites = [r["body"] for r in product.requests("/ai/transform") if r["method"] == "POST"]
        if case.style:
            assert [(r["transcript"], r["styleId"]) for r in rewrites] == [(SPOKEN, "style-professional")], rewrites
        else:
            assert rewrites == []
    finally:
        target.close()


def test_words_said_while_the_overlay_is_minimised_reach_the_backend_in_batches_and_all_land(desk, product, target):
    desk.log_in()
    recognise(desk, 250)
    target.focus()
    begin(desk)
    session = desk.wait_for("a streaming speech session", lambda: next(
        (s for s in desk.record()["sessions"] if s["state"] == "streaming"), None))

    def packets_during(seconds: float, hz: int) -> int:
        player = play_tone(seconds + 0.5, hz, TONE_AMPLITUDE)
        time.sleep(0.5)
        count = lambda: next(s for s in desk.record()["sessions"] if s["id"] == session["id"])["audioPackets"]  # noqa: E731
        before = count()
        time.sleep(seconds)
        player.wait(10)
        return count() - before

    def minimise(minimised: bool) -> None:
        subprocess.run(["xdotool", "windowminimize" if minimised else "windowactivate", "--sync", desk.window],
                       check=True)

    # Nobody sees the live transcript of a minimised overlay: the audio goes a second at a
    # time instead of ten packets a second, and goes at that pace again once it is back.
    minimise(True)
    assert packets_during(3.0, LOW_HZ) <= 5
    minimise(False)
    assert packets_during(1.5, HIGH_HZ) >= 10
    # Stopped while minimised: what was held for the next batch goes with the stop.
    minimise(True)
    play_tone(1.2, LOW_HZ, TONE_AMPLITUDE).wait(10)
    press(HOTKEY)
    desk.wait_ended()
    assert wait_until(lambda: target.text() != ""), "nothing was inserted"
    inserted = target.text().split()
    sent = final_words(desk)
    last_high = max(i for i, word in enumerate(sent) if word.startswith("high"))
    # Words of a quarter second: 3.5 s of the low tone, 2 s of the high one, then 1.2 s of the
    # low one again; a word may straddle a tone's edge.
    assert (len(of_sound(sent[:last_high], "low")) >= 12 and len(of_sound(sent, "high")) >= 6
            and len(of_sound(sent[last_high:], "low")) >= 3), f"the backend heard {sent}"
    assert missing(sent, inserted) == [], f"sent {sent}, inserted {inserted}"


def test_with_the_backend_down_the_start_gives_up_and_frees_the_microphone(desk, product):
    program = desk.log_in()
    product.backend.stop()
    target = TargetWindow("entry", "Dictation target")
    try:
        target.focus()
        begin(desk)
        program.wait_line("[Frontend] Socket not connected after waiting. Aborting dictation.", timeout=15)
        desk.wait_ended()
        assert target.text() == ""
    finally:
        target.close()


def test_the_backends_own_stop_ends_the_dictation_without_inserting_and_frees_the_microphone(desk, product):
    desk.log_in()
    product.backend.control("PUT", "script", {"steps": [
        {"afterAudioMs": FINAL_AFTER_AUDIO_MS // 2, "event": "flux:transcript",
         "payload": {"transcript": "half a thought", "isFinal": False, "turnEvent": "Update"}},
        {"afterAudioMs": FINAL_AFTER_AUDIO_MS, "event": "flux:auto_stopped",
         "payload": {"reason": "silence", "message": "No speech detected"}},
    ]})
    target = TargetWindow("entry", "Dictation target")
    try:
        target.focus()
        begin(desk)
        # The microphone's own silence is audio too: the script runs without a tone.
        desk.wait_for("the automatic stop", lambda: desk.events("out", "flux:auto_stopped"))
        desk.wait_ended()
        assert desk.events("in", "flux:stop") == []

        # The next dictation works, and its text arrives alone: nothing of the stopped one was inserted.
        desk.script_spoken()
        desk.dictate_into(target)
        assert wait_until(lambda: target.text() == SPOKEN), f"the target holds {target.text()!r}"
    finally:
        target.close()


def test_a_microphone_pulled_during_a_dictation_ends_it_with_what_was_heard_and_is_used_again_once_back(desk, product):
    """A USB headset pulled while the user speaks: its stream ends with the stream error, the
    dictation ends at once with what was heard inserted and the overlay saying why, the next
    dictation uses the default microphone, and the headset again once it is plugged back in."""
    suffix = os.getpid()
    sink, source = f"tide_pluggable_speaker_{suffix}", f"tide_pluggable_{suffix}"
    modules = [pactl_load("module-null-sink", f"sink_name={sink}")]
    modules.append(pactl_load("module-remap-source", f"source_name={source}", f"master={sink}.monitor",
                              "source_properties=device.description=Tide-Test-Pluggable"))
    target = TargetWindow("entry", "Dictation target")
    try:
        store_settings({"audioDevice": source})
        program = desk.log_in()
        program.wait_line(f"[Audio] Selected device set to: {source}")
        target.focus()
        press(HOTKEY)
        wait_shown(desk.window, OVERLAY)
        program.wait_line(f"[Audio] Using device: {source}")
        session = desk.speak(sink=sink)

        subprocess.run(["pactl", "unload-module", modules.pop()], check=True)
        error = program.wait_line_starting("[Audio] Stream error: ")
        assert source in error and error in program.err_lines(), error
        program.wait_line("[Frontend] Microphone lost: The microphone was disconnected", timeout=10)
        assert wait_until(lambda: target.text() == SPOKEN), f"the target holds {target.text()!r}"
        desk.wait_ended()
        assert desk.events("in", "flux:stop"), "no flux:stop reached the backend"
        assert abs(peak_of(desk.session_audio(session["id"])) - TONE_AMPLITUDE) < 0.05

        target.focus()
        dictate(desk, "hotkey", "hotkey")
        program.wait_line(f"[Audio] Selected device '{source}' not found, falling back to default")
        assert wait_until(lambda: target.text() == SPOKEN * 2), f"the target holds {target.text()!r}"

        # Plugged in again under the same name: the saved choice holds, and it is used.
        modules.append(pactl_load("module-remap-source", f"source_name={source}", f"master={sink}.monitor",
                                  "source_properties=device.description=Tide-Test-Pluggable"))
        target.focus()
        press(HOTKEY)
        wait_shown(desk.window, OVERLAY)
        assert wait_until(lambda: recording_sources() == [source]), f"recording from {recording_sources()}"
        desk.speak(sink=sink)
        press(HOTKEY)
        desk.wait_ended()
        assert wait_until(lambda: target.text() == SPOKEN * 3), f"the target holds {target.text()!r}"
    finally:
        target.close()
        for module in reversed(modules):
            subprocess.run(["pactl", "unload-module", module], check=False)


def pactl_load(*arguments: str) -> str:
    return subprocess.run(["pactl", "load-module", *arguments], capture_output=True, text=True,
                          check=True).stdout.strip()


def test_a_tray_stop_with_the_overlay_focused_pastes_where_the_dictation_began(desk, product):
    desk.log_in()
    target = TargetWindow("entry", "Dictation target")
    try:
        set_clipboard(USERS_CLIPBOARD)
        target.focus()
        trigger(desk, "tray")
        wait_shown(desk.window, OVERLAY)
        assert wait_until(recording_streams), "the microphone was not taken"
        desk.speak()
        # The overlay has the focus when the user stops from the tray: the window manager gave
        # it the focus, or the user clicked it. The target stays the one of the start.
        subprocess.run(["xdotool", "windowactivate", "--sync", str(int(desk.window, 16))], check=True)
        trigger(desk, "tray")
        desk.wait_ended()

        assert wait_until(lambda: target.text() == SPOKEN), f"the target holds {target.text()!r}"
        assert wait_until(lambda: clipboard() == USERS_CLIPBOARD, 6), f"the clipboard holds {clipboard()!r}"
    finally:
        target.close()


# The notice's amber box on the overlay's dark background.
NOTICE_AMBER = (0xd9, 0x77, 0x06)


def test_a_target_closed_during_the_dictation_leaves_the_text_on_the_clipboard_and_the_overlay_says_so(desk,
                                                                                                     product):
    program = desk.log_in()
    target = TargetWindow("entry", "Dictation target")
    set_clipboard(USERS_CLIPBOARD)
    target.focus()
    trigger(desk, "hotkey")
    wait_shown(desk.window, OVERLAY)
    assert wait_until(recording_streams), "the microphone was not taken"
    desk.speak()
    target.close()
    trigger(desk, "hotkey")

    program.wait_line("[TextInject] Text not inserted (Failed to restore window focus): it is left on the clipboard")
    assert clipboard() == SPOKEN
    # The overlay comes back with the notice for a few seconds, then goes; the text stays.
    state = wait_shown(desk.window, OVERLAY)
    assert wait_until(lambda: count_pixels(capture(state), NOTICE_AMBER, tolerance=24) > 100, 10), \
        "no notice on the overlay"
    wait_hidden(desk.window, 15)
    assert clipboard() == SPOKEN


# Numbered words, so that any character lost, doubled or moved shows.
LONG_TEXT = " ".join(f"word{i}" for i in range(500))


def test_a_long_typed_text_leaves_the_tray_answering_and_a_hotkey_stops_it_between_two_characters(desk, product):
    store_settings({"injectionMethod": "typing"})
    program = desk.log_in()
    desk.script_spoken(LONG_TEXT)
    target = TargetWindow("entry", "Typing target")
    try:
        set_clipboard(USERS_CLIPBOARD)
        target.focus()
        dictate(desk, "hotkey", "hotkey")
        program.wait_line(f"[TextInject] Typed 100 of {len(LONG_TEXT)} characters")

        # The main loop answers the tray while the keys go out.
        assert find_item(product.tray().menu_layout(), "Start Dictation"), "the tray's menu has no Start Dictation"
        press(HOTKEY)
        stopped = program.wait_line_starting("[TextInject] Typing stopped at a key press after ")
        typed = int(stopped.split(" after ")[1].split(" of ")[0])
        assert not [line for line in program.out_lines() if line.startswith("[TextInject] Finished typing")], \
            "the tray was read after the typing had ended"
        assert 100 <= typed < len(LONG_TEXT), stopped

        # What landed is exactly the text's start, the hotkey's own keys not among it; the rest
        # waits on the clipboard, and the page learns that the typing stopped (the hotkey itself
        # goes on to start a dictation, as it would at any other time).
        program.wait_line("[Hostra] inject_text_cmd failed: Typing stopped at a key press")
        assert wait_until(lambda: target.text() == LONG_TEXT[:typed]), \
            f"the target holds {target.text()[-40:]!r} at its end; {typed} characters were typed"
        assert clipboard() == LONG_TEXT[typed:]
    finally:
        target.close()
