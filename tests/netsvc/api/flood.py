#!/usr/bin/env python3
"""A flooding peer: <connections> connections to 127.0.0.1:<port>, each sending <path> with an
empty JSON body in batches of <batch> pipelined requests and reading their answers, again and
again for <seconds> s. Prints "requests N statuses <status>:<count> ..." at the end."""
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pipelined import read_response  # noqa: E402


def main():
    port, connections, path, batch, seconds = (int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4]),
                                               float(sys.argv[5]))
    end = time.monotonic() + seconds
    lock = threading.Lock()
    statuses = {}

    def run(k):
        n = 0
        while time.monotonic() < end:
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=10)
                f = s.makefile("rb")
                while time.monotonic() < end:
                    data = b"".join(("POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: flood#%d#%d\r\n"
                                     "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"
                                     % (path, k, n + i)).encode() for i in range(batch))
                    n += batch
                    s.sendall(data)
                    for _ in range(batch):
                        code = read_response(f) or "EOF"
                        with lock:
                            statuses[code] = statuses.get(code, 0) + 1
                        if code == "EOF":
                            raise OSError("closed")
                s.close()
            except OSError:
                time.sleep(0.05)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("requests %d statuses %s" % (sum(statuses.values()), " ".join("%s:%d" % kv for kv in sorted(statuses.items()))),
          flush=True)


if __name__ == "__main__":
    main()
