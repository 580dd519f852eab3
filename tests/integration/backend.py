"""Starts the stand-in backend for a test: on a free loopback port, or on a given address
(the one the program under test was built to reach)."""

from __future__ import annotations

import json
import re
import subprocess
import urllib.parse
import urllib.request
from pathlib import Path

BACKEND = Path(__file__).resolve().parents[2] / "backend" / "server.js"


class StandInBackend:
    def __init__(self, *args: str, address: str | None = None) -> None:
        where = ["--port", "0"]
        if address is not None:
            parts = urllib.parse.urlsplit(address)
            where = ["--host", parts.hostname, "--port", str(parts.port)]
        self.process = subprocess.Popen(
            ["node", str(BACKEND), *where, "--control", *args],
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        line = self.process.stdout.readline()
        match = re.search(r"listening on (http://\S+)", line)
        if not match:
            self.process.kill()
            raise RuntimeError(f"stand-in backend did not start: {line!r}")
        self.url = match.group(1)

    def control(self, method: str, path: str, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"{self.url}/__control/{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as response:
            return json.loads(response.read() or b"null")

    def stop(self) -> None:
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            # A request held back by a fault keeps a graceful end waiting; the port must be free
            # for the next test once this returns.
            self.process.kill()
            self.process.wait()
