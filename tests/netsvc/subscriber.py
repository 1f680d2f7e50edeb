#!/usr/bin/env python3
"""A plant subscriber of the appliance's pushes, standard library only, on 127.0.0.1.

subscriber.py MODE OUTDIR [BYTES_PER_SECOND]
Prints "PORT <n>" once listening, then serves until killed.
  http    HTTP/1.1 server: stores each request as OUTDIR/<n>.head (request line and header
          lines) and OUTDIR/<n>.body, echoes its User-Agent and answers
          {"code":0,"msg":"OK","result":{"recv_time":3,"analysis_time":12}}. With
          BYTES_PER_SECOND it reads each body that slowly until a file OUTDIR/drain exists (the
          test lays it once it has seen the sender end), then as fast as it comes, and, when the
          sender closed first, stores what it got as OUTDIR/<n>.cut.
  raw     stores every byte of each connection as OUTDIR/<n>.raw once the peer closes it
  silent  accepts connections (the system does) and never reads or answers
  full    a listener whose accept queue is full: connection attempts are never answered;
          with a count in place of BYTES_PER_SECOND, that many listeners ("PORT p1 p2 ...")
Files appear complete: each is written under a temporary name and renamed.
"""
import http.server
import json
import os
import socket
import sys
import threading
import time

MODE, OUT = sys.argv[1], sys.argv[2]
RATE = int(sys.argv[3]) if len(sys.argv) > 3 else 0
counter = [0]
lock = threading.Lock()


def next_name():
    with lock:
        counter[0] += 1
        return os.path.join(OUT, "%d" % counter[0])


def store(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.rename(path + ".tmp", path)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        name = next_name()
        length = int(self.headers.get("Content-Length", "0"))
        body = b""
        if RATE:
            drain = os.path.join(OUT, "drain")
            body = bytearray()  # grows in place: megabytes read 4 KB at a time stay linear
            while len(body) < length:
                try:
                    piece = self.rfile.read(min(4096, length - len(body)))
                except OSError:
                    piece = b""
                if not piece:
                    store(name + ".cut", bytes(body))
                    self.close_connection = True
                    return
                body += piece
                if not os.path.exists(drain):
                    time.sleep(len(piece) / RATE)
        else:
            body = self.rfile.read(length)
        head = self.requestline + "\r\n" + "".join("%s: %s\r\n" % kv for kv in self.headers.items())
        store(name + ".head", head.encode())
        store(name + ".body", bytes(body))
        reply = json.dumps({"code": 0, "msg": "OK", "result": {"recv_time": 3, "analysis_time": 12}}).encode()
        self.send_response(200)
        self.send_header("User-Agent", self.headers.get("User-Agent", ""))
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


def raw_conn(conn):
    data = b""
    conn.settimeout(10)
    try:
        while True:
            piece = conn.recv(65536)
            if not piece:
                break
            data += piece
    except OSError:
        pass
    store(next_name() + ".raw", data)
    conn.close()


def main():
    if MODE == "http":
        # A listener's queue as a plant's server keeps it: with the default of 5, a subscriber
        # that busy cores keep from accepting for a second drops the connections beyond it, and
        # a push finds it unreachable.
        http.server.ThreadingHTTPServer.request_queue_size = 128
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        print("PORT %d" % server.server_address[1], flush=True)
        server.serve_forever()
        return
    if MODE == "full":
        # Each accept queue filled, after which the system drops new connection attempts.
        listeners, fillers = [], []
        for _ in range(max(RATE, 1)):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            s.listen(0)
            listeners.append(s)
            for _ in range(3):
                c = socket.socket()
                c.setblocking(False)
                try:
                    c.connect(s.getsockname())
                except BlockingIOError:
                    pass
                fillers.append(c)
        time.sleep(0.2)
        print("PORT " + " ".join(str(s.getsockname()[1]) for s in listeners), flush=True)
        while True:
            time.sleep(3600)
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    if MODE == "raw":
        s.listen(64)
        print("PORT %d" % port, flush=True)
        while True:
            conn, _ = s.accept()
            threading.Thread(target=raw_conn, args=(conn,), daemon=True).start()
    s.listen(1024)  # silent
    print("PORT %d" % port, flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
