"""Drives the test build of the program (quillmarch-tide-harness) from outside.

The harness build embeds a small page instead of the product page. That page takes
steps from the HarnessController below over loopback HTTP, performs them through the
same bridge the product page uses, and reports answers, events and channel messages.
Everything else about the program (start-up, windows, bridge, plugins) is the product's.

Each controller listens on a free port, so test runs on one machine never collide. The
page learns the address from "harness.json" in the program's data folder, which Program
writes before it starts the harness build and the page reads through the key-value store.
"""

from __future__ import annotations

import json
import os
import queue
import subprocess
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

BUILD_DIR = Path(os.environ.get("TIDE_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
PRODUCT = BUILD_DIR / "quillmarch-tide"
HARNESS = BUILD_DIR / "quillmarch-tide-harness"


class Reply:
    def __init__(self, ok: bool, value=None, error=None, received_at: float = 0.0):
        self.ok, self.value, self.error = ok, value, error
        self.received_at = received_at  # time.monotonic() when the page reported it

    def __repr__(self) -> str:
        return f"Reply(ok={self.ok}, value={self.value!r}, error={self.error!r})"


class HarnessController:
    """The page's counterpart: queues steps, collects what the page reports."""

    # The controller that pages of harness builds started from now on report to.
    current: "HarnessController | None" = None

    def __init__(self) -> None:
        self._steps: queue.Queue = queue.Queue()
        self._cond = threading.Condition()
        self._results: dict[int, Reply] = {}
        self.events: list[dict] = []
        self.channel_messages: list[dict] = []
        self.hellos: list[dict] = []
        self.requests: list[str] = []
        self._next_id = 1
        controller = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):  # keep test output readable
                pass

            def _cors(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "Content-Type")
                self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")

            def do_OPTIONS(self):
                self.send_response(204)
                self._cors()
                self.end_headers()

            def do_GET(self):
                controller.requests.append(self.path)
                if self.path.startswith("/next"):
                    page = self.path.partition("page=")[2]
                    try:
                        step = controller._steps.get(timeout=5)
                        # A page of a program that has since been stopped may still
                        # be waiting here: its step belongs to the page now loaded.
                        if page != controller.current_page():
                            controller._steps.put(step)
                            raise queue.Empty
                    except queue.Empty:
                        self.send_response(204)
                        self._cors()
                        self.end_headers()
                        return
                    body = json.dumps(step).encode()
                    self.send_response(200)
                    self._cors()
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                if self.path.startswith("/redirect?to="):
                    self.send_response(302)
                    self._cors()
                    self.send_header("Location", urllib.parse.unquote(self.path.partition("to=")[2]))
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                body = b"plain answer"
                self.send_response(200)
                self._cors()
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", 0))
                data = json.loads(self.rfile.read(length) or b"null")
                received_at = time.monotonic()
                with controller._cond:
                    if self.path == "/result":
                        controller._results[data["id"]] = Reply(
                            data["ok"], data.get("value"), data.get("error"), received_at
                        )
                    elif self.path == "/event":
                        data["received_at"] = received_at
                        controller.record_event(data)
                    elif self.path == "/channel":
                        controller.channel_messages.append(data)
                    elif self.path == "/hello":
                        controller.hellos.append(data)
                    controller._cond.notify_all()
                self.send_response(204)
                self._cors()
                self.end_headers()

        self._server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self._server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        HarnessController.current = self

    def current_page(self) -> str:
        with self._cond:
            return self.hellos[-1].get("page", "") if self.hellos else ""

    def close(self) -> None:
        if HarnessController.current is self:
            HarnessController.current = None
        self._server.shutdown()
        self._server.server_close()

    def _wait(self, predicate, timeout: float, what: str):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                value = predicate()
                if value:
                    return value
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"timed out waiting for {what}")
                self._cond.wait(remaining)

    def wait_for(self, predicate, timeout: float, what: str):
        """Waits until predicate(), called with what the page reported so far, is true."""
        return self._wait(predicate, timeout, what)

    def wait_for_page(self, timeout: float = 30) -> dict:
        return self._wait(lambda: self.hellos[-1] if self.hellos else None, timeout, "the page to load")

    def step(self, op: str, timeout: float = 15, **fields) -> Reply:
        step_id = self._next_id
        self._next_id += 1
        self._steps.put({"id": step_id, "op": op, **fields})
        return self._wait(lambda: self._results.get(step_id), timeout, f"step {op} {fields}")

    def invoke(self, cmd: str, args: dict | None = None, **kw) -> Reply:
        return self.step("invoke", cmd=cmd, args=args or {}, **kw)

    def listen(self, event: str) -> None:
        reply = self.step("listen", event=event)
        assert reply.ok, reply

    def record_event(self, event: dict) -> None:
        """Keeps events in the order the page got them: each comes in a request of its own,
        and a later one may arrive first. Called with _cond held."""
        position = len(self.events)
        while position > 0 and _overtaken(self.events[position - 1], event):
            position -= 1
        self.events.insert(position, event)

    def wait_event(self, name: str, timeout: float = 10, count: int = 1) -> list[dict]:
        def matching():
            found = [e for e in self.events if e["event"] == name]
            return found if len(found) >= count else None

        return self._wait(matching, timeout, f"event {name}")


