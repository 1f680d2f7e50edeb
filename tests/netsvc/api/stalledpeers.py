#!/usr/bin/env python3
"""Peers of many addresses that ask and never take their answers: <count> peers, the k-th (from 1)
connecting from <address template> with {} replaced by k (e.g. "127.0.1.{}" or "fd00:83::{}") to
<to>:<port>; each sends one request, reads nothing beyond its small receive buffer and, when the
appliance closes its connection, connects again at once (its connections are watched, not looked
at now and then). Runs until its standard input closes, then prints

  "peers N connected C reconnects R refused F answers A firstcut T"

(connected: peers holding a connection at the end; reconnects: connections made again after the
appliance closed one; refused: connects that failed; answers: connections that received the head
of a 200 answer; firstcut: time.monotonic() at which a connection that had received such a head
was first found closed, -1 for none)."""
import select
import socket
import sys
import threading
import time

IP_FREEBIND = 15
WATCH = select.POLLIN | select.POLLRDHUP


def main():
    port = int(sys.argv[1])
    to = sys.argv[2]
    template = sys.argv[3]
    count = int(sys.argv[4])
    path, _, file = sys.argv[5].partition("=")
    body = open(file, "rb").read()
    request = ("POST %s HTTP/1.1\r\nHost: appliance\r\nUser-Agent: stalled\r\nContent-Type: application/json\r\n"
               "Content-Length: %d\r\n\r\n" % (path, len(body))).encode() + body
    family = socket.AF_INET6 if ":" in to else socket.AF_INET
    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    socks = [None] * count
    answered = [False] * count   # the connection's answer has begun (a 200 head arrived)
    holding = [False] * count    # bytes wait in its receive buffer: only its closing is watched
    by_fd = {}
    watch = select.poll()
    reconnects = refused = answers = 0
    first_cut = -1.0

    def connect(k):
        nonlocal refused
        s = socket.socket(family, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        # Addresses of a range routed to the loopback (an IPv6 /64) are bound without being
        # assigned one by one.
        s.setsockopt(socket.SOL_IP, IP_FREEBIND, 1)
        s.settimeout(1)
        try:
            s.bind((template.format(k + 1), 0))
            s.connect((to, port))
            s.sendall(request)
        except OSError:
            s.close()
            refused += 1
            return
        socks[k], answered[k], holding[k] = s, False, False
        by_fd[s.fileno()] = k
        watch.register(s, WATCH)

    def closed(k):
        s = socks[k]
        watch.unregister(s)
        del by_fd[s.fileno()]
        s.close()
        socks[k] = None

    while not stop.is_set():
        for k in range(count):
            if socks[k] is None and not stop.is_set():
                connect(k)
        for fd, events in watch.poll(50):
            k = by_fd.get(fd)
            if k is None:
                continue
            s = socks[k]
            gone = bool(events & (select.POLLRDHUP | select.POLLHUP | select.POLLERR))
            if not gone:
                try:
                    head = s.recv(12, socket.MSG_PEEK | socket.MSG_DONTWAIT)
                    gone = head == b""
                except BlockingIOError:
                    continue
                except OSError:
                    gone = True
                if not gone:
                    if head.startswith(b"HTTP/1.1 200") and not answered[k]:
                        answered[k] = True
                        answers += 1
                    if not holding[k]:
                        holding[k] = True
                        watch.modify(s, select.POLLRDHUP)
                    continue
            if answered[k] and first_cut < 0:
                first_cut = time.monotonic()
            closed(k)
            reconnects += 1
    connected = sum(1 for s in socks if s is not None)
    for s in socks:
        if s is not None:
            s.close()
    print("peers %d connected %d reconnects %d refused %d answers %d firstcut %.3f"
          % (count, connected, reconnects, refused, answers, first_cut), flush=True)


if __name__ == "__main__":
    main()
