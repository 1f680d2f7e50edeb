#!/usr/bin/python3
"""Growth attacks on a server of the network core while a second client keeps asking.

Usage: growth.py MODE PORT, MODE one of
  pipeline  one connection sends small requests as fast as it can and never reads a reply
  bodies    four connections each send a body just under the 64 MiB cap
  heads     200 connections from a second address (127.0.0.2) each send the start of a head
            and nothing more, four after each answer the second client gets; the second client
            pauses, its last reply taken, from "phase hold" (the test moves the server's clock
            meanwhile) until the server has closed them all

Prints "phase before", "phase attack", "phase hold", "phase release", "phase done" as it goes (the test
measures the server between them), then one JSON line: what the attack achieved and what the
second client got."""
import json
import os
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing is written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rawclient import read_message  # noqa: E402


class Legit(threading.Thread):
    """The second client: one request at a time on a keep-alive connection, a few ms apart, to
    a path of its own (a request for a path whose handler runs is answered 503 by design)."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.stop = False
        self.go = threading.Event()
        self.go.set()
        self.waiting = threading.Event()
        self.statuses = {}
        self.errors = 0
        self.max_ms = 0.0
        self.count = 0
        self.answered = threading.Condition()
        self.error_texts = []

    def run(self):
        sock, buf, i = None, b"", 0
        while not self.stop:
            if not self.go.is_set():
                if sock:
                    # The server counts a reply as waiting for us until our kernel acknowledges it.
                    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
                self.waiting.set()
                self.go.wait()
                self.waiting.clear()
            i += 1
            try:
                if sock is None:
                    sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
                    buf = b""
                t0 = time.monotonic()
                sock.sendall(b"GET /v1/ping?legit=%d HTTP/1.1\r\nUser-Agent: legit\r\n\r\n" % i)
                msg, buf = read_message(sock, buf)
                if msg is None:
                    raise ConnectionError("closed")
                self.max_ms = max(self.max_ms, (time.monotonic() - t0) * 1000)
                status = msg[0].split("\r\n")[0]
                self.statuses[status] = self.statuses.get(status, 0) + 1
                with self.answered:
                    self.count += 1
                    self.answered.notify_all()
            except (OSError, ConnectionError) as e:
                self.errors += 1
                self.error_texts.append(repr(e))
                if sock:
                    sock.close()
                sock = None
            time.sleep(0.004)
        if sock:
            sock.close()

    def wait_past(self, count, timeout):
        """Returns once the client has had more than `count` answers, or the time is up."""
        with self.answered:
            return self.answered.wait_for(lambda: self.count > count, timeout)

    def pause(self):
        """Returns once the client is between requests, every reply it asked for taken."""
        self.go.clear()
        return self.waiting.wait(5)

    def resume(self):
        self.go.set()


def phase(name):
    print("phase " + name, flush=True)


def attack_pipeline(port, legit):
    sock = socket.create_connection(("127.0.0.1", port))
    sock.settimeout(1.0)
    one = b"GET /v1/echo?flood=1 HTTP/1.1\r\nUser-Agent: flood\r\n\r\n"
    block = one * 2000
    sent, limit = 0, 80 * 1024 * 1024
    deadline = time.monotonic() + 8
    try:
        while sent < limit and time.monotonic() < deadline:
            sock.sendall(block)
            sent += len(block)
    except socket.timeout:
        pass  # the server stopped reading: held back by TCP
    phase("hold")
    time.sleep(1.0)
    phase("release")
    sock.close()
    return {"sent": sent, "held_back": sent < limit}


def attack_bodies(port, legit):
    size = 64 * 1024 * 1024 - 1
    results = []

    def one(k):
        r = {"answered": False, "reset": False}
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=10)
            sock.sendall(b"POST /v1/echo?body=%d HTTP/1.1\r\nUser-Agent: big%d\r\n"
                         b"Content-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n" % (k, k, size))
            chunk = b"x" * (1024 * 1024)
            left = size
            while left > 0:
                n = min(left, len(chunk))
                sock.sendall(chunk[:n])
                left -= n
            msg, _ = read_message(sock, b"")
            r["answered"] = msg is not None and msg[0].startswith("HTTP/1.1 200")
            r["sock"] = sock
        except (OSError, ConnectionError):
            r["reset"] = True
        results.append(r)

    threads = [threading.Thread(target=one, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    phase("hold")
    time.sleep(1.0)
    phase("release")
    for r in results:
        if r.get("sock"):
            r.pop("sock").close()
    return {"answered": sum(r["answered"] for r in results), "refused": sum(r["reset"] for r in results)}


def attack_heads(port, legit):
    # Four connections after each answer of the second client: it is asked and served while the
    # server evicts and refuses them, however fast the connections are accepted (the listen
    # backlog takes all 200 at once) and however loaded the machine is. A client not served
    # leaves the attacker waiting 15 s in all, then the rest are opened at once.
    socks, refused = [], set()
    deadline = time.monotonic() + 15
    for k in range(200):
        if k % 4 == 0:
            legit.wait_past(legit.count, max(0.0, deadline - time.monotonic()))
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5, source_address=("127.0.0.2", 0))
        except (ConnectionResetError, ConnectionAbortedError):
            # Reset by the server before the connect returned: the server refuses an address
            # that opens too fast as soon as it accepts, which a loaded client can see first.
            s = socket.socket()
            refused.add(k)
            socks.append(s)
            continue
        try:
            s.sendall(b"GET /v1/echo?head=%d HTTP/1.1\r\nUser-Agent: slow%d\r\nX-Fill: " % (k, k))
        except OSError:
            refused.add(k)  # already closed by the server: its address opens too fast
        socks.append(s)
    # While the test moves the server's clock the second client asks nothing: a reply of its own
    # not yet acknowledged at a move would count as untaken for all the time moved, though the
    # client takes it at once.
    paused = legit.pause()
    phase("hold")
    # The server closes them: some at once to admit newer connections of the address, the rest once their
    # heads have stayed incomplete for too long (the test moves the server's clock).
    closed, deadline = set(refused), time.monotonic() + 15
    while len(closed) < len(socks) and time.monotonic() < deadline:
        for i, s in enumerate(socks):
            if i in closed:
                continue
            s.setblocking(False)
            try:
                if s.recv(1) == b"":
                    closed.add(i)
            except BlockingIOError:
                pass
            except OSError:
                closed.add(i)
        time.sleep(0.05)
    # The second client is served again while the address's last sessions are gone.
    legit.resume()
    resumed_at, deadline = legit.count, time.monotonic() + 5
    while legit.count < resumed_at + 20 and time.monotonic() < deadline:
        time.sleep(0.01)
    phase("release")
    for s in socks:
        s.close()
    return {"opened": len(socks), "closed_by_server": len(closed), "legit_paused": paused,
            "legit_after_close": legit.count - resumed_at}


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    legit = Legit(port)
    legit.start()
    time.sleep(0.5)
    phase("before")
    time.sleep(0.3)
    phase("attack")
    before = legit.count
    result = {"pipeline": attack_pipeline, "bodies": attack_bodies, "heads": attack_heads}[mode](port, legit)
    during = legit.count - before
    time.sleep(1.0)
    phase("done")
    time.sleep(0.3)
    legit.stop = True
    legit.join()
    result.update({"legit_statuses": legit.statuses, "legit_errors": legit.errors,
                   "legit_error_texts": legit.error_texts[:5], "legit_during": during,
                   "legit_max_ms": round(legit.max_ms, 1)})
    print(json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
