#!/usr/bin/env python3
"""An MES that reads a large answer slowly but steadily: one connection from <from address> to
127.0.0.1:<port> with a receive buffer of 16 KB, one request of <path> with the body of <body file>,
the answer taken at <bytes per second>. Prints

  "status S body B of L seconds T transfer U longest G"

(S: the status, 0 when none came; B: the body bytes taken before the answer ended or the
connection closed; L: its Content-Length; T: seconds from the request to the last byte; U: seconds
from the answer's head to its last byte; G: the longest time in seconds between two reads of the
body, which is more than its pace only when this reader was not given the processor). The rate counts from the head: however long the answer
took to come, it is taken no faster."""
import socket
import sys
import time


def main():
    port = int(sys.argv[1])
    source = sys.argv[2]
    rate = float(sys.argv[3])
    path, _, file = sys.argv[4].partition("=")
    body = open(file, "rb").read()
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
    s.settimeout(30)
    status, got, length = 0, 0, -1
    t0 = time.monotonic()
    t1 = None
    longest = 0.0
    try:
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        s.sendall(("POST %s HTTP/1.1\r\nHost: appliance\r\nUser-Agent: slowreader\r\nContent-Type: application/json\r\n"
                   "Content-Length: %d\r\n\r\n" % (path, len(body))).encode() + body)
        data = b""
        while b"\r\n\r\n" not in data:
            b = s.recv(4096)
            if not b:
                raise OSError("closed")
            data += b
        t1 = time.monotonic()
        head, _, rest = data.partition(b"\r\n\r\n")
        status = int(head.split(b" ")[1])
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        got = len(rest)
        last = time.monotonic()
        while got < length:
            ahead = got / rate - (time.monotonic() - t1)
            if ahead > 0:
                time.sleep(ahead)
            b = s.recv(min(4096, length - got))
            now = time.monotonic()
            longest = max(longest, now - last)
            last = now
            if not b:
                break
            got += len(b)
    except (OSError, ValueError, IndexError):
        pass
    finally:
        s.close()
    end = time.monotonic()
    print("status %d body %d of %d seconds %.1f transfer %.1f longest %.2f"
          % (status, got, length, end - t0, end - (t1 or end), longest), flush=True)


if __name__ == "__main__":
    main()
