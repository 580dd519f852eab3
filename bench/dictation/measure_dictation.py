#!/usr/bin/env python3
"""Dictation figures of the real program, printed, not asserted.

Run inside the test session, after a build:
  scripts/with-test-session.sh /usr/bin/python3 bench/dictation/measure_dictation.py [RUNS]
      [--base OTHER_BUILD_DIR] [--rounds N] [--no-latency]

It drives the product build from outside, as the full-stack dictation tests do (a login link,
openbox, a target window of another process, a tone into the microphone, the stand-in backend
with a scripted transcript), and prints:
  - stop latency: from the hotkey press that stops a dictation to the text present in the
    target window, minus the fixed waits on that road (the page's 200 ms settle; for a paste
    the native 50 ms + 100 ms around the focus restore; for typing 2 ms per character), the
    median of RUNS dictations per insertion method. The press is timed when xdotool has sent
    it; the target window stamps its last text change on the same monotonic clock;
  - CPU of all the program's processes (the program and its web view helpers), as a share of
    one core, while dictating for 30 s and while idle in the tray for 60 s after;
  - CPU while the microphone is captured and the page listens with the overlay hidden (its
    window minimised during a dictation, so that nothing is drawn): all processes and the
    program process alone;
  - the threads that cost the most while dictating and while capturing with the overlay hidden
    (each process's threads of one name taken together: WebKit runs its JIT workers as several);
  - the Brotli size of the product page's scripts, compressed as the asset table stores them.

With --long, one long dictation instead (a tone, an interim transcript every second of audio):
CPU of all processes over the minute before each checkpoint and their memory at it (1, 5 and 15
minutes unless --long names other minutes), then the stop latency of that dictation.

With --base, the CPU figures are measured in N rounds (3 unless --rounds says otherwise) for
this build and for the other build directory (an unchanged build, say), one after the other in
each round, and the ratios this/other are printed (min / median / max): a busy machine moves both
alike within a round.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "integration"))
sys.path.insert(0, str(REPO / "bench"))
from dictation_desk import (HOTKEY, OVERLAY, SPOKEN, TONE_AMPLITUDE, TONE_HZ, Desk,  # noqa: E402
                            press, store_settings, window_manager)
from harness import BUILD_DIR, wait_until  # noqa: E402
from microphone import play_tone  # noqa: E402
from process_figures import memory_kib, process_name, process_tree  # noqa: E402
from product import ProductSession, use_home_folders  # noqa: E402
from target_window import TargetWindow  # noqa: E402
from x_window import wait_shown  # noqa: E402

SETTLE_S = 0.200
PASTE_FOCUS_WAITS_S = 0.050 + 0.100
TYPING_PER_CHAR_S = 0.002
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
DICTATING_S = 30.0
HIDDEN_S = 20.0


def cpu_seconds(pids: list[int]) -> float:
    """User and system time used so far by the processes."""
    total = 0
    for pid in pids:
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / CLOCK_TICKS


def cpu_share(pid: int, seconds: float) -> float:
    """The program's CPU over the next `seconds` of wall time, as a percentage of one core."""
    pids = process_tree(pid)
    before, started = cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pids) - before) / (time.monotonic() - started) * 100


def thread_seconds(pids: list[int]) -> dict[str, float]:
    """CPU time used so far by each "process: thread" name; threads of one name in one process are
    summed (a pool of workers names its threads alike)."""
    used: dict[str, float] = {}
    for pid in pids:
        process = process_name(pid)
        for task in Path(f"/proc/{pid}/task").glob("*"):
            try:
                fields = (task / "stat").read_text().rsplit(")", 1)[1].split()
                name = f"{process}: {(task / 'comm').read_text().strip()}"
            except (OSError, IndexError):
                continue
            used[name] = used.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    return used


def largest_threads(pids: list[int], before: dict[str, float], elapsed: float, count: int = 5) -> list[tuple[str, float]]:
    """The `count` threads that used the most CPU since `before`, as a percentage of one core."""
    after = thread_seconds(pids)
    shares = {name: (used - before.get(name, 0.0)) / elapsed * 100 for name, used in after.items()}
    return sorted(shares.items(), key=lambda item: -item[1])[:count]


def cpu_shares(pid: int, seconds: float) -> tuple[float, float, list[tuple[str, float]]]:
    """(all processes, the program process alone, the largest threads) over the same `seconds`."""
    tree, alone = process_tree(pid), [pid]
    threads = thread_seconds(tree)
    before, started = (cpu_seconds(tree), cpu_seconds(alone)), time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - started
    return ((cpu_seconds(tree) - before[0]) / elapsed * 100, (cpu_seconds(alone) - before[1]) / elapsed * 100,
            largest_threads(tree, threads, elapsed))


