"""Audio from the session's audio server reaches the page of the real program."""

import math
import os
import struct
import subprocess
import time
from pathlib import Path

import pytest

from harness import HARNESS, Program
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
def test_the_microphones_are_listed_by_description_default_first_without_monitors(controller, harness):
    listed = controller.invoke("list_audio_devices_cmd")
    assert listed.ok, listed
    devices = listed.value
    assert devices[0] == {"name": "tide_microphone", "is_default": True, "is_selected": False,
                          "description": "Tide-Test-Microphone"}, devices
    headset = {"name": os.environ["TIDE_TEST_HEADSET"], "is_default": False, "is_selected": False,
               "description": "Tide-Test-Headset"}
    assert headset in devices, devices
    # The outputs' monitors record what the speakers play: they are not microphones.
    monitors = [d for d in devices if d["name"].endswith(".monitor") or d["description"].startswith("Monitor of")]
    assert not monitors, devices

    # The stored value is the name; the description is only shown. Names an earlier version
    # stored (ALSA's) are no source's: capture keeps to the default microphone.
    for stale in ("Tide-Test-Headset", "pulse", "default", "sysdefault:CARD=PCH"):
        refused = controller.invoke("set_audio_device_cmd", {"deviceName": stale})
        assert refused.error == f"Device '{stale}' not found", refused
    started = controller.invoke("start_audio_capture")
    assert started.ok and started.value == "tide_microphone", started
    assert controller.invoke("stop_audio_capture").ok
    assert controller.invoke("set_audio_device_cmd", {"deviceName": headset["name"]}).ok
    listed = controller.invoke("list_audio_devices_cmd")
    assert [d["name"] for d in listed.value if d["is_selected"]] == [headset["name"]], listed


@pytest.mark.skipif(not os.environ.get("PULSE_SERVER"), reason="needs the session's PulseAudio server")
@pytest.mark.parametrize("chosen", [False, True], ids=["default microphone", "chosen headset"])
def test_page_receives_the_tone_as_16_khz_mono_pcm(controller, harness, chosen):
    for event in ("audio-data", "audio-level", "audio-device-info"):
        controller.listen(event)
    sink = None
    if chosen:
        assert controller.invoke("set_audio_device_cmd", {"deviceName": os.environ["TIDE_TEST_HEADSET"]}).ok
        sink = os.environ["TIDE_TEST_HEADSET_SINK"]
    # On screen, as while the user dictates: the overlay shows the level and the live transcript.
    assert controller.invoke("show_overlay").ok
    started = controller.invoke("start_audio_capture")
    assert started.ok, started
    assert started.value == (os.environ["TIDE_TEST_HEADSET"] if chosen else "tide_microphone")
    [info] = controller.wait_event("audio-device-info")
    assert info["payload"] == started.value

    time.sleep(0.5)
    player = play_tone(TONE_SECONDS, TONE_HZ, AMPLITUDE, sink)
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

    # However finely the sound server cuts the capture, the page gets the audio in blocks of
    # 100 ms and a level with every fourth: each event crosses three processes, and the cost
    # of listening is the cost of its events.
    seconds = len(samples) / 16000
    assert len(data_events) <= 10 * seconds + 3, f"{len(data_events)} audio-data events for {seconds:.2f} s"
    assert len(levels) <= 2.5 * seconds + 3, f"{len(levels)} audio-level events for {seconds:.2f} s"


@pytest.mark.skipif(not os.environ.get("PULSE_SERVER"), reason="needs the session's PulseAudio server")
def test_silent_microphone_warns_the_page_after_six_seconds_of_silence(controller, harness):
    controller.listen("audio-data")
    controller.listen("audio-silence-warning")
    # On screen, as while the user dictates: off screen the audio goes a second at a time.
    assert controller.invoke("show_overlay").ok
    assert controller.invoke("start_audio_capture").ok
    try:
        [warning] = controller.wait_event("audio-silence-warning", timeout=30)
        assert warning["payload"] is None
    finally:
        controller.invoke("stop_audio_capture")
    # Measured in audio, not in time: a busy machine may deliver it late, never early. The
    # warning stands for about six seconds of silence, however the sound server cuts them.
    before = controller.events[:controller.events.index(warning)]
    heard = len(pcm_samples([e for e in before if e["event"] == "audio-data"])) / 16000
    assert 5.0 <= heard <= 7.0, f"the warning came after {heard:.2f} s of audio"


