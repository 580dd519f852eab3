"""Dictation over a network that misbehaves, in the real program driven from outside: a relay
between the program and the stand-in backend is cut and restored (the stand-in keeps its tokens,
as the real backend does while the user's network is away), and the stand-in answers slowly.
Whatever happens, the user's words land in the application they were typing in."""

from __future__ import annotations

import time

from dictation_desk import HOTKEY, LOGGED_IN_AS, OVERLAY, SPOKEN, TONE_AMPLITUDE, Desk, press
from harness import wait_until
from microphone import play_tone, recording_streams
from x_window import main_window_id, wait_hidden, wait_shown, window_state

LOGIN_DIALOG = (420, 650)

# Longer than the Socket.IO client's own reconnection tries (about 20 s), so that it gives up.
LONG_OUTAGE_S = 30
# The rewrite's time limit in the page, and a reply held back well beyond it.
REWRITE_LIMIT_S = 15
REWRITE_DELAY_MS = 40_000
# The stand-in names every stretch of this much audio after its pitch: "low1 low2 high3".
WORD_MS = 250
LOW_HZ = 440
HIGH_HZ = 1500


def live_speech_sockets(desk: Desk) -> list[str]:
    return desk.backend.control("GET", "speech")["liveSockets"]


def words_sent(desk: Desk, session_id: str) -> list[str]:
    return [e["payload"]["transcript"] for e in desk.events("out", "flux:transcript")
            if e["socketId"] == socket_of(desk, session_id)]


def socket_of(desk: Desk, session_id: str) -> str:
    return next(s["socketId"] for s in desk.record()["sessions"] if s["id"] == session_id)


def test_after_an_outage_of_30_s_the_next_dictation_lands_its_transcript(relayed_desk, relayed_product, target):
    desk = relayed_desk
    desk.log_in()
    desk.wait_for("the speech connection", lambda: len(live_speech_sockets(desk)) == 1)

    relayed_product.relay.cut()
    assert wait_until(lambda: live_speech_sockets(desk) == [], 10), "the speech connection outlived the cut"
    outage_ends = time.monotonic() + LONG_OUTAGE_S
    # The program keeps trying during the outage, and then gives up on its own tries.
    assert wait_until(lambda: relayed_product.relay.turned_away >= 3, LONG_OUTAGE_S), \
        "the program did not try to reconnect during the outage"
    time.sleep(max(0.0, outage_ends - time.monotonic()))
    relayed_product.relay.restore()

    target.focus()
    press(HOTKEY)
    wait_shown(desk.window, OVERLAY)
    assert wait_until(recording_streams), "the microphone was not taken"
    # The script answers after enough audio of any kind; what the microphone heard while the
    # connection came back is held and sent at once, so the transcript may come at once too.
    desk.wait_for("the final transcript", lambda: [
        e for e in desk.events("out", "flux:transcript") if e["payload"].get("isFinal")], timeout=30)
    press(HOTKEY)
    desk.wait_ended()
    assert wait_until(lambda: target.text() == SPOKEN), f"the target holds {target.text()!r}"
    assert len(live_speech_sockets(desk)) == 1, "more than one speech connection"


