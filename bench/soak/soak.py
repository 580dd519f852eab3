"""A day of dictation in minutes: memory, CPU, start latency and clipboard figures of the
real program (its test build, quillmarch-tide-harness), printed, never asserted.

Run inside the test session, holding the integration lock (the harness page talks to a
fixed loopback port):

    flock /tmp/tide-integration.lock scripts/with-test-session.sh \\
        python3 bench/soak/soak.py [--capture-minutes 10] [--after-stop-minutes 3] [--starts 50]

Phases, in order, against one run of the program:
  1. memory of every process of the program (the program itself and WebKit's helpers)
     at start, during a long capture (sampled, with the slope of a least-squares line),
     at its end, and a while after the stop;
  2. many capture starts: from the start's answer to the first "audio-data" event, and
     the program's CPU time per start;
  3. bursts of clipboard pastes 0.5 s apart: is the user's text back afterwards?
"""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "integration"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))

from harness import HARNESS, HarnessController, Program  # noqa: E402
from process_figures import memory_kib, process_name, process_tree  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE_SIZE_KB = os.sysconf("SC_PAGE_SIZE") // 1024


# ---------------------------------------------------------------- process figures


def cpu_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def thread_count(pid: int) -> int:
    return len(list(Path(f"/proc/{pid}/task").iterdir()))


def memory_table(pid: int) -> dict[str, tuple[int, int, int]]:
    table = {}
    for member in process_tree(pid):
        name = process_name(member)
        key = "program" if member == pid else f"{name}[{member}]"
        table[key] = memory_kib(member)
    return table


def print_memory(label: str, table: dict[str, tuple[int, int, int]]) -> None:
    print(f"  {label}:")
    for name, (rss, pss, private) in table.items():
        print(f"    {name:<32} RSS {rss / 1024:8.1f} MB   PSS {pss / 1024:8.1f} MB   private {private / 1024:8.1f} MB")
    total_pss = sum(pss for _, pss, _ in table.values())
    print(f"    {'all processes':<32} {'':>17}   PSS {total_pss / 1024:8.1f} MB")


def slope_mb_per_minute(samples: list[tuple[float, int]]) -> float:
    """Least-squares slope of (seconds, KiB) samples, in MB per minute."""
    if len(samples) < 2:
        return 0.0
    xs = [t for t, _ in samples]
    ys = [kb / 1024 for _, kb in samples]
    mean_x, mean_y = statistics.fmean(xs), statistics.fmean(ys)
    den = sum((x - mean_x) ** 2 for x in xs)
    return 60 * sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / den if den else 0.0


# ---------------------------------------------------------------- the microphone


def play_tone(seconds: float) -> subprocess.Popen:
    """A 440 Hz tone into the session's speaker, whose monitor is the microphone."""
    return subprocess.Popen(
        [
            "sox", "-q", "-n", "-r", "48000", "-c", "2", "-b", "16", "-e", "signed", "-t", "raw", "-",
            "synth", str(seconds), "sine", "440", "vol", "0.3",
        ],
        stdout=subprocess.PIPE,
    )


def feed_speaker(source: subprocess.Popen) -> subprocess.Popen:
    return subprocess.Popen(
        ["pacat", "--playback", "-d", os.environ["TIDE_TEST_SINK"], "--rate=48000", "--channels=2",
         "--format=s16le"],
        stdin=source.stdout,
    )


# ---------------------------------------------------------------- phases


def audio_events(controller: HarnessController) -> list[dict]:
    with controller._cond:
        return [e for e in controller.events if e["event"] == "audio-data"]


def drop_events(controller: HarnessController) -> None:
    with controller._cond:
        controller.events.clear()


def capture_soak(controller: HarnessController, program: Program, minutes: float, after_minutes: float) -> None:
    pid = program.process.pid
    print(f"\n== Memory: {minutes:g} min of capture, then {after_minutes:g} min stopped")
    time.sleep(5)  # let the page settle after its load
    start_table = memory_table(pid)
    print_memory("at start", start_table)

    tone = play_tone(minutes * 60 + 30)
    speaker = feed_speaker(tone)
    cpu_before = cpu_seconds(pid)
    began = time.monotonic()
    reply = controller.invoke("start_audio_capture")
    assert reply.ok, reply
    samples: list[tuple[float, int]] = []
    events = 0
    while time.monotonic() - began < minutes * 60:
        time.sleep(10)
        events += len(audio_events(controller))
        drop_events(controller)
        samples.append((time.monotonic() - began, memory_kib(pid)[0]))
    elapsed = time.monotonic() - began
    cpu_during = cpu_seconds(pid) - cpu_before
    capture_table = memory_table(pid)
    print_memory(f"after {minutes:g} min of capture", capture_table)
    print(f"  program RSS slope during capture: {slope_mb_per_minute(samples):+.2f} MB/min "
          f"(least squares over {len(samples)} samples; first {samples[0][1] / 1024:.1f} MB, "
          f"last {samples[-1][1] / 1024:.1f} MB)")
    print(f"  audio-data events: {events / elapsed:.1f} per second")
    print(f"  program CPU while capturing: {100 * cpu_during / elapsed:.2f} % of one core "
          f"(the whole process, page delivery included)")

    assert controller.invoke("stop_audio_capture").ok
    speaker.terminate()
    tone.terminate()
    time.sleep(after_minutes * 60)
    drop_events(controller)
    print_memory(f"{after_minutes:g} min after the stop", memory_table(pid))


