"""Counting words through a dictation, for the tests and figures of a network that stalls or is
slow: the stand-in's `recognise` script names every stretch of audio it heard after its sound
("low3", "high4", "quiet5", numbered within its speech session), so the words the backend sent
and the words that landed in the target can be compared one by one."""

from __future__ import annotations

import time

from dictation_desk import Desk

STALL_WARNING_LINE = "[Frontend] Speech connection not answering; the audio is kept until it does"
NOT_HEARD_LINE = "[Frontend] The speech service did not answer for the end of the dictation"
LOW_HZ = 440
HIGH_HZ = 1500


def recognise(desk: Desk, word_ms: int) -> None:
    """Every `word_ms` of audio a speech session receives becomes one final word."""
    desk.backend.control("PUT", "config", {"keepAudio": False})
    desk.backend.control("PUT", "script", {"recognise": {"wordMs": word_ms}})


def final_words(desk: Desk, since: float = 0) -> list[str]:
    """The final words the backend sent, in order, those sent at `since` (its clock) or later."""
    return [e["payload"]["transcript"] for e in desk.events("out", "flux:transcript")
            if e["payload"].get("isFinal") and e["at"] >= since]


def backend_clock_ms() -> float:
    """Now, on the clock the backend stamps its record with (both run on this machine)."""
    return time.time() * 1000


def of_sound(words: list[str], sound: str) -> list[str]:
    return [word for word in words if word.startswith(sound)]


def missing(sent: list[str], inserted: list[str]) -> list[str]:
    """The words the backend sent that did not land; each word is unique within its session,
    and a word sent twice (by two sessions) counts once for every time it was sent."""
    left = list(inserted)
    lost = []
    for word in sent:
        if word in left:
            left.remove(word)
        else:
            lost.append(word)
    return lost