class Session:
    """The program logged in, at a desk with openbox, in a home of its own (behind a relay that can
    be cut, stalled or slowed when `relayed`)."""

    def __init__(self, settings: dict, relayed: bool = False) -> None:
        self.home = tempfile.TemporaryDirectory()
        use_home_folders(Path(self.home.name))
        store_settings(settings)
        self.product = ProductSession(Path(self.home.name), relayed=relayed)
        self.desk = Desk(self.product)
        self.program = self.desk.log_in()

    def close(self) -> None:
        self.product.close()
        self.home.cleanup()


def stop_latency(desk: Desk, kind: str, fixed_s: float) -> float:
    target = TargetWindow(kind, "Latency target")
    try:
        target.focus()
        press(HOTKEY)
        wait_shown(desk.window, OVERLAY)
        desk.speak()
        press(HOTKEY)
        pressed = time.monotonic()
        assert wait_until(lambda: target.text() == SPOKEN, 10), f"the target holds {target.text()!r}"
        latency = target.changed_at() - pressed - fixed_s
        desk.wait_ended()
        return latency
    finally:
        target.close()


def latency_figures(runs: int) -> dict[str, list[float]]:
    figures = {}
    for method, kind, fixed in (("clipboard", "entry", SETTLE_S + PASTE_FOCUS_WAITS_S),
                                ("typing", "terminal", SETTLE_S + TYPING_PER_CHAR_S * len(SPOKEN))):
        session = Session({"injectionMethod": method})
        try:
            figures[method] = [stop_latency(session.desk, kind, fixed) for _ in range(runs)]
        finally:
            session.close()
    return figures


def cpu_figures(idle_s: float) -> dict[str, float]:
    """CPU while dictating, idle after it (unless `idle_s` is 0), and capturing with the overlay hidden."""
    session = Session({})
    desk = session.desk
    pid = session.program.process.pid
    # Thirty seconds of speech: an interim every half second of audio, then the final text.
    steps = [{"afterAudioMs": ms, "event": "flux:transcript",
              "payload": {"transcript": f"word {ms // 500}", "isFinal": False, "turnEvent": "Update"}}
             for ms in range(500, 30_000, 500)]
    steps.append({"afterAudioMs": 30_000, "event": "flux:transcript",
                  "payload": {"transcript": SPOKEN, "isFinal": True, "turnEvent": "EndOfTurn"}})
    desk.backend.control("PUT", "script", {"steps": steps})
    desk.backend.control("PUT", "config", {"keepAudio": False})
    target = TargetWindow("entry", "CPU target")
    figures = {}
    try:
        target.focus()
        press(HOTKEY)
        wait_shown(desk.window, OVERLAY)
        player = play_tone(DICTATING_S + 0.5, TONE_HZ, TONE_AMPLITUDE)
        figures["dictating"], _, figures["dictating_threads"] = cpu_shares(pid, DICTATING_S)
        player.wait(10)
        press(HOTKEY)
        assert wait_until(lambda: target.text() == SPOKEN, 10), f"the target holds {target.text()!r}"
        desk.wait_ended()
        time.sleep(3)  # the clipboard restore after the paste, 2 s later, is part of the dictation
        if idle_s:
            figures["idle"] = cpu_share(pid, idle_s)

        # The page keeps listening to the microphone while its window is not drawn at all:
        # minimised, the web view counts as hidden and draws nothing (an unmapped window
        # does not tell it so, and it goes on drawing).
        desk.backend.control("PUT", "script", {"steps": []})
        press(HOTKEY)
        wait_shown(desk.window, OVERLAY)
        subprocess.run(["xdotool", "windowminimize", "--sync", desk.window], check=True)
        player = play_tone(HIDDEN_S + 2.5, TONE_HZ, TONE_AMPLITUDE)
        time.sleep(2)
        packets = lambda: desk.record()["sessions"][-1].get("audioPackets", 0)  # noqa: E731
        before = packets()
        figures["hidden"], figures["hidden_program"], figures["hidden_threads"] = cpu_shares(pid, HIDDEN_S)
        # Every "audio-data" event the page gets while listening goes on as one packet.
        figures["events_per_s"] = (packets() - before) / HIDDEN_S
        player.wait(10)
        press(HOTKEY)
        desk.wait_ended()
        return figures
    finally:
        target.close()
        session.close()