def speaker_tone_file(path, seconds: float, frequency: float, amplitude: float) -> None:
    rate = 48000
    with open(path, "wb") as out:
        for n in range(int(seconds * rate)):
            value = int(amplitude * 32767 * math.sin(2 * math.pi * frequency * n / rate))
            out.write(struct.pack("<hh", value, value))


def loud_stretches(samples: list[int], threshold: float) -> list[tuple[int, int]]:
    """(first, end) sample indices of runs of loud 10 ms windows."""
    window = 160
    runs: list[tuple[int, int]] = []
    for i in range(0, len(samples) - window + 1, window):
        if max(abs(s) for s in samples[i : i + window]) > threshold * 32767:
            if runs and runs[-1][1] == i:
                runs[-1] = (runs[-1][0], i + window)
            else:
                runs.append((i, i + window))
    return runs


@pytest.mark.skipif(not os.environ.get("PULSE_SERVER"), reason="needs the session's PulseAudio server")
def test_a_tone_played_once_the_microphone_is_open_reaches_the_page_whole(controller, harness, tmp_path):
    """People speak the moment the overlay says it listens: the first words must not be lost.

    The start command answers at once; the capture's "streaming" state says that the sound server's
    stream is recording, and everything played from then on must reach the page, its first fragments
    included. How long opening the microphone takes is a figure of the machine's load, not something
    this test can hold to a bound.
    """
    seconds = 1.0
    tone = tmp_path / "tone.raw"
    speaker_tone_file(tone, seconds, TONE_HZ, AMPLITUDE)
    controller.listen("audio-data")
    controller.listen("audio-capture-state")

    started = controller.invoke("start_audio_capture")
    try:
        assert started.ok, started
        controller.wait_for(lambda: any(e["event"] == "audio-capture-state" and e["payload"]["state"] == "streaming"
                                        for e in controller.events), 15, "the microphone streaming")
        # A buffer of 100 ms keeps a loaded machine from starving the player (a gap in the tone
        # itself); filled from the file at once, it delays the tone's start not at all.
        player = subprocess.run(
            ["pacat", "--playback", "-d", os.environ["TIDE_TEST_SINK"], "--latency-msec=100", "--rate=48000",
             "--channels=2", "--format=s16le", str(tone)],
            timeout=20,
        )
        assert player.returncode == 0
        # Done once the tone has ended in what the page received: a quiet stretch after it.
        def tone_over():
            samples = pcm_samples([e for e in controller.events if e["event"] == "audio-data"])
            runs = loud_stretches(samples, 0.25)
            return runs and len(samples) - runs[-1][1] > 16000 * 0.3

        controller.wait_for(tone_over, 15, "the whole tone in the page's audio")
    finally:
        controller.invoke("stop_audio_capture")

    samples = pcm_samples([e for e in controller.events if e["event"] == "audio-data"])
    runs = loud_stretches(samples, 0.25)
    assert len(runs) == 1, f"the tone came in pieces: {runs}"
    first, end = runs[0]
    heard = (end - first) / 16000
    # The whole tone, but for the few milliseconds the resampler and the 10 ms windows blur at its edges.
    assert heard >= seconds - 0.05, f"only the last {heard:.3f} s of a {seconds} s tone reached the page"


@pytest.mark.skipif(not os.environ.get("PULSE_SERVER"), reason="needs the session's PulseAudio server")
def test_a_stop_answers_at_once_while_the_microphone_has_not_delivered(controller, fresh_home):
    """A microphone that delivers nothing (here: a suspended source) must not hold the stop."""
    sink = f"tide_silent_{os.getpid()}"
    module = subprocess.run(
        ["pactl", "load-module", "module-null-sink", f"sink_name={sink}"], capture_output=True, text=True, check=True
    ).stdout.strip()
    program = None
    try:
        subprocess.run(["pactl", "suspend-sink", sink, "1"], check=True)
        program = Program(HARNESS, env={"PULSE_SOURCE": f"{sink}.monitor"})
        controller.wait_for_page()
        controller.listen("audio-data")
        assert controller.invoke("start_audio_capture").ok

        asked = time.monotonic()
        stopped = controller.invoke("stop_audio_capture", timeout=10)
        assert stopped.ok, stopped
        # A stop held by the silent source never answers; a few seconds leave room for a busy machine.
        assert stopped.received_at - asked < 5.0, f"the stop took {stopped.received_at - asked:.2f} s"
        # The line is written before the answer, but read from the pipe on another thread.
        program.wait_line("[Audio] Stream stopped", timeout=5)
    finally:
        if program:
            program.stop()
        subprocess.run(["pactl", "unload-module", module], check=False)


