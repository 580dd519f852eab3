"""The session's microphones: the monitor of the PulseAudio sink that scripts/with-test-session.sh
names in TIDE_TEST_SINK is the default source, so what is played into that sink is what the
program hears; the sink in TIDE_TEST_HEADSET_SINK feeds a second microphone the same way."""

from __future__ import annotations

import math
import os
import signal
import struct
import subprocess
import threading
from contextlib import contextmanager
from pathlib import Path

from harness import wait_until

RATE = 48000


def play_tone(seconds: float, frequency: float, amplitude: float, sink: str | None = None) -> subprocess.Popen:
    """Plays a stereo sine into the sink (the default microphone's unless named), paced in real
    time; returns the player at once."""
    frames = int(seconds * RATE)
    samples = bytearray()
    for n in range(frames):
        value = int(amplitude * 32767 * math.sin(2 * math.pi * frequency * n / RATE))
        samples += struct.pack("<hh", value, value)
    player = subprocess.Popen(
        ["pacat", "--playback", "-d", sink or os.environ["TIDE_TEST_SINK"], f"--rate={RATE}", "--channels=2",
         "--format=s16le"],
        stdin=subprocess.PIPE,
    )
    # The player takes the sound only as fast as it plays it: it is fed from a thread of its own.
    def feed() -> None:
        try:
            with player.stdin:
                player.stdin.write(bytes(samples))
        except BrokenPipeError:
            pass  # the player was ended before the tone was over

    threading.Thread(target=feed, daemon=True).start()
    return player


def recording_streams() -> list[str]:
    """The clients' recording streams (source outputs): a program holding the microphone has one.
    The remapped source's own stream from the sink's monitor belongs to no client and is left out."""
    listing = subprocess.run(["pactl", "list", "short", "source-outputs"], capture_output=True, text=True,
                             check=True).stdout
    return [line for line in listing.splitlines() if len(line.split("\t")) > 2 and line.split("\t")[2] != "-"]


def recording_sources() -> list[str]:
    """The names of the sources the clients' recording streams take their sound from."""
    names = {}
    for line in subprocess.run(["pactl", "list", "short", "sources"], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        index, name = line.split("\t")[:2]
        names[index] = name
    return [names.get(line.split("\t")[1], line) for line in recording_streams()]


# The session's audio server itself, which a test may stop, kill and start again.

def sound_server_pid() -> int:
    return int(Path(os.environ["TIDE_TEST_PULSE_DIR"], "pulse.pid").read_text())


def sound_server_answers() -> bool:
    """Whether the server answers a client. Never ask a stopped server: the question would hang."""
    return subprocess.run(["pactl", "info"], capture_output=True, timeout=10).returncode == 0


def kill_sound_server() -> None:
    """Ends the server as a crash would, and waits until it no longer answers."""
    os.kill(sound_server_pid(), signal.SIGKILL)
    assert wait_until(lambda: not sound_server_answers(), 10), "the sound server still answers after SIGKILL"


def start_sound_server() -> None:
    """Starts the server again with the session's modules, feeders and default microphone."""
    subprocess.run([os.environ["TIDE_TEST_PULSE_SCRIPT"], "start"], check=True, timeout=30)


@contextmanager
def sound_server_stopped():
    """The server stopped as a hung server or a suspended container is (SIGSTOP), then let go on."""
    pid = sound_server_pid()
    os.kill(pid, signal.SIGSTOP)
    try:
        yield
    finally:
        os.kill(pid, signal.SIGCONT)


def program_connected(application: str = "Quillmarch Tide") -> bool:
    """Whether the program is among the server's clients."""
    listing = subprocess.run(["pactl", "list", "clients"], capture_output=True, text=True, timeout=10).stdout
    return f'application.name = "{application}"' in listing