def _overtaken(earlier: dict, event: dict) -> bool:
    """Whether event, numbered by the same load of the page, was got before earlier."""
    return ("order" in earlier and "order" in event and earlier["pageLoad"] == event["pageLoad"]
            and earlier["order"] > event["order"])


def tell_harness_page(environment: dict, controller_url: str) -> None:
    """Leaves the controller's address where the harness page of a program started with
    this environment looks for it: "harness.json" in the program's data folder."""
    data_home = Path(environment.get("XDG_DATA_HOME") or Path(environment["HOME"]) / ".local" / "share")
    folder = data_home / "com.quillmarch.tide"
    folder.mkdir(mode=0o700, parents=True, exist_ok=True)
    (folder / "harness.json").write_text(json.dumps({"controller": controller_url}))


class Program:
    """One run of the program, with its output collected line by line."""

    def __init__(self, binary: Path, *args: str, env: dict | None = None, run_as: int | None = None) -> None:
        """env adds to (or, with a value of None, removes from) the test's environment; run_as
        is a user id other than the test's to run the program as, with that user's rights only."""
        environment = {**os.environ, **(env or {})}
        environment = {name: value for name, value in environment.items() if value is not None}
        if binary == HARNESS and HarnessController.current:
            tell_harness_page(environment, HarnessController.current.url)
        self.started_at = time.monotonic()
        as_user = [] if run_as is None else ["setpriv", f"--reuid={run_as}", f"--regid={run_as}", "--clear-groups"]
        self.process = subprocess.Popen(
            [*as_user, str(binary), *args],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=environment,
            text=True,
        )
        self._cond = threading.Condition()
        self.lines: list[tuple[str, str, float]] = []  # (stream, line, seconds since start)
        self._readers = [threading.Thread(target=self._collect, args=(stream, pipe), daemon=True)
                         for stream, pipe in (("out", self.process.stdout), ("err", self.process.stderr))]
        for reader in self._readers:
            reader.start()

    def _collect(self, stream: str, pipe) -> None:
        for line in pipe:
            with self._cond:
                self.lines.append((stream, line.rstrip("\n"), time.monotonic() - self.started_at))
                self._cond.notify_all()

    def out_lines(self) -> list[str]:
        with self._cond:
            return [line for stream, line, _ in self.lines if stream == "out"]

    def err_lines(self) -> list[str]:
        with self._cond:
            return [line for stream, line, _ in self.lines if stream == "err"]

    def finish(self, timeout: float = 20) -> int:
        """Waits for the program to end by itself and for all of its output; its exit code."""
        code = self.process.wait(timeout)
        for reader in self._readers:
            reader.join(timeout)
        return code

    def wait_line(self, text: str, timeout: float = 20) -> float:
        """Waits for a line equal to text; returns when it came, in seconds since launch."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for _, line, at in self.lines:
                    if line == text:
                        return at
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"no line {text!r}; got {self.lines!r}")
                self._cond.wait(min(remaining, 0.2))

    def wait_line_starting(self, prefix: str, timeout: float = 20) -> str:
        """Waits for a line, on either stream, that begins with prefix; returns it."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for _, line, _ in self.lines:
                    if line.startswith(prefix):
                        return line
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"no line starting {prefix!r}; got {self.lines!r}")
                self._cond.wait(min(remaining, 0.2))

    def wait_for_output(self, predicate, timeout: float = 20) -> None:
        """Waits until predicate holds for the standard-output lines so far."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while not predicate(self.out_lines()):
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"the output never came; got {self.lines!r}")
                self._cond.wait(min(remaining, 0.2))

    def stop(self) -> int:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


def wait_until(condition, timeout: float = 20.0):
    """Polls condition until it gives a true value or the time is up; returns its last value."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def x_windows_named(title: str) -> list[dict]:
    """Top-level X windows with this title, with their map state, from xwininfo."""
    # xwininfo reads the tree window by window: one that goes away meanwhile fails the whole
    # read, so a failed read is tried again.
    for _ in range(20):
        listed = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True)
        if listed.returncode == 0:
            break
    listed.check_returncode()
    tree = listed.stdout
    windows = []
    for line in tree.splitlines():
        line = line.strip()
        if f'"{title}"' in line and line.startswith("0x"):
            window_id = line.split()[0]
            info = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout
            state = next((l.split(":", 1)[1].strip() for l in info.splitlines() if "Map State" in l), "")
            windows.append({"id": window_id, "map_state": state})
    return windows


def x_property(window_id: str, name: str) -> str:
    return subprocess.run(["xprop", "-id", window_id, name], capture_output=True, text=True).stdout.strip()