def test_a_cut_one_second_into_a_dictation_loses_no_words(relayed_desk, relayed_product, target):
    desk = relayed_desk
    desk.log_in()
    desk.backend.control("PUT", "script", {"recognise": {"wordMs": WORD_MS}})
    target.focus()
    press(HOTKEY)
    wait_shown(desk.window, OVERLAY)
    first = desk.wait_for("a speech session", lambda: next(
        (s for s in desk.record()["sessions"] if s["state"] == "streaming"), None))

    low = play_tone(4.0, LOW_HZ, TONE_AMPLITUDE)
    try:
        # About a second of speech has been recognised when the network goes.
        heard_before = desk.wait_for("the first words", lambda: (
            words if len(words := words_sent(desk, first["id"])) >= 1000 // WORD_MS else None))
        relayed_product.relay.cut()
        assert wait_until(lambda: live_speech_sockets(desk) == [], 10), "the speech connection outlived the cut"
        time.sleep(1.0)
        relayed_product.relay.restore()
        second = desk.wait_for("a second speech session on a new connection", lambda: next(
            (s for s in desk.record()["sessions"]
             if s["id"] != first["id"] and s["state"] == "streaming"), None), timeout=30)
    finally:
        low.wait(20)
    high = play_tone(2.0, HIGH_HZ, TONE_AMPLITUDE)
    try:
        desk.wait_for("words of the high tone", lambda: any(
            w.startswith("high") for w in words_sent(desk, second["id"])))
    finally:
        high.wait(20)
    press(HOTKEY)
    desk.wait_ended()

    assert second["socketId"] != first["socketId"]
    assert wait_until(lambda: target.text() != ""), "nothing was inserted"
    inserted = target.text().split()
    # The words recognised before the cut come first, then those of the new session: the audio
    # held during the cut was recognised there, and so was the tone played after it.
    assert inserted[:len(heard_before)] == heard_before, f"inserted {inserted}, heard before the cut {heard_before}"
    after = words_sent(desk, second["id"])
    assert any(word.startswith("high") for word in inserted), f"inserted {inserted}"
    assert set(after) <= set(inserted[len(heard_before):]), f"inserted {inserted}, the second session sent {after}"


def test_a_connection_cut_for_good_ends_the_dictation_and_the_overlay_shows_why(relayed_desk, relayed_product, target):
    desk = relayed_desk
    desk.log_in()
    target.focus()
    press(HOTKEY)
    wait_shown(desk.window, OVERLAY)
    desk.speak()
    relayed_product.relay.cut()

    # Once the client has given up its own tries (about 20 s), the dictation ends with what was
    # recognised; the overlay stays on top with the message during the insertion and a while
    # after it, then hides.
    samples: list[tuple[str, bool]] = []

    def hidden_after_the_message() -> bool:
        state = window_state(desk.window)
        samples.append((target.text(), state.viewable and state.size == OVERLAY))
        return not state.viewable and samples[-1][0] != ""

    assert wait_until(hidden_after_the_message, LONG_OUTAGE_S + 30), \
        f"the dictation did not end with its text inserted and the overlay hidden: {samples[-1:]}"
    assert recording_streams() == [], "the microphone is still recording"
    inserted = samples[-1][0]
    assert inserted != "" and SPOKEN.startswith(inserted), f"the target holds {inserted!r}"
    # The text landed while the overlay was still on screen.
    assert any(text == inserted and shown for text, shown in samples), \
        "the overlay was gone by the time the text was inserted"


def test_a_delayed_rewrite_inserts_the_raw_transcript_within_its_limit(desk, product, target):
    desk.log_in()
    product.tray().click("  Professional")
    product.wait_menu("Professional ticked", lambda menu: any(
        isinstance(item, tuple) and "\u2713 Professional" in item[1] for item in menu))
    desk.backend.control("POST", "faults", {"method": "POST", "path": "/ai/transform", "delayMs": REWRITE_DELAY_MS})
    target.focus()
    press(HOTKEY)
    wait_shown(desk.window, OVERLAY)
    desk.speak()
    press(HOTKEY)
    stopped_at = time.monotonic()
    assert wait_until(lambda: target.text() != "", REWRITE_LIMIT_S + 10), "nothing was inserted"
    waited = time.monotonic() - stopped_at
    assert target.text() == SPOKEN
    # Without the held-back reply the style's rewrite would have been inserted instead.
    assert waited < REWRITE_DELAY_MS / 1000, f"the insertion waited {waited:.1f} s for the rewrite"


def test_a_slow_session_check_does_not_hold_the_overlay_back(desk, product, target):
    desk.log_in()
    desk.backend.control("POST", "faults", {"method": "GET", "path": "/auth/me", "delayMs": 30_000})
    target.focus()
    press(HOTKEY)
    # Well before the held-back reply would come.
    wait_shown(desk.window, OVERLAY, timeout=10)
    desk.speak()
    press(HOTKEY)
    desk.wait_ended()
    assert wait_until(lambda: target.text() == SPOKEN), f"the target holds {target.text()!r}"


def test_a_user_check_failing_once_during_login_leaves_a_login_that_works(desk, product, target):
    desk.backend.control("POST", "faults", {"method": "GET", "path": "/auth/me", "status": 500})
    program = product.launch(product.login_link())
    # The login counts although the backend could not say who the user is at first; the next
    # session check (of the page's start, or of the dictation below) fetches the user.
    product.wait_menu("the logged-in menu", lambda menu: "Start Dictation" in menu)
    user_checks = lambda: [r["status"] for r in product.requests("/auth/me") if r["method"] == "GET"]  # noqa: E731
    assert wait_until(user_checks), "the login did not check the user"
    assert user_checks()[0] == 500
    desk.window = main_window_id()
    wait_hidden(desk.window)
    desk.script_spoken()

    target.focus()
    press(HOTKEY)
    wait_shown(desk.window, OVERLAY)
    desk.speak()
    press(HOTKEY)
    desk.wait_ended()
    assert wait_until(lambda: target.text() == SPOKEN), f"the target holds {target.text()!r}"
    # The dictation's session check fetched the user.
    product.wait_menu("the user's menu", lambda menu: LOGGED_IN_AS in menu)
    assert not [line for _, line, _ in program.lines if line.startswith("[App] Login failed after receiving tokens")]


def test_revoked_tokens_during_a_dictation_stop_the_microphone_before_the_login_dialog(desk, product, target):
    desk.log_in()
    target.focus()
    press(HOTKEY)
    wait_shown(desk.window, OVERLAY)
    desk.speak()

    desk.backend.control("POST", "revoke", {"tokens": "all"})
    desk.backend.control("POST", "speech/disconnect", {"mode": "close"})
    shown_at_login_size = wait_until(lambda: (lambda s: s.viewable and s.size == LOGIN_DIALOG)(window_state(desk.window)), 30)
    microphone_when_shown = recording_streams()
    assert shown_at_login_size, f"no login dialog; the window is {window_state(desk.window)}"
    assert microphone_when_shown == [], f"the microphone was still on under the login dialog: {microphone_when_shown}"
    # What was recognised before the logout was inserted, not lost.
    assert wait_until(lambda: target.text() == SPOKEN), f"the target holds {target.text()!r}"
