"""A TCP relay between the program and the stand-in backend, for network faults: the program's
compiled-in backend address is the relay's, the stand-in listens elsewhere, and a test cuts the
relay and restores it. A cut drops every connection through it and turns new ones away at once,
as a network that is gone does; the stand-in itself runs on and keeps its tokens, as the real
backend would while the user's Wi-Fi or VPN is away."""

from __future__ import annotations

import socket
import threading


class TcpRelay:
    def __init__(self, listen: tuple[str, int], target: tuple[str, int]) -> None:
        self.target = target
        self._cut = threading.Event()
        self._closed = threading.Event()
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
        self._cut.clear()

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
                threading.Thread(target=self._pump, args=(source, sink), daemon=True).start()

    def _pump(self, source: socket.socket, sink: socket.socket) -> None:
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        finally:
            with self._lock:
                self._links.discard(source)
                self._links.discard(sink)
            _drop(source)
            _drop(sink)


def _drop(link: socket.socket) -> None:
    try:
        link.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    link.close()
