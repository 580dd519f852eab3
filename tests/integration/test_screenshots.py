"""The screenshot script produces its pictures from the real program, and each shows
something: the window's full size, and far more than one flat colour."""

import subprocess
import sys
from collections import Counter
from pathlib import Path

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

SCRIPT = Path(__file__).resolve().parent / "screenshots.py"

EXPECTED = {
    **{f"dialog-login-{theme}": (420, 650) for theme in ("dark", "light")},
    **{f"dialog-about-{theme}": (400, 350) for theme in ("dark", "light")},
    **{f"dialog-settings-{tab}-{theme}": (500, 600)
       for tab in ("general", "audio", "appearance") for theme in ("dark", "light")},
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


def test_the_script_writes_a_picture_of_each_dialog_in_each_theme(tmp_path):
    out = tmp_path / "screenshots"
    run = subprocess.run([sys.executable, str(SCRIPT), str(out)], cwd=SCRIPT.parent,
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr

    written = sorted(path.stem for path in out.glob("*.png"))
    assert written == sorted(EXPECTED), written
    for name, size in EXPECTED.items():
        picture = GdkPixbuf.Pixbuf.new_from_file(str(out / f"{name}.png"))
        assert (picture.get_width(), picture.get_height()) == size, name
        counts = colours(picture)
        commonest = counts.most_common(1)[0][1] / sum(counts.values())
        assert len(counts) > 50 and commonest < 0.9, f"{name}: {len(counts)} colours, commonest {commonest:.0%}"

    # The settings dialog follows the theme; the login and about dialogs have no light look.
    for tab in ("general", "audio", "appearance"):
        dark, light = (brightness(colours(GdkPixbuf.Pixbuf.new_from_file(str(out / f"dialog-settings-{tab}-{theme}.png"))))
                       for theme in ("dark", "light"))
        assert light > dark + 60, f"{tab}: brightness {dark:.0f} dark, {light:.0f} light"
