#!/usr/bin/env python3
"""An MES polling the HTTP API: every <period ms> a fresh connection from <from address> to
127.0.0.1:<port> (with "keep": one kept connection, opened again when it fails), one request of
<path> with an empty JSON body, the whole answer read. Runs until its standard input closes (or,
with PROBES=<n> in its environment, until it has made n probes), then prints

  "probes N answered A failed F p50 X p99 Y max Z reconnects R first T"

(times in ms from the request (and its connect) to the last byte of the answer; a probe without a
whole 200 answer within 5 s fails; R: connections opened again after the first; T: time.monotonic()
when the first answer was whole, -1 for none)."""
import os
import socket
import sys
import threading
import time


def one(port, source, path, kept=None):
    """kept: a list holding the kept connection, or nothing for a fresh one."""
    t0 = time.monotonic()
    s = kept[0] if kept else None
    ok = False
    try:
        if s is None:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.settimeout(5)
            s.bind((source, 0))
            s.connect(("127.0.0.1", port))
            if kept is not None:
                kept.append(s)
        s.sendall(("POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: probe\r\nContent-Type: application/json\r\n"
                   "Content-Length: 2\r\n\r\n{}" % path).encode())
        data = b""
        while b"\r\n\r\n" not in data:
            b = s.recv(65536)
            if not b:
                return None
            data += b
        head, _, rest = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(rest) < length:
            b = s.recv(65536)
            if not b:
                return None
            rest += b
        if head.split(b" ")[1] != b"200":
            return None
        ok = True
        return (time.monotonic() - t0) * 1000.0
    except OSError:
        return None
    finally:
        if s is not None and (kept is None or not ok):
            s.close()
            if kept:
                kept.clear()


def main():
    port = int(sys.argv[1])
    source = sys.argv[2]
    period = float(sys.argv[3]) / 1000.0
    path = sys.argv[4] if len(sys.argv) > 4 else "/v18/http/get_product_infos"
    kept = [] if len(sys.argv) > 5 and sys.argv[5] == "keep" else None
    count = int(os.environ.get("PROBES", "0"))
    opened = 0
    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    times = []
    first = -1.0
    failed = 0
    nxt = time.monotonic()
    while not stop.is_set():
        opened += kept is not None and not kept
        ms = one(port, source, path, kept)
        if ms is None:
            failed += 1
        else:
            times.append(ms)
            if first < 0:
                first = time.monotonic()
        if count and len(times) + failed >= count:
            break
        nxt += period
        delay = nxt - time.monotonic()
        if delay > 0:
            stop.wait(delay)
        else:
            nxt = time.monotonic()
    times.sort()

    def pick(q):
        return times[min(len(times) - 1, int(q * len(times)))] if times else -1

    print("probes %d answered %d failed %d p50 %.1f p99 %.1f max %.1f reconnects %d first %.3f"
          % (len(times) + failed, len(times), failed, pick(0.5), pick(0.99), times[-1] if times else -1,
             max(0, opened - 1), first), flush=True)


if __name__ == "__main__":
    main()
