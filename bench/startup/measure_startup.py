#!/usr/bin/env python3
"""Start-up figures of the real program, printed, not asserted.

Run inside the test session, holding the integration lock (the harness page reports to a fixed
loopback port, and the product's stand-in backend listens on the build's backend address):

  flock /tmp/tide-integration.lock scripts/with-test-session.sh /usr/bin/python3 \\
      bench/startup/measure_startup.py [RUNS]

1. Start-up times, the median of RUNS launches of the test build (the product's start-up with the
   harness page): launch -> "[Hostra] Setup complete. ..." on standard output, and launch -> the
   page's first own command answered (the harness asks for get_styles_cmd once it has loaded).

2. Idle memory, the median of RUNS rounds. The product build, logged in (a first launch with a
   login link stores the login), is started again as a login to the desktop would start it; once
   its tray shows the logged-in menu, its window "main" is hidden and its memory has settled, the
   RSS, PSS and private memory of each of its processes (the program, WebKit's web process and network process)
   and their sums; then the same once more after the settings dialog has been opened from the
   tray and closed, as idle memory looks after some use. Beside it, in each round, the same figures for an empty page in a web view with
   a bridge (build/bench/startup/empty_page), once with the engine's defaults and once with the
   framework's engine settings. The three run one after the other, never side by side: processes
   that map the same libraries share those pages, which lowers each one's PSS.
"""

from __future__ import annotations

import contextlib
import io
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "integration"))
sys.path.insert(0, str(REPO / "bench"))
from harness import BUILD_DIR, HARNESS, HarnessController, Program  # noqa: E402
from process_figures import memory_kib, process_tree  # noqa: E402

EMPTY_PAGE = BUILD_DIR / "bench" / "startup" / "empty_page"
# Memory has settled once the sum of RSS over all processes moved less than this over this span.
SETTLED_KIB = 1024
SETTLED_SPAN_S = 10.0
SETTLE_TIMEOUT_S = 60.0
SETTINGS_DIALOG = (500, 600)

# ---------------------------------------------------------------- start-up times


def start_up_times(controller: HarnessController) -> dict:
    with tempfile.TemporaryDirectory() as home:
        os.environ["XDG_DATA_HOME"] = f"{home}/data"
        os.environ["XDG_CACHE_HOME"] = f"{home}/cache"
        controller.hellos.clear()
        program = Program(HARNESS)
        try:
            setup_done = program.wait_line("[Hostra] Setup complete. Press your hotkey to start dictation.")
            controller.wait_for_page()
            assert controller.invoke("get_styles_cmd").ok
            return {"setup": setup_done, "first_command": time.monotonic() - program.started_at}
        finally:
            program.stop()


# ---------------------------------------------------------------- idle memory


def role(pid: int, root: int) -> str:
    """What a process of the tree is: the program itself or the helper it runs, by executable."""
    if pid == root:
        return "program"
    try:
        return Path(Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode()).name
    except (OSError, IndexError, UnicodeDecodeError):
        return "?"


def settled_memory(root: int) -> tuple[dict[str, tuple[int, int, int]], float]:
    """{role: (RSS, PSS, private)} of every process under root once the memory has settled, and how long
    that took. RSS decides when: PSS also moves when other processes of the machine map or drop
    the same libraries."""
    started = time.monotonic()
    samples: list[tuple[float, int]] = []
    while True:
        table = {role(pid, root): memory_kib(pid) for pid in process_tree(root)}
        now = time.monotonic()
        samples.append((now, sum(memory[0] for memory in table.values())))
        window = [rss for at, rss in samples if at >= now - SETTLED_SPAN_S]
        if now - started >= SETTLED_SPAN_S and max(window) - min(window) < SETTLED_KIB:
            return table, now - started
        if now - started > SETTLE_TIMEOUT_S:
            print(f"  (memory still moving after {SETTLE_TIMEOUT_S:.0f} s; taken as it is)")
            return table, now - started
        time.sleep(0.5)