def start_latency(controller: HarnessController, program: Program, starts: int) -> None:
    pid = program.process.pid
    print(f"\n== Starts: {starts} capture starts, each stopped after its first audio event")
    tone = play_tone(starts * 4 + 30)
    speaker = feed_speaker(tone)
    delays, cpu_per_start, failures = [], [], 0
    for _ in range(starts):
        drop_events(controller)
        cpu_before = cpu_seconds(pid)
        reply = controller.invoke("start_audio_capture")
        if not reply.ok:
            failures += 1
            continue
        try:
            [first, *_] = controller.wait_event("audio-data", timeout=10)
            delays.append(first["received_at"] - reply.received_at)
        except TimeoutError:
            failures += 1
        cpu_per_start.append(cpu_seconds(pid) - cpu_before)
        controller.invoke("stop_audio_capture")
        time.sleep(0.3)
    speaker.terminate()
    tone.terminate()
    if delays:
        print(f"  start's answer -> first audio-data: median {1000 * statistics.median(delays):.0f} ms, "
              f"max {1000 * max(delays):.0f} ms, min {1000 * min(delays):.0f} ms ({len(delays)} starts)")
    print(f"  program CPU per start (start until its first event): median "
          f"{1000 * statistics.median(cpu_per_start):.0f} ms, max {1000 * max(cpu_per_start):.0f} ms")
    print(f"  starts without audio within 10 s: {failures}")
    print(f"  program threads now: {thread_count(pid)}")


def xclip_read() -> str:
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True).stdout


def clipboard_bursts(controller: HarnessController, program: Program) -> None:
    pid = program.process.pid
    print("\n== Clipboard: bursts of pastes 0.5 s apart")
    for pastes in (2, 3, 5):
        restored = 0
        trials = 3
        threads_peak = 0
        for trial in range(trials):
            user_text = f"the user's own text {pastes}/{trial}"
            subprocess.run(["xclip", "-selection", "clipboard"], input=user_text, text=True, check=True)
            for i in range(pastes):
                reply = controller.invoke("inject_text_cmd", {"text": f"dictation {i}", "method": "clipboard"})
                assert reply.ok, reply
                threads_peak = max(threads_peak, thread_count(pid))
                time.sleep(0.5)
            # Every restore a burst may have set off is due 2 s after its paste: look once
            # they all are, so a later restore of our own text cannot hide behind an
            # earlier one of the user's.
            time.sleep(2 + 1.5)
            restored += xclip_read() == user_text
        print(f"  {pastes} pastes: user's text back in {restored} of {trials} bursts "
              f"(program threads at most {threads_peak})")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--capture-minutes", type=float, default=10)
    parser.add_argument("--after-stop-minutes", type=float, default=3)
    parser.add_argument("--starts", type=int, default=50)
    parser.add_argument("--skip", action="append", default=[], choices=["memory", "starts", "clipboard"])
    args = parser.parse_args()
    if not os.environ.get("TIDE_TEST_SINK"):
        print("run inside scripts/with-test-session.sh", file=sys.stderr)
        return 2

    controller = HarnessController()
    program = Program(HARNESS)
    try:
        controller.wait_for_page()
        controller.listen("audio-data")
        # On screen, as during a dictation: while it is not, the audio goes a second at a time.
        assert controller.invoke("show_overlay").ok
        print(f"program: {HARNESS} (pid {program.process.pid})")
        if "memory" not in args.skip:
            capture_soak(controller, program, args.capture_minutes, args.after_stop_minutes)
        if "starts" not in args.skip:
            start_latency(controller, program, args.starts)
        if "clipboard" not in args.skip:
            clipboard_bursts(controller, program)
    finally:
        program.stop()
        controller.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
