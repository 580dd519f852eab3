"""Audio from the session's audio server reaches the page of the real program."""

import math
import os
import struct
import time

import pytest

from microphone import play_tone

TONE_HZ = 1000
TONE_SECONDS = 3.0
AMPLITUDE = 0.5


def pcm_samples(events: list[dict]) -> list[int]:
    data = bytearray()
    for event in events:
        data += bytes(event["payload"])
    return list(struct.unpack(f"<{len(data) // 2}h", data))


@pytest.mark.skipif(not os.environ.get("PULSE_SERVER"), reason="needs the session's PulseAudio server")
def test_page_receives_the_tone_as_16_khz_mono_pcm(controller, harness):
    for event in ("audio-data", "audio-level", "audio-device-info"):
        controller.listen(event)
    started = controller.invoke("start_audio_capture")
    assert started.ok, started
    [info] = controller.wait_event("audio-device-info")
    assert info["payload"] == started.value

    time.sleep(0.5)
    player = play_tone(TONE_SECONDS, TONE_HZ, AMPLITUDE)
    assert player.wait(20) == 0
    time.sleep(1.5)
    assert controller.invoke("stop_audio_capture").ok
    time.sleep(0.5)

    data_events = [e for e in controller.events if e["event"] == "audio-data"]
    assert data_events, "no audio-data reached the page"
    assert all(len(e["payload"]) % 2 == 0 for e in data_events)
    samples = pcm_samples(data_events)

    # The tone's stretch: samples inside loud 10 ms windows.
    window = 160
    loud = [
        samples[i : i + window]
        for i in range(0, len(samples) - window, window)
        if max(abs(s) for s in samples[i : i + window]) > 0.25 * 32767
    ]
    tone = [s for block in loud for s in block]
    assert abs(len(tone) / 16000 - TONE_SECONDS) < 0.2, f"{len(tone)} samples of tone"

    peak = max(abs(s) for s in tone) / 32767
    assert abs(peak - AMPLITUDE) < 0.05, peak
    crossings = sum(1 for a, b in zip(tone, tone[1:]) if (a < 0) != (b < 0))
    frequency = crossings / 2 / (len(tone) / 16000)
    assert abs(frequency - TONE_HZ) < 20, frequency

    # A sine of amplitude 0.5 has an RMS of 0.354, about -9 dB.
    levels = [e["payload"] for e in controller.events if e["event"] == "audio-level"]
    assert any(abs(level - 20 * math.log10(AMPLITUDE / math.sqrt(2))) < 1.5 for level in levels), levels


@pytest.mark.skipif(not os.environ.get("PULSE_SERVER"), reason="needs the session's PulseAudio server")
def test_silent_microphone_warns_the_page(controller, harness):
    controller.listen("audio-silence-warning")
    assert controller.invoke("start_audio_capture").ok
    try:
        [warning] = controller.wait_event("audio-silence-warning", timeout=30)
        assert warning["payload"] is None
    finally:
        controller.invoke("stop_audio_capture")