@pytest.mark.skipif(not os.environ.get("PULSE_SERVER"), reason="needs the session's PulseAudio server")
def test_a_microphone_pulled_during_capture_ends_it_cleanly(controller, harness):
    """A USB headset pulled mid-dictation: the capture ends with the stream's error, the stop
    answers, and the next capture falls back to the default microphone."""
    suffix = os.getpid()
    sink, source = f"tide_pluggable_speaker_{suffix}", f"tide_pluggable_{suffix}"
    sink_module = load_module("module-null-sink", f"sink_name={sink}")
    source_module = load_module("module-remap-source", f"source_name={source}", f"master={sink}.monitor",
                                "source_properties=device.description=Tide-Test-Pluggable")
    player = None
    try:
        controller.listen("audio-data")
        assert controller.invoke("set_audio_device_cmd", {"deviceName": source}).ok
        started = controller.invoke("start_audio_capture")
        assert started.ok and started.value == source, started
        player = play_tone(30, TONE_HZ, AMPLITUDE, sink)
        controller.wait_for(lambda: pcm_peak(audio_data(controller)) > 0.25, 15,
                            "the tone from the pluggable microphone")

        subprocess.run(["pactl", "unload-module", source_module], check=True)
        source_module = None
        error = harness.wait_line_starting("[Audio] Stream error: ", timeout=15)
        assert source in error, error
        assert ("err", error) in [(stream, line) for stream, line, _ in list(harness.lines)]

        stopped = controller.invoke("stop_audio_capture", timeout=10)
        assert stopped.ok, stopped
        harness.wait_line("[Audio] Stream stopped", timeout=5)

        restarted = controller.invoke("start_audio_capture")
        assert restarted.ok and restarted.value == "tide_microphone", restarted
        harness.wait_line(f"[Audio] Selected device '{source}' not found, falling back to default")
        assert controller.invoke("stop_audio_capture").ok
    finally:
        if player:
            player.kill()
            player.wait()
        for module in (source_module, sink_module):
            if module:
                subprocess.run(["pactl", "unload-module", module], check=False)


def load_module(*arguments: str) -> str:
    return subprocess.run(["pactl", "load-module", *arguments], capture_output=True, text=True,
                          check=True).stdout.strip()


def audio_data(controller) -> list[dict]:
    return [e for e in list(controller.events) if e["event"] == "audio-data"]


def pcm_peak(events: list[dict]) -> float:
    samples = pcm_samples(events)
    return max((abs(s) for s in samples), default=0) / 32767


@pytest.mark.skipif(not os.environ.get("PULSE_SERVER"), reason="needs the session's PulseAudio server")
def test_capture_loads_no_alsa_jack_or_portaudio_and_leaves_standard_error_quiet(controller, harness):
    """The sound server is reached through its own client library: no ALSA plugin probing, no
    JACK (whose shared lock once froze the program), and none of their chatter."""
    for _ in range(2):
        listed = controller.invoke("list_audio_devices_cmd")
        assert listed.ok and listed.value, listed
    assert controller.invoke("start_audio_capture").ok
    maps = Path(f"/proc/{harness.process.pid}/maps").read_text()
    assert controller.invoke("stop_audio_capture").ok

    libraries = {line.split()[-1] for line in maps.splitlines() if ".so" in line}
    assert any("libpulse" in library for library in libraries), sorted(libraries)
    # ALSA's library itself comes with the web engine (its speech synthesis); its plugins,
    # which an ALSA client probes (and which load libavcodec and JACK), must not.
    loaded = [library for library in libraries
              if "/alsa-lib/" in library or Path(library).name.startswith(("libjack", "libportaudio"))]
    assert not loaded, loaded
    markers = ("ALSA lib", "jack server is not running", "Cannot connect to server", "JackShm")
    errors = [line for stream, line, _ in list(harness.lines) if stream == "err"]
    chatter = [line for line in errors if any(marker in line for marker in markers)]
    assert not chatter, chatter
