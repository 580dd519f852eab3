"""The screenshot script produces its pictures from the real program, and each shows
something: the window's full size, far more than one flat colour, and what tells its state
apart from the others."""

import subprocess
import sys
from collections import Counter
from pathlib import Path

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

from screenshots import reddish  # noqa: E402

SCRIPT = Path(__file__).resolve().parent / "screenshots.py"
THEMES = ("dark", "light")
OVERLAY_STATES = ("listening-equalizer", "listening-waveform", "listening-simple", "reply-email", "reply-chat",
                  "error", "transcript", "rewriting")

EXPECTED = {
    **{f"dialog-login-{theme}": (420, 650) for theme in THEMES},
    **{f"dialog-about-{theme}": (400, 350) for theme in THEMES},
    **{f"dialog-settings-{tab}-{theme}": (500, 600)
       for tab in ("general", "audio", "appearance") for theme in THEMES},
    **{f"overlay-{state}-{theme}": (360, 150) for state in OVERLAY_STATES for theme in THEMES},
}


def colours(picture) -> Counter:
    data = picture.get_pixels()
    stride, channels = picture.get_rowstride(), picture.get_n_channels()
    counts = Counter()
    for row in range(0, picture.get_height(), 2):
        for at in range(row * stride, row * stride + picture.get_width() * channels, channels * 2):
            counts[bytes(data[at:at + 3])] += 1
    return counts


def brightness(counts: Counter) -> float:
    return sum(sum(colour) / 3 * n for colour, n in counts.items()) / sum(counts.values())


def test_the_script_writes_a_picture_of_each_dialog_and_overlay_state_in_each_theme(tmp_path):
    out = tmp_path / "screenshots"
    run = subprocess.run([sys.executable, str(SCRIPT), str(out)], cwd=SCRIPT.parent,
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr

    written = sorted(path.stem for path in out.glob("*.png"))
    assert written == sorted(EXPECTED), written
    pictures = {name: GdkPixbuf.Pixbuf.new_from_file(str(out / f"{name}.png")) for name in EXPECTED}
    for name, size in EXPECTED.items():
        picture = pictures[name]
        assert (picture.get_width(), picture.get_height()) == size, name
        counts = colours(picture)
        commonest = counts.most_common(1)[0][1] / sum(counts.values())
        # The overlay is a small panel, most of it its plain background.
        most = 0.97 if name.startswith("overlay-") else 0.9
        assert len(counts) > 50 and commonest < most, f"{name}: {len(counts)} colours, commonest {commonest:.0%}"

    # The settings dialog and the overlay follow the theme; the login and about dialogs have no
    # light look.
    for name in [f"dialog-settings-{tab}" for tab in ("general", "audio", "appearance")] + \
                [f"overlay-{state}" for state in OVERLAY_STATES]:
        dark, light = (brightness(colours(pictures[f"{name}-{theme}"])) for theme in THEMES)
        assert light > dark + 60, f"{name}: brightness {dark:.0f} dark, {light:.0f} light"

    for theme in THEMES:
        overlay = {state: pictures[f"overlay-{state}-{theme}"] for state in OVERLAY_STATES}
        # Each state is a picture of its own.
        assert len({picture.get_pixels() for picture in overlay.values()}) == len(OVERLAY_STATES), theme
        # The refused session shows the red error box; the live microphone is red while it
        # listens and gone once the rewrite runs.
        assert reddish(overlay["error"]) > reddish(overlay["transcript"]) + 1000, theme
        assert all(reddish(overlay[state]) > 15 for state in OVERLAY_STATES if state != "rewriting"), theme
        assert reddish(overlay["rewriting"]) < 5, theme
