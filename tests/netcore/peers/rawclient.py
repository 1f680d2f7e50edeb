#!/usr/bin/python3
"""Raw HTTP/1.1 peer for the transport tests: pipelined, split, oversize and half-closed
messages, lower-case head names, long runs of strictly sequential requests.

Usage: rawclient.py MODE PORT [ARG]. Prints one JSON object describing what came back."""
import json
import socket
import sys
import time


def read_message(sock, buf):
    """One message (head, body) from sock, buf holding bytes already read; None on close."""
    while b"\r\n\r\n" not in buf:
        chunk = sock.recv(65536)
        if not chunk:
            return None, buf
        buf += chunk
    head, rest = buf.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n"):
        if line.startswith(b"Content-Length: "):
            length = int(line[16:])
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            return None, buf
        rest += chunk
    return (head.decode(), rest[:length].decode()), rest[length:]


def describe(msg):
    head, body = msg
    lines = head.split("\r\n")
    agent = [l[len("User-Agent: "):] for l in lines if l.startswith("User-Agent: ")]
    return {"status": lines[0], "id": agent[0] if agent else "", "body": body}


def request(path, ident, body=b""):
    head = "POST %s HTTP/1.1\r\nUser-Agent: %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % (
        path, ident, len(body))
    return head.encode() + body


def read_all_messages(sock, count):
    """Up to count messages, then whether the server closed the connection after them."""
    buf, msgs = b"", []
    for _ in range(count):
        msg, buf = read_message(sock, buf)
        if msg is None:
            break
        msgs.append(describe(msg))
    closed = False
    try:
        sock.settimeout(0.5)
        closed = sock.recv(1) == b"" and not buf
    except (socket.timeout, ConnectionResetError):
        pass
    return {"messages": msgs, "closed": closed}


def closed_without_answer(sock):
    """Whether the server ends the connection, how many bytes it sent before and the first line
    of them."""
    got = b""
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            got += chunk
    except ConnectionResetError:
        pass
    return {"closed": True, "received": len(got), "first_line": got.split(b"\r\n", 1)[0].decode(errors="replace")}


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    out = {}
    if mode == "pipeline":
        sock.sendall(request("/v1/json", "p1", b'{"n":1}') + request("/v1/none", "p2") +
                     request("/v1/json2", "p3", b'{"n":3}'))
        buf, msgs = b"", []
        for _ in range(3):
            msg, buf = read_message(sock, buf)
            msgs.append(describe(msg) if msg else None)
        out = {"messages": msgs}
    elif mode == "split":
        data = request("/v1/json", "split-1", b'{"text":"in pieces","n":42}')
        cuts = [5, 20, data.index(b"\r\n\r\n") + 2, data.index(b"\r\n\r\n") + 9, len(data)]
        start = 0
        for cut in cuts:
            sock.sendall(data[start:cut])
            start = cut
            time.sleep(0.05)
        msg, _ = read_message(sock, b"")
        out = {"messages": [describe(msg) if msg else None]}
    elif mode == "oversize_head":
        try:
            sock.sendall(b"POST /v1/json HTTP/1.1\r\nX-Filler: " + b"a" * (70 * 1024))
        except (BrokenPipeError, ConnectionResetError):
            pass
        out = closed_without_answer(sock)
    elif mode == "oversize_length":
        try:
            sock.sendall(b"POST /v1/json HTTP/1.1\r\nUser-Agent: big\r\nContent-Type: application/json\r\n"
                         b"Content-Length: 67108865\r\n\r\n{\"a\":")
        except (BrokenPipeError, ConnectionResetError):
            pass
        out = closed_without_answer(sock)
    elif mode == "order":
        # The first request's handler runs for a while; what follows, sent while it runs,
        # mixes paths answered at once (404) with paths a handler answers, the running path
        # among them. A second connection asks for the running path meanwhile ("other").
        same = len(sys.argv) > 3 and sys.argv[3] == "same"
        ident = (lambda i: "same") if same else (lambda i: i)
        sock.sendall(request("/v1/sleep", ident("s1")))
        time.sleep(0.1)
        other = socket.create_connection(("127.0.0.1", port), timeout=10)
        other.sendall(request("/v1/sleep", "o1"))
        sock.sendall(request("/v1/echo?n=e1", ident("e1")) + request("/v1/none", ident("n1")) +
                     request("/v1/sleep", ident("s2")) + request("/v1/json", ident("j1"), b'{"n":1}') +
                     request("/v1/none", ident("n2")) + request("/v1/echo?n=e2", ident("e2")))
        out = read_all_messages(sock, 7)
        msg, _ = read_message(other, b"")
        out["other"] = describe(msg) if msg else None
        other.close()
    elif mode == "lowercase":
        sock.sendall(b"post /v1/json HTTP/1.1\r\nuser-agent: lc1\r\ncontent-type: application/json\r\n"
                     b"content-length: 8\r\n\r\n{\"n\":11}" +
                     b"POST /v1/json2 HTTP/1.1\r\nUSER-AGENT: lc2\r\nCONTENT-TYPE: application/json\r\n"
                     b"CONTENT-LENGTH: 8\r\n\r\n{\"n\":22}")
        out = read_all_messages(sock, 2)
    elif mode == "halfclose":
        # Requests, then the sending side shut: every request is answered, then the server closes.
        sock.sendall(request("/v1/sleep", "h1") + request("/v1/none", "h2") + request("/v1/json", "h3", b'{"n":3}'))
        sock.shutdown(socket.SHUT_WR)
        out = read_all_messages(sock, 4)
    elif mode == "http10":
        sock.sendall(b"GET /v1/echo?a=1 HTTP/1.0\r\nUser-Agent: old\r\n\r\n")
        out = read_all_messages(sock, 2)
    elif mode == "sequential":
        # Strictly one request at a time on one connection, each sent once its reply is in.
        count = int(sys.argv[3])
        statuses, buf = {}, b""
        for i in range(count):
            sock.sendall(b"GET /v1/echo?i=%d HTTP/1.1\r\nHost: x\r\n\r\n" % i)
            msg, buf = read_message(sock, buf)
            status = msg[0].split("\r\n")[0] if msg else "closed"
            statuses[status] = statuses.get(status, 0) + 1
            if not msg:
                break
        out = {"statuses": statuses}
    print(json.dumps(out))


if __name__ == "__main__":
    main()