class IdleProduct:
    """The product logged in against the stand-in backend, started again for each measurement."""

    def __init__(self, home: Path) -> None:
        from dictation_desk import Desk
        from product import ProductSession, use_home_folders

        use_home_folders(home)
        self.session = ProductSession(home)
        try:
            self.desk = Desk(self.session)
            self.desk.log_in().stop()
        except BaseException:
            self.session.close()
            raise

    def measure(self) -> list[tuple[dict[str, tuple[int, int]], float]]:
        """The settled memory once idle after the start, then once idle again after the user has
        opened the settings dialog from the tray and closed it with Escape."""
        from keyboard import press
        from x_window import wait_hidden, wait_window

        program = self.desk.start()
        try:
            window = self.desk.window
            after_start = settled_memory(program.process.pid)

            asked = len(self.session.requests("/settings/rag-config"))
            self.session.tray().click("Settings")
            wait_window(window, "the settings dialog shown", lambda s: s.viewable and s.size == SETTINGS_DIALOG)
            # Drawn and taking keys once its first request has been answered.
            deadline = time.monotonic() + 15
            while not any("status" in r for r in self.session.requests("/settings/rag-config")[asked:]):
                if time.monotonic() > deadline:
                    raise TimeoutError("the settings dialog never asked for the retrieval configuration")
                time.sleep(0.1)
            press(window, "Escape")
            wait_hidden(window)
            return [after_start, settled_memory(program.process.pid)]
        finally:
            program.stop()

    def close(self) -> None:
        # The session prints the launches' output for a failing test to read; the figures
        # need none of it.
        with contextlib.redirect_stdout(io.StringIO()):
            self.session.close()


def empty_page(framework_settings: bool) -> tuple[dict[str, tuple[int, int]], float]:
    with tempfile.TemporaryDirectory() as folder:
        page = Program(EMPTY_PAGE, folder, *(["--framework-settings"] if framework_settings else []))
        try:
            page.wait_line("ready", 30)
            return settled_memory(page.process.pid)
        finally:
            page.stop()


def medians(tables: list[dict[str, tuple[int, int, int]]]) -> dict[str, tuple[float, float, float]]:
    """Per role and for all processes: the median RSS, PSS and private memory over the runs, in MiB."""
    roles = [name for name in tables[0] if all(name in table for table in tables)]
    figures = {}
    for name in [*roles, "all processes"]:
        rows = [table[name] if name in table else tuple(map(sum, zip(*table.values()))) for table in tables]
        figures[name] = tuple(statistics.median(row[i] for row in rows) / 1024 for i in range(3))
    return figures


def print_memory(label: str, figures: dict[str, tuple[float, float, float]], settle_s: float) -> None:
    print(f"  {label} (settled after {settle_s:.1f} s):")
    for name, (rss, pss, private) in figures.items():
        print(f"    {name:<24} PSS {pss:6.1f} MiB   RSS {rss:6.1f} MiB   private {private:6.1f} MiB")


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5

    controller = HarnessController()
    try:
        times = [start_up_times(controller) for _ in range(runs)]
    finally:
        controller.close()
    median = lambda key: statistics.median(r[key] for r in times)  # noqa: E731
    print(f"start-up of the test build, median of {runs} runs:")
    print(f"  launch -> setup complete:         {median('setup') * 1000:5.0f} ms")
    print(f"  launch -> first command answered: {median('first_command') * 1000:5.0f} ms")

    # The memory figures are of the programs as users run them (see the top of this file).
    os.environ.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
    labels = {
        "start": "the program, logged in, idle in the tray after its start, window hidden",
        "dialog": "the same, idle again after the settings dialog was opened and closed",
        "defaults": "an empty page with a bridge, the web engine's defaults",
        "framework": "an empty page with a bridge, the framework's view settings",
    }
    measured: dict[str, list[tuple[dict, float]]] = {key: [] for key in labels}
    with tempfile.TemporaryDirectory() as home:
        product = IdleProduct(Path(home))
        try:
            for _ in range(runs):
                after_start, after_dialog = product.measure()
                measured["start"].append(after_start)
                measured["dialog"].append(after_dialog)
                measured["defaults"].append(empty_page(framework_settings=False))
                measured["framework"].append(empty_page(framework_settings=True))
        finally:
            product.close()

    print(f"idle memory, median of {runs} rounds (MiB = 1024 KiB):")
    figures = {}
    for key, results in measured.items():
        figures[key] = medians([table for table, _ in results])
        print_memory(labels[key], figures[key], statistics.median(s for _, s in results))
    floor_rss, floor_pss, _ = figures["defaults"]["all processes"]
    for key in ("start", "dialog"):
        rss, pss, _ = figures[key]["all processes"]
        print(f"  {labels[key].split(',')[0] if key == 'start' else 'after the dialog'} / the empty page with "
              f"the engine's defaults: PSS {pss / floor_pss:.2f}x, RSS {rss / floor_rss:.2f}x")


if __name__ == "__main__":
    main()
