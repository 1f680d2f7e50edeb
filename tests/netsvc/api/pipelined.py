#!/usr/bin/env python3
"""Sends HTTP/1.1 requests to 127.0.0.1:<port> on one connection, all in one write (pipelined),
then reads their responses in order and prints their status codes on one line.

  pipelined.py <port> <path>=<body file> ...      a body file "-" sends an empty body
  pipelined.py <port> --big <bytes> <path>=<body file>   first a subscriber registration of
                                      <bytes> bytes (new subscribers of "detected_info"), then the
                                      given requests

  pipelined.py <port> --serial <path>=<body file> ...  the same requests, each sent once the answer
                                      to the one before it has come (not pipelined)

  pipelined.py <port> --repeat <n> [--gap-ms <ms>] <path>=<body file> ...   n connections one after
                                      the other, each with the requests pipelined (with --gap-ms the
                                      first alone, the others that long after it); prints
                                      "<k> of <n> connections answered 200 in order" and the count
                                      of each status

"sent" is printed once every byte is written (after a large body: once the server took it)."""
import socket
import sys


def request(path, body, n):
    head = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: pipelined#%d\r\n"
            "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % (path, n, len(body)))
    return head.encode() + body


def read_response(f, agent=None):
    line = f.readline()
    if not line:
        return None
    length = 0
    while True:
        h = f.readline()
        if h in (b"\r\n", b"\n", b""):
            break
        name, _, value = h.decode("latin-1").partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
        if agent is not None and name.strip().lower() == "user-agent":
            agent.append(value.strip())
    f.read(length)
    parts = line.split()
    return parts[1].decode() if len(parts) > 1 else "?"


def repeat(port, n, gap, args):
    import time
    requests = []
    for a in args:
        path, _, file = a.partition("=")
        requests.append((path, b"" if file == "-" else open(file, "rb").read()))
    in_order = 0
    statuses = {}
    for c in range(n):
        data = [request(path, body, c * 100 + k) for k, (path, body) in enumerate(requests)]
        s = socket.create_connection(("127.0.0.1", port), timeout=60)
        if gap > 0:
            s.sendall(data[0])
            time.sleep(gap / 1000.0)
            s.sendall(b"".join(data[1:]))
        else:
            s.sendall(b"".join(data))
        f = s.makefile("rb")
        good = True
        for k in range(len(data)):
            agent = []
            code = read_response(f, agent) or "EOF"
            statuses[code] = statuses.get(code, 0) + 1
            good = good and code == "200" and agent == ["pipelined#%d" % (c * 100 + k)]
            if code == "EOF":
                break
        in_order += good
        s.close()
    print("sent", flush=True)
    print("%d of %d connections answered 200 in order; statuses %s"
          % (in_order, n, " ".join("%s:%d" % kv for kv in sorted(statuses.items()))), flush=True)


def main():
    port = int(sys.argv[1])
    args = sys.argv[2:]
    if args[:1] == ["--repeat"]:
        n = int(args[1])
        args = args[2:]
        gap = 0
        if args[:1] == ["--gap-ms"]:
            gap = int(args[1])
            args = args[2:]
        repeat(port, n, gap, args)
        return
    if args[:1] == ["--serial"]:
        s = socket.create_connection(("127.0.0.1", port), timeout=60)
        f = s.makefile("rb")
        codes = []
        for n, a in enumerate(args[1:]):
            path, _, file = a.partition("=")
            s.sendall(request(path, b"" if file == "-" else open(file, "rb").read(), n))
            codes.append(read_response(f) or "EOF")
        print("sent", flush=True)
        print(" ".join(codes), flush=True)
        return
    data = b""
    n = 0
    if args[:1] == ["--big"]:
        size = int(args[1])
        # New subscribers, each of its own port, until the body has its size.
        entries = []
        total = 20
        k = 0
        while total < size:
            k += 1
            e = b'{"subscriber_ip":"10.0.0.1","subscriber_port":%d,"subscriber_topic":"detected_info"}' % k
            entries.append(e)
            total += len(e) + 1
        body = b'{"subscriber":[' + b",".join(entries) + b']}'
        data += request("/v18/http/subscriber_baseinfo", body, n)
        n += 1
        args = args[2:]
    for a in args:
        path, _, file = a.partition("=")
        body = b"" if file == "-" else open(file, "rb").read()
        data += request(path, body, n)
        n += 1
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    s.sendall(data)
    print("sent", flush=True)
    f = s.makefile("rb")
    codes = []
    for _ in range(n):
        code = read_response(f)
        codes.append(code or "EOF")
        if code is None:
            break
    print(" ".join(codes), flush=True)


if __name__ == "__main__":
    main()
