#!/usr/bin/env python3
"""A plant client reading a large answer again and again: <connections> kept connections from
<from address> to 127.0.0.1:<port>, each asking <path>=<file with the JSON body> and reading the
whole answer before it asks again (after a short answer, such as the 503 of a path busy with its
other connection, it waits 0.1 s). Runs until its standard input closes, then prints

  "answers N short S largest B"

(answers: whole answers of a megabyte and more; B: the largest body in bytes)."""
import socket
import sys
import threading
import time


def main():
    port = int(sys.argv[1])
    source = sys.argv[2]
    connections = int(sys.argv[3])
    path, _, file = sys.argv[4].partition("=")
    body = open(file, "rb").read()
    ask = ("POST %s HTTP/1.1\r\nHost: appliance\r\nUser-Agent: mes\r\nContent-Type: application/json\r\n"
           "Content-Length: %d\r\n\r\n" % (path, len(body))).encode() + body
    stop = threading.Event()
    lock = threading.Lock()
    counts = {"answers": 0, "short": 0, "largest": 0}

    def one():
        s = None
        while not stop.is_set():
            try:
                if s is None:
                    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                    s.settimeout(30)
                    s.bind((source, 0))
                    s.connect(("127.0.0.1", port))
                s.sendall(ask)
                data = bytearray()
                while b"\r\n\r\n" not in data:
                    piece = s.recv(65536)
                    if not piece:
                        raise OSError("closed")
                    data += piece
                head, _, rest = bytes(data).partition(b"\r\n\r\n")
                length = 0
                for line in head.split(b"\r\n")[1:]:
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":", 1)[1])
                have = len(rest)
                while have < length:
                    piece = s.recv(1 << 20)
                    if not piece:
                        raise OSError("closed")
                    have += len(piece)
                with lock:
                    counts["answers" if length >= 1000000 else "short"] += 1
                    counts["largest"] = max(counts["largest"], length)
                if length < 1000000:
                    time.sleep(0.1)
            except OSError:
                if s is not None:
                    s.close()
                s = None
                time.sleep(0.1)
        if s is not None:
            s.close()

    threads = [threading.Thread(target=one, daemon=True) for _ in range(connections)]
    for t in threads:
        t.start()
    sys.stdin.read()
    stop.set()
    for t in threads:
        t.join(35)
    print("answers %d short %d largest %d" % (counts["answers"], counts["short"], counts["largest"]), flush=True)


if __name__ == "__main__":
    main()
