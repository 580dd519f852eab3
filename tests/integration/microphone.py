"""The session's microphone: the monitor of the PulseAudio sink that scripts/with-test-session.sh
names in TIDE_TEST_SINK is the default source, so what is played into that sink is what the
program hears."""

from __future__ import annotations

import math
import os
import struct
import subprocess

RATE = 48000


def play_tone(seconds: float, frequency: float, amplitude: float) -> subprocess.Popen:
    """Plays a stereo sine into the sink, paced in real time; returns the player."""
    frames = int(seconds * RATE)
    samples = bytearray()
    for n in range(frames):
        value = int(amplitude * 32767 * math.sin(2 * math.pi * frequency * n / RATE))
        samples += struct.pack("<hh", value, value)
    player = subprocess.Popen(
        ["pacat", "--playback", "-d", os.environ["TIDE_TEST_SINK"], f"--rate={RATE}", "--channels=2",
         "--format=s16le"],
        stdin=subprocess.PIPE,
    )
    player.stdin.write(bytes(samples))
    player.stdin.close()
    return player


def recording_streams() -> list[str]:
    """The clients' recording streams (source outputs): a program holding the microphone has one.
    The remapped source's own stream from the sink's monitor belongs to no client and is left out."""
    listing = subprocess.run(["pactl", "list", "short", "source-outputs"], capture_output=True, text=True,
                             check=True).stdout
    return [line for line in listing.splitlines() if len(line.split("\t")) > 2 and line.split("\t")[2] != "-"]
