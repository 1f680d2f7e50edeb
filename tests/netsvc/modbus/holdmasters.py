#!/usr/bin/env python3
"""Holds idle connections to 127.0.0.1:<port> as one host that never sends: opens <n> of them
(its own descriptor limit raised as far as it may), prints "held <k>" with how many the system
let it open, then keeps them until its standard input closes, and prints "open <m>": how many
of them the server had not closed by then.

  holdmasters.py <port> <n>"""
import resource
import socket
import sys


def main():
    port, n = int(sys.argv[1]), int(sys.argv[2])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, n + 64)), hard))
    held = []
    for _ in range(n):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(5)
        try:
            s.connect(("127.0.0.1", port))
        except OSError:
            s.close()
            break
        s.setblocking(False)
        held.append(s)
    print("held %d" % len(held), flush=True)
    sys.stdin.read()
    still = 0
    for s in held:
        try:
            if s.recv(1, socket.MSG_DONTWAIT):
                still += 1
        except BlockingIOError:
            still += 1  # nothing to read, not closed: still open
        except OSError:
            pass
    print("open %d" % still, flush=True)


if __name__ == "__main__":
    main()
