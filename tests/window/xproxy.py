"""A display in front of an XServer whose connections may be slow.

Usage:

    with xwindow.XServer(windowmanager=True) as x, xproxy.SlowDisplay(x, {1: 0.3}) as slow:
        proc = x.start([program], env=slow.env)   # on the slow display
        ...

A program started with slow.env talks to x's server through this display.
What the program sends on its connections, counted from 0 in the order it
opens them, reaches the server late by the seconds given for that
connection; the server's replies and events come back at once. SDL opens
two connections to X: its second carries the wake-ups that end its own wait
for events, and a wake-up sent there as the program ends may come to the
server after the program's window has gone.

The display is an abstract socket (as X's own are on Linux), so it needs no
file; the display's Xauthority holds the server's cookie under the new
number.
"""

import collections
import os
import socket
import struct
import threading
import time


def _readauth(path):
    """The records of an Xauthority file: (family, address, number, name, data)."""
    records = []
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at < len(data):
        family = struct.unpack(">H", data[at:at + 2])[0]
        at += 2
        fields = []
        for _ in range(4):
            size = struct.unpack(">H", data[at:at + 2])[0]
            fields.append(data[at + 2:at + 2 + size])
            at += 2 + size
        records.append((family, *fields))
    return records


def _writeauth(path, records):
    with open(path, "wb") as f:
        for family, *fields in records:
            f.write(struct.pack(">H", family))
            for field in fields:
                f.write(struct.pack(">H", len(field)) + field)


class SlowDisplay:
    """An X display that forwards to x's server, delays[n] seconds late for
    the n-th connection made to it."""

    def __init__(self, x, delays):
        self.delays = dict(delays)
        self._server = "/tmp/.X11-unix/X" + x.display.lstrip(":").split(".")[0]
        self._listener, number = self._listen()
        self._closed = threading.Event()
        self._sockets = []
        self._lock = threading.Lock()
        self.connections = 0
        auth = os.path.join(os.path.dirname(x.env["XAUTHORITY"]), f"Xauthority-{number}")
        records = _readauth(x.env["XAUTHORITY"])
        _writeauth(auth, records + [(r[0], r[1], number.encode(), r[3], r[4]) for r in records])
        self.env = {"DISPLAY": ":" + number, "XAUTHORITY": auth}
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    @staticmethod
    def _listen():
        for number in range(400, 1000):
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                listener.bind(f"\0/tmp/.X11-unix/X{number}")
            except OSError:
                listener.close()
                continue
            listener.listen(8)
            return listener, str(number)
        raise RuntimeError("no free display number for the slow display")

    def _accept(self):
        while not self._closed.is_set():
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.connect(self._server)
            with self._lock:
                delay = self.delays.get(self.connections, 0.0)
                self.connections += 1
                self._sockets += [client, server]
            threading.Thread(target=self._pump, args=(server, client, 0.0), daemon=True).start()
            threading.Thread(target=self._pump, args=(client, server, delay), daemon=True).start()

    def _pump(self, source, target, delay):
        """Bytes from source to target, each delay seconds after it came."""
        queue = collections.deque()
        ready = threading.Condition()
        ended = []

        def send():
            while True:
                with ready:
                    while not queue and not ended:
                        ready.wait()
                    if not queue:
                        break
                    due, data = queue.popleft()
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                try:
                    target.sendall(data)
                except OSError:
                    break
            try:
                target.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        sender = threading.Thread(target=send, daemon=True)
        sender.start()
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            with ready:
                if data:
                    queue.append((time.monotonic() + delay, data))
                else:
                    ended.append(True)
                ready.notify()
            if not data:
                break
        sender.join()

    def close(self):
        self._closed.set()
        self._listener.close()
        with self._lock:
            for s in self._sockets:
                try:
                    s.close()
                except OSError:
                    pass
            self._sockets = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
