"""A TCP relay between the program and the stand-in backend, for network faults: the program's
compiled-in backend address is the relay's, the stand-in listens elsewhere, and a test cuts the
relay and restores it. A cut drops every connection through it and turns new ones away at once,
as a network that is gone does; the stand-in itself runs on and keeps its tokens, as the real
backend would while the user's Wi-Fi or VPN is away.

A stall keeps every connection open and carries nothing, new ones included, as a dead Wi-Fi or a
sleeping VPN does: neither side is told, and what was sent meanwhile arrives once it carries on.
A slow link holds each chunk a while in each direction, in order. A captive portal (a hotel's
Wi-Fi before its terms are accepted) answers every request itself, 200 with an HTML page."""

from __future__ import annotations

import queue
import socket
import threading
import time


class TcpRelay:
    def __init__(self, listen: tuple[str, int], target: tuple[str, int]) -> None:
        self.target = target
        self._cut = threading.Event()
        self._portal = threading.Event()
        self._closed = threading.Event()
        # Set while the relay carries; cleared by a stall.
        self._carrying = threading.Event()
        self._carrying.set()
        self._delay_s = 0.0
        self._lock = threading.Lock()
        self._links: set[socket.socket] = set()
        self._server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._server.bind(listen)
        self._server.listen(64)
        self.accepted = 0
        self.turned_away = 0
        threading.Thread(target=self._accept_loop, daemon=True).start()

    def cut(self) -> None:
        """The network goes: every open connection drops, and new ones fail at once."""
        self._cut.set()
        with self._lock:
            links, self._links = self._links, set()
        for link in links:
            _drop(link)

    def restore(self) -> None:
        """The network is back: a cut or a captive portal ends."""
        self._cut.clear()
        self._portal.clear()

    def captive_portal(self) -> None:
        """Open connections drop, and every new request is answered 200 with an HTML page."""
        self._portal.set()
        with self._lock:
            links, self._links = self._links, set()
        for link in links:
            _drop(link)

    def stall(self) -> None:
        """The network stops carrying without a word: connections stay open, nothing goes through."""
        self._carrying.clear()

    def carry_on(self) -> None:
        """The stall ends: what was sent meanwhile goes through, in order."""
        self._carrying.set()

    @property
    def is_stalled(self) -> bool:
        return not self._carrying.is_set()

    def slow(self, delay_ms: float) -> None:
        """Each chunk is held `delay_ms` in each direction from now on (0: at once)."""
        self._delay_s = delay_ms / 1000

    @property
    def is_cut(self) -> bool:
        return self._cut.is_set()

    def close(self) -> None:
        self._closed.set()
        # Shutting the listening socket down wakes the accept in progress; closing it alone
        # would leave the port taken until that accept returned.
        try:
            self._server.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._server.close()
        self.cut()

    def _accept_loop(self) -> None:
        while not self._closed.is_set():
            try:
                client, _ = self._server.accept()
            except OSError:
                return
            if self._cut.is_set():
                self.turned_away += 1
                _drop(client)
                continue
            if self._portal.is_set():
                self.turned_away += 1
                threading.Thread(target=_answer_as_portal, args=(client,), daemon=True).start()
                continue
            try:
                upstream = socket.create_connection(self.target, timeout=5)
            except OSError:
                _drop(client)
                continue
            upstream.settimeout(None)
            with self._lock:
                self._links.update((client, upstream))
            self.accepted += 1
            for source, sink in ((client, upstream), (upstream, client)):
                chunks: queue.Queue = queue.Queue()
                threading.Thread(target=self._read, args=(source, sink, chunks), daemon=True).start()
                threading.Thread(target=self._write, args=(source, sink, chunks), daemon=True).start()

    def _read(self, source: socket.socket, sink: socket.socket, chunks: queue.Queue) -> None:
        """Takes what arrives, stamped with when it is due on the other side; None at the end."""
        try:
            while data := source.recv(65536):
                chunks.put((time.monotonic() + self._delay_s, data))
        except OSError:
            pass
        finally:
            chunks.put(None)

    def _write(self, source: socket.socket, sink: socket.socket, chunks: queue.Queue) -> None:
        try:
            while (chunk := chunks.get()) is not None:
                due, data = chunk
                time.sleep(max(0.0, due - time.monotonic()))
                # A stall holds everything; a cut meanwhile drops the link, and this ends.
                while not self._carrying.wait(0.2):
                    if self._closed.is_set() or self._cut.is_set():
                        return
                sink.sendall(data)
        except OSError:
            pass
        finally:
            with self._lock:
                self._links.discard(source)
                self._links.discard(sink)
            _drop(source)
            _drop(sink)


PORTAL_PAGE = b"<!DOCTYPE html><html><body><h1>Welcome</h1><p>Accept the terms to go online.</p></body></html>"


def _answer_as_portal(client: socket.socket) -> None:
    """Reads one request's head and answers it with the portal's page, then closes."""
    client.settimeout(5)
    try:
        head = b""
        while b"\r\n\r\n" not in head and (data := client.recv(4096)):
            head += data
        client.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                       b"Content-Length: " + str(len(PORTAL_PAGE)).encode() + b"\r\nConnection: close\r\n\r\n"
                       + PORTAL_PAGE)
    except OSError:
        pass
    finally:
        _drop(client)


def _drop(link: socket.socket) -> None:
    try:
        link.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    link.close()
