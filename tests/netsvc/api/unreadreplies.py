#!/usr/bin/env python3
"""A host that asks and never takes its answers: opens <count> connections to 127.0.0.1:<port>
from <from address>, one after the other; on each it sends one request and reads no more than the
status line of the answer (5 s at most) before it opens the next. Every connection stays open,
unread, until its standard input closes.

  unreadreplies.py <port> <from address> <count> <path>=<body file>

Prints one line once all are open: "connected C statuses <status>:<n> ... closed X silent Y"
(closed: the appliance closed or reset the connection before a status line came; silent: none
came within 5 s)."""
import resource
import socket
import sys


def status_line(s):
    line = b""
    try:
        while not line.endswith(b"\n"):
            b = s.recv(1)
            if not b:
                return "closed"
            line += b
    except socket.timeout:
        return "silent"
    except OSError:
        return "closed"
    parts = line.split()
    return parts[1].decode() if len(parts) > 1 else "?"


def main():
    port = int(sys.argv[1])
    source = sys.argv[2]
    count = int(sys.argv[3])
    path, _, file = sys.argv[4].partition("=")
    body = b"" if file == "-" else open(file, "rb").read()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = count + 64
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(want, soft), max(want, hard)))
    request = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: unread#%%d\r\nContent-Type: application/json\r\n"
               "Content-Length: %d\r\n\r\n" % (path, len(body))).encode()
    socks = []
    statuses = {}
    connected = 0
    for n in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.bind((source, 0))
        s.settimeout(5)
        try:
            s.connect(("127.0.0.1", port))
            connected += 1
            s.sendall((request % n) + body)
            status = status_line(s)
        except OSError:
            status = "closed"
        statuses[status] = statuses.get(status, 0) + 1
        socks.append(s)
    print("connected %d statuses %s" % (connected, " ".join("%s:%d" % kv for kv in sorted(statuses.items()))), flush=True)
    sys.stdin.read()
    for s in socks:
        s.close()


if __name__ == "__main__":
    main()
