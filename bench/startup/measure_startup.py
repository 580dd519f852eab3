#!/usr/bin/env python3
"""Start-up figures of the real program, printed, not asserted.

Run inside the test session:  scripts/with-test-session.sh /usr/bin/python3 bench/startup/measure_startup.py [RUNS]

For each run of the test build (the product's start-up with the harness page) it takes
  - launch → "[Hostra] Setup complete. …" on standard output,
  - launch → the page's first own command answered (the harness asks for get_styles_cmd
    as soon as the page has loaded),
  - once idle, the resident memory of the program and its web view helper processes
    (RSS, and PSS, which counts shared pages once),
and prints the median of each.
"""

import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "integration"))
from harness import HARNESS, HarnessController, Program  # noqa: E402


def process_tree(pid: int) -> list[int]:
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                ppid = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry.name))
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def memory_kib(pids: list[int]) -> tuple[int, int]:
    rss = pss = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Rss:"):
                    rss += int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def one_run(controller: HarnessController) -> dict:
    with tempfile.TemporaryDirectory() as home:
        os.environ["XDG_DATA_HOME"] = f"{home}/data"
        os.environ["XDG_CACHE_HOME"] = f"{home}/cache"
        controller.hellos.clear()
        program = Program(HARNESS)
        try:
            setup_done = program.wait_line("[Hostra] Setup complete. Press your hotkey to start dictation.")
            controller.wait_for_page()
            assert controller.invoke("get_styles_cmd").ok
            first_command = time.monotonic() - program.started_at
            time.sleep(3)  # let the web view settle
            pids = process_tree(program.process.pid)
            rss, pss = memory_kib(pids)
            return {"setup": setup_done, "first_command": first_command, "rss": rss, "pss": pss,
                    "processes": len(pids)}
        finally:
            program.stop()


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    controller = HarnessController()
    try:
        results = [one_run(controller) for _ in range(runs)]
    finally:
        controller.close()
    median = lambda key: statistics.median(r[key] for r in results)  # noqa: E731
    print(f"runs: {runs}, processes: {results[-1]['processes']}")
    print(f"launch -> setup complete:       {median('setup') * 1000:7.0f} ms (median)")
    print(f"launch -> first command answered: {median('first_command') * 1000:5.0f} ms (median)")
    print(f"resident memory once idle:       RSS {median('rss') / 1024:6.1f} MiB, PSS {median('pss') / 1024:6.1f} MiB")


if __name__ == "__main__":
    main()
