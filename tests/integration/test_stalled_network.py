"""Dictation over a network that stalls (connections stay open and carry nothing, as a dead Wi-Fi
or a sleeping VPN does) or is slow, in the real program driven from outside. The stand-in names
every stretch of audio it heard, so the test counts the words said during the fault in the text
that lands: none may be lost without the user being told."""

from __future__ import annotations

import time

import pytest

from dictation_desk import HOTKEY, OVERLAY, TONE_AMPLITUDE, Desk, press
from harness import wait_until
from microphone import play_tone
from spoken_words import (HIGH_HZ, LOW_HZ, NOT_HEARD_LINE, STALL_WARNING_LINE, backend_clock_ms, final_words,
                          missing, of_sound, recognise)
from x_window import wait_shown, window_state

STALL_S = 60
# The page warns 5 s after sound it sent went unanswered; the deadline leaves room for a busy machine.
WARNING_DEADLINE_S = 12
WORD_MS = 500


def streaming_session(desk: Desk, other_than: set[str] = frozenset(), timeout: float = 15) -> dict:
    return desk.wait_for("a streaming speech session", lambda: next(
        (s for s in desk.record()["sessions"] if s["state"] == "streaming" and s["id"] not in other_than), None),
        timeout=timeout)


def test_a_60_s_stall_mid_dictation_is_shown_and_the_words_said_during_it_land(relayed_desk, relayed_product, target):
    desk = relayed_desk
    program = desk.log_in()
    recognise(desk, WORD_MS)
    target.focus()
    press(HOTKEY)
    wait_shown(desk.window, OVERLAY)
    first = streaming_session(desk)
    low = play_tone(2.0, LOW_HZ, TONE_AMPLITUDE)
    low.wait(20)
    desk.wait_for("the words of the low tone", lambda: len(of_sound(final_words(desk), "low")) >= 3)

    heard_before = final_words(desk)
    relayed_product.relay.stall()
    stalled_at = time.monotonic()
    high = play_tone(6.0, HIGH_HZ, TONE_AMPLITUDE)
    try:
        assert wait_until(lambda: STALL_WARNING_LINE in program.out_lines(), WARNING_DEADLINE_S), \
            f"no warning within {WARNING_DEADLINE_S} s of the stall"
        assert window_state(desk.window).viewable, "the overlay went away during the stall"
    finally:
        high.wait(20)
    time.sleep(max(0.0, stalled_at + STALL_S - time.monotonic()))
    relayed_product.relay.carry_on()

    # The page learns that the old connection is dead (the client's ping timeout, or the
    # backend's close arriving), connects again and sends what no final confirmed.
    streaming_session(desk, {first["id"]}, timeout=60)
    desk.wait_for("the words of the high tone", lambda: len(of_sound(final_words(desk), "high")) >= 10, timeout=30)
    press(HOTKEY)
    assert wait_until(lambda: target.text() != "", 15), "nothing was inserted"
    inserted = target.text().split()
    # Six seconds of the high tone said during the stall: twelve words of half a second, one of
    # which may straddle the tone's start or end.
    assert len(of_sound(inserted, "high")) >= 11, f"inserted {inserted}"
    assert inserted[:len(heard_before)] == heard_before, f"inserted {inserted}, heard before the stall {heard_before}"


def test_a_dictation_made_and_stopped_during_a_stall_says_that_nothing_was_heard(relayed_desk, relayed_product, target):
    desk = relayed_desk
    program = desk.log_in()
    recognise(desk, WORD_MS)
    desk.wait_for("the speech connection", lambda: desk.backend.control("GET", "speech")["liveSockets"])
    relayed_product.relay.stall()
    try:
        target.focus()
        press(HOTKEY)
        wait_shown(desk.window, OVERLAY)
        play_tone(3.0, LOW_HZ, TONE_AMPLITUDE).wait(20)
        press(HOTKEY)
        assert wait_until(lambda: NOT_HEARD_LINE in program.out_lines(), 10), "the page did not find the words unheard"
        # The overlay stays with the message for a while after the stop.
        assert window_state(desk.window).viewable, "the overlay went away without a word"
        assert target.text() == ""
    finally:
        relayed_product.relay.carry_on()


@pytest.mark.parametrize("delay_ms", [600])
def test_a_slow_link_loses_no_final_words(relayed_desk, relayed_product, target, delay_ms):
    desk = relayed_desk
    desk.log_in()
    recognise(desk, 250)
    relayed_product.relay.slow(delay_ms)
    since = backend_clock_ms()
    target.focus()
    press(HOTKEY)
    wait_shown(desk.window, OVERLAY)
    streaming_session(desk)
    play_tone(3.0, LOW_HZ, TONE_AMPLITUDE).wait(20)
    press(HOTKEY)
    assert wait_until(lambda: target.text() != "", 15), "nothing was inserted"
    inserted = target.text().split()
    # The backend has had every word on its way by the time its session closed.
    desk.wait_for("the session's end", lambda: desk.events("out", "flux:disconnected"))
    sent = final_words(desk, since)
    assert len(of_sound(sent, "low")) >= 10, f"the backend heard {sent}"
    assert missing(sent, inserted) == [], f"sent {sent}, inserted {inserted}"


def test_a_stop_before_the_connection_is_back_from_a_captive_portal_lands_the_words_held_meanwhile(
        relayed_desk, relayed_product, target):
    desk, relay = relayed_desk, relayed_product.relay
    desk.log_in()
    recognise(desk, 250)
    live = lambda: desk.backend.control("GET", "speech")["liveSockets"]  # noqa: E731
    desk.wait_for("the speech connection", live)
    relay.captive_portal()
    assert wait_until(lambda: live() == [], 10), "the speech connection outlived the portal"

    # The client's own tries (five, at most 7.5 s apart) meet the portal's page until it gives
    # them up; the page opens the connection again at the next start.
    last = {"count": relay.turned_away, "at": time.monotonic()}

    def gave_up() -> bool:
        if relay.turned_away != last["count"]:
            last.update(count=relay.turned_away, at=time.monotonic())
        return last["count"] >= 5 and time.monotonic() - last["at"] >= 8
    assert wait_until(gave_up, 90), f"the program kept knocking at the portal ({relay.turned_away} tries)"

    # The network comes back, slowly: the speech handshake takes 2.5 s.
    desk.backend.control("PUT", "speech/handshake", {"delayMs": 2500})
    relay.restore()
    time.sleep(1)
    since = backend_clock_ms()
    target.focus()
    press(HOTKEY)
    wait_shown(desk.window, OVERLAY)
    play_tone(1.5, LOW_HZ, TONE_AMPLITUDE).wait(20)
    # Stopped before the connection is up.
    assert live() == [], "the connection came up before the stop; the case is not the one meant"
    press(HOTKEY)
    assert wait_until(lambda: target.text() != "", 20), "nothing was inserted"
    inserted = target.text().split()
    desk.wait_for("the session's end", lambda: [e for e in desk.events("out", "flux:disconnected") if e["at"] >= since])
    sent = final_words(desk, since)
    assert len(of_sound(sent, "low")) >= 4, f"the backend heard {sent}"
    assert missing(sent, inserted) == [], f"sent {sent}, inserted {inserted}"