def play_for(seconds: float, started: float) -> None:
    """Keeps a tone in the microphone until `seconds` after `started`, one 30 s tone after another
    (a whole long tone would be built in memory first)."""
    while (left := seconds - (time.monotonic() - started)) > 0:
        play_tone(min(30.0, left), TONE_HZ, TONE_AMPLITUDE).wait(60)


def long_figures(checkpoints_min: list[float]) -> None:
    """One dictation as long as the last checkpoint: CPU over the minute before each checkpoint and
    memory at it, printed as they come; then the stop latency."""
    session = Session({})
    desk = session.desk
    pid = session.program.process.pid
    total_s = 60.0 * checkpoints_min[-1]
    steps = [{"afterAudioMs": ms, "event": "flux:transcript",
              "payload": {"transcript": f"word {ms // 1000}", "isFinal": False, "turnEvent": "Update"}}
             for ms in range(1000, int(total_s * 1000), 1000)]
    steps.append({"afterAudioMs": int(total_s * 1000), "event": "flux:transcript",
                  "payload": {"transcript": SPOKEN, "isFinal": True, "turnEvent": "EndOfTurn"}})
    desk.backend.control("PUT", "script", {"steps": steps})
    desk.backend.control("PUT", "config", {"keepAudio": False})
    target = TargetWindow("entry", "Long dictation target")
    try:
        target.focus()
        press(HOTKEY)
        wait_shown(desk.window, OVERLAY)
        started = time.monotonic()
        tone = threading.Thread(target=play_for, args=(total_s + 1.0, started), daemon=True)
        tone.start()
        print(f"long dictation of {checkpoints_min[-1]:g} min; per checkpoint: CPU of all processes over the "
              f"minute before it (share of one core), memory of each process (PSS / private MiB)", flush=True)
        for minute in checkpoints_min:
            time.sleep(max(0.0, 60.0 * minute - 60.0 - (time.monotonic() - started)))
            tree = process_tree(pid)
            share = cpu_share(pid, min(60.0, 60.0 * minute))
            memory = [(process_name(p), *memory_kib(p)[1:]) for p in tree]
            described = ", ".join(f"{name} {pss / 1024:.0f} / {private / 1024:.0f}" for name, pss, private in memory)
            total_pss = sum(pss for _, pss, _ in memory) / 1024
            print(f"  {minute:5g} min: CPU {share:5.1f} %; memory PSS {total_pss:.0f} MiB in all: {described}",
                  flush=True)
        tone.join()
        press(HOTKEY)
        pressed = time.monotonic()
        assert wait_until(lambda: target.text() == SPOKEN, 30), f"the target holds {target.text()!r}"
        print(f"  stop -> text present after {checkpoints_min[-1]:g} min: "
              f"{(target.changed_at() - pressed - SETTLE_S - PASTE_FOCUS_WAITS_S) * 1000:.0f} ms "
              f"(fixed waits taken off)")
        desk.wait_ended()
    finally:
        target.close()
        session.close()


def print_threads(label: str, threads: list[tuple[str, float]]) -> None:
    print(f"  largest threads {label}: " + "; ".join(f"{name} {share:.1f} %" for name, share in threads))


def per_event_ms(figures: dict[str, float]) -> float:
    """CPU time per "audio-data" event while the overlay is hidden."""
    return figures["hidden"] * 10 / figures["events_per_s"] if figures["events_per_s"] else float("nan")


