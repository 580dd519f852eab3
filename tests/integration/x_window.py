"""Window "main" as the X server sees it: size, place and visibility from xwininfo, and
pointer clicks with xdotool. Sizes are physical pixels; the test session's scale is 1, so
they equal the page's logical sizes."""

from __future__ import annotations

import re
import subprocess
import time
from dataclasses import dataclass

from harness import x_windows_named

TITLE = "Quillmarch Tide"


@dataclass(frozen=True)
class WindowState:
    x: int
    y: int
    width: int
    height: int
    viewable: bool

    @property
    def size(self) -> tuple[int, int]:
        return self.width, self.height

    def centred_on(self, screen: tuple[int, int], tolerance: int = 1) -> bool:
        return (abs(self.x * 2 + self.width - screen[0]) <= 2 * tolerance
                and abs(self.y * 2 + self.height - screen[1]) <= 2 * tolerance)


def _xwininfo(*args: str) -> str:
    return subprocess.run(["xwininfo", *args], capture_output=True, text=True, check=True).stdout


def _field(info: str, name: str) -> str:
    match = re.search(rf"^\s*{re.escape(name)}:\s*(.+)$", info, re.MULTILINE)
    assert match, f"xwininfo printed no {name!r}:\n{info}"
    return match.group(1).strip()


def screen_size() -> tuple[int, int]:
    info = _xwininfo("-root")
    return int(_field(info, "Width")), int(_field(info, "Height"))


def window_state(window_id: str) -> WindowState:
    info = _xwininfo("-id", window_id)
    return WindowState(
        x=int(_field(info, "Absolute upper-left X")),
        y=int(_field(info, "Absolute upper-left Y")),
        width=int(_field(info, "Width")),
        height=int(_field(info, "Height")),
        viewable=_field(info, "Map State") == "IsViewable",
    )


def main_window_id(timeout: float = 20) -> str:
    """The id of the program's one top-level window, once it exists."""
    deadline = time.monotonic() + timeout
    while True:
        windows = x_windows_named(TITLE)
        if len(windows) == 1:
            return windows[0]["id"]
        if time.monotonic() > deadline:
            raise TimeoutError(f"expected one window titled {TITLE!r}, found {windows!r}")
        time.sleep(0.1)


def wait_window(window_id: str, what: str, condition, timeout: float = 15) -> WindowState:
    """Waits until condition(state) holds; fails naming what was expected and what was seen."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            state = window_state(window_id)
        except subprocess.CalledProcessError as error:
            # A window manager reparents a window into a frame as it maps it and drops the frame
            # as it unmaps it; xwininfo fails when a window it walks goes away meanwhile.
            state = None
            if time.monotonic() > deadline:
                raise TimeoutError(f"window {window_id}: expected {what}, xwininfo failed: {error.stderr}") from None
        if state is not None and condition(state):
            return state
        if time.monotonic() > deadline:
            raise TimeoutError(f"window {window_id}: expected {what}, last seen {state}")
        time.sleep(0.1)


def wait_shown(window_id: str, size: tuple[int, int], timeout: float = 15) -> WindowState:
    return wait_window(window_id, f"shown at {size[0]} x {size[1]}",
                       lambda s: s.viewable and s.size == size, timeout)


def wait_hidden(window_id: str, timeout: float = 15) -> WindowState:
    return wait_window(window_id, "hidden", lambda s: not s.viewable, timeout)


def click_at(x: int, y: int) -> None:
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)


def capture(state: WindowState):
    """The screen's pixels where the window is, as a GdkPixbuf (RGB)."""
    import gi

    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk

    Gdk.init([])
    root = Gdk.get_default_root_window()
    pixbuf = Gdk.pixbuf_get_from_window(root, state.x, state.y, state.width, state.height)
    assert pixbuf is not None, f"could not read the screen at {state}"
    return pixbuf


def count_pixels(pixbuf, colour: tuple[int, int, int], tolerance: int = 8) -> int:
    """How many pixels are within tolerance of colour on every channel."""
    data = pixbuf.get_pixels()
    stride, channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
    count = 0
    for row in range(pixbuf.get_height()):
        line = data[row * stride: row * stride + pixbuf.get_width() * channels]
        for at in range(0, len(line), channels):
            if all(abs(line[at + i] - colour[i]) <= tolerance for i in range(3)):
                count += 1
    return count


def _still_part(picture, moving: tuple[range, ...]) -> bytes:
    """The picture's pixel rows outside the moving ones."""
    data, stride = picture.get_pixels(), picture.get_rowstride()
    return b"".join(data[row * stride:(row + 1) * stride] for row in range(picture.get_height())
                    if not any(row in band for band in moving))


def settled_picture(window: str, timeout: float = 10, moving: tuple[range, ...] = (), unlike=None,
                    ready=lambda picture: True):
    """The window's pixels once two pictures in a row are the same, so that what was changing
    has finished. Rows in moving (bands of an animation that runs for as long as the state
    lasts) are left out of the comparison. With unlike, a picture of an earlier state, the
    window must first have changed from it, so a state the program has yet to draw does not
    pass for settled; ready(picture) says when what the moving rows show has come."""
    deadline = time.monotonic() + timeout
    earlier = None if unlike is None else _still_part(unlike, moving)
    changed, previous = unlike is None, None
    while True:
        picture = capture(window_state(window))
        still = _still_part(picture, moving)
        changed = changed or still != earlier
        if changed and still == previous and ready(picture):
            return picture
        previous = still
        if time.monotonic() > deadline:
            seen = "kept changing or never showed what was awaited" if changed else "never changed from the earlier picture"
            error = TimeoutError(f"window {window} {seen} in {timeout} s")
            error.picture = picture  # the last one seen, for whoever wants to look
            raise error
        time.sleep(0.15)
