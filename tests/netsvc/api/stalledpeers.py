#!/usr/bin/env python3
"""Peers of many addresses that ask and never take their answers: <count> peers, the k-th (from 1)
connecting from <address template> with {} replaced by k (e.g. "127.0.1.{}" or "fd00:83::{}") to
<to>:<port>; each sends one request, reads nothing beyond its small receive buffer and, when the
appliance closes its connection, connects again at once (looked at every 0.2 s). Runs until its
standard input closes, then prints

  "peers N connected C reconnects R refused F"

(connected: peers holding a connection at the end; reconnects: connections made again after the
appliance closed one; refused: connects that failed)."""
import socket
import sys
import threading

IP_FREEBIND = 15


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
    reconnects = 0
    refused = 0
    while not stop.is_set():
        for k in range(count):
            s = socks[k]
            if s is not None:
                try:
                    if s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) != b"":
                        continue
                except BlockingIOError:
                    continue
                except OSError:
                    pass
                s.close()
                socks[k] = None
                reconnects += 1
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
                socks[k] = s
            except OSError:
                s.close()
                refused += 1
        stop.wait(0.2)
    connected = sum(1 for s in socks if s is not None)
    for s in socks:
        if s is not None:
            s.close()
    print("peers %d connected %d reconnects %d refused %d" % (count, connected, reconnects, refused), flush=True)


if __name__ == "__main__":
    main()