def cpu_rounds(base: Path, rounds: int) -> None:
    """The CPU figures of this build and of `base`, measured alternately in each round."""
    def measure(build_dir: Path) -> dict[str, float]:
        env = {**os.environ, "TIDE_BUILD_DIR": str(build_dir)}
        out = subprocess.run([sys.executable, __file__, "--cpu-json"], env=env, capture_output=True, text=True)
        assert out.returncode == 0, f"the CPU figures of {build_dir} failed: {out.stderr[-2000:]}"
        return json.loads(out.stdout.strip().splitlines()[-1])

    this_build, base_build, ratios = [], [], {"dictating": [], "hidden": []}
    for round_no in range(rounds):
        order = [(BUILD_DIR, True), (base, False)] if round_no % 2 == 0 else [(base, False), (BUILD_DIR, True)]
        measured = {is_this: measure(build) for build, is_this in order}
        this_build.append(measured[True])
        base_build.append(measured[False])
        for key in ratios:
            ratios[key].append(measured[True][key] / measured[False][key])
        print(f"round {round_no + 1}: this build dictating {measured[True]['dictating']:5.1f} %, "
              f"hidden overlay {measured[True]['hidden']:4.2f} % (program alone {measured[True]['hidden_program']:4.2f} %); "
              f"{base} dictating {measured[False]['dictating']:5.1f} %, hidden overlay {measured[False]['hidden']:4.2f} % "
              f"(program alone {measured[False]['hidden_program']:4.2f} %); machine load {os.getloadavg()[0]:.1f}",
              flush=True)
    for key, label in (("dictating", f"dictating {DICTATING_S:.0f} s"), ("hidden", "capturing, overlay hidden")):
        values = sorted(ratios[key])
        print(f"CPU ratio this build / {base}, {label}, all processes: min {values[0]:.2f}, "
              f"median {statistics.median(values):.2f}, max {values[-1]:.2f} ({rounds} rounds)")
    for key in ("hidden", "hidden_program"):
        values = sorted(figures[key] for figures in this_build)
        print(f"this build, capturing with the overlay hidden, {'all processes' if key == 'hidden' else 'program alone'}: "
              f"min {values[0]:.2f} %, median {statistics.median(values):.2f} %, max {values[-1]:.2f} % of one core")
    for label, measured in (("this build", this_build), (str(base), base_build)):
        costs = sorted(per_event_ms(figures) for figures in measured)
        print(f"{label}: native -> page -> backend per audio-data event, overlay hidden, all processes: "
              f"median {statistics.median(costs):.3f} ms of CPU (min {costs[0]:.3f}, max {costs[-1]:.3f})")


def brotli_sizes() -> list[tuple[str, int, int]]:
    """(file, Brotli bytes, raw bytes) of each product page script, compressed as the asset table stores it."""
    script = ("const z=require('zlib'),fs=require('fs');for(const f of process.argv.slice(1)){const r=fs.readFileSync(f);"
              "const c=z.brotliCompressSync(r,{params:{[z.constants.BROTLI_PARAM_QUALITY]:z.constants.BROTLI_MAX_QUALITY,"
              "[z.constants.BROTLI_PARAM_SIZE_HINT]:r.length}});console.log(f,c.length,r.length)}")
    files = sorted(str(p) for p in (BUILD_DIR / "frontend" / "dist" / "product" / "assets").glob("*.js"))
    out = subprocess.run(["node", "-e", script, *files], capture_output=True, text=True, check=True).stdout
    return [(Path(name).name, int(size), int(raw)) for name, size, raw in (line.split() for line in out.splitlines())]


def main() -> None:
    parser = argparse.ArgumentParser(description="Dictation figures of the real program.")
    parser.add_argument("runs", nargs="?", type=int, default=7, help="dictations per insertion method for the latency")
    parser.add_argument("--base", type=Path, help="another build directory, measured beside this one")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of CPU figures with --base")
    parser.add_argument("--no-latency", action="store_true", help="leave out the stop latency")
    parser.add_argument("--long", type=float, nargs="*", metavar="MINUTES",
                        help="one long dictation, figures at these minutes (1 5 15 when none are given)")
    parser.add_argument("--cpu-json", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.long is not None:
        with window_manager():
            long_figures(sorted(args.long) or [1.0, 5.0, 15.0])
        return
    if args.cpu_json:
        with window_manager():
            print(json.dumps(cpu_figures(idle_s=0)))
        return
    if args.base:
        cpu_rounds(args.base, args.rounds)
    else:
        with window_manager():
            latencies = {} if args.no_latency else latency_figures(args.runs)
            figures = cpu_figures(idle_s=60.0)
        if latencies:
            print(f"stop latency, hotkey press -> text present, fixed waits taken off (median of {args.runs}):")
        for method, values in latencies.items():
            ms = sorted(v * 1000 for v in values)
            print(f"  {method:9s} {statistics.median(ms):6.1f} ms   (min {ms[0]:.1f}, max {ms[-1]:.1f})")
        print(f"CPU of the program's processes, share of one core: dictating {DICTATING_S:.0f} s "
              f"{figures['dictating']:5.1f} %, idle 60 s after {figures['idle']:5.2f} %")
        print(f"CPU capturing with the page listening and the overlay hidden: {figures['hidden']:5.2f} % "
              f"(program alone {figures['hidden_program']:5.2f} %), {figures['events_per_s']:.1f} audio-data "
              f"events a second, {per_event_ms(figures):.3f} ms of CPU each")
        print_threads("while dictating", figures["dictating_threads"])
        print_threads("capturing with the overlay hidden", figures["hidden_threads"])
    for name, size, raw in brotli_sizes():
        print(f"page script {name}: {size / 1000:.1f} KB Brotli, {size} B ({raw / 1000:.1f} KB raw)")


if __name__ == "__main__":
    main()
