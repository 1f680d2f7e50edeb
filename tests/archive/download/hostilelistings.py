#!/usr/bin/env python3
"""A hostile update server on 127.0.0.1:10440: the listing of every path is made up from the seed
and the path, in the autoindex layout the appliance reads, each of one kind:
  chain      one sub-folder, the next of an endless chain
  wide       hundreds of type folders, each a listing of its own
  packages   up to 1,200 packages
  huge       20 MB of entries
  malformed  markup that is no document
  bomb       entities that expand a thousandfold at each of ten levels
  deep       elements nested 100,000 deep
  nul        a NUL byte in the middle of the listing
  drip       one byte every 50 ms (never whole within the wait)
  nolength   a listing without a length, ended by closing the connection
  names      names with every character a shell or a URL takes for its own
With "tree" in place of a seed the listings are fixed: the base lists a chain (a1/, whose every
folder lists the next), a 20 MB listing (big/), one of 5,000 packages (many/), half a megabyte of
nested elements (deep/) and 30,000 packages on one line (line/).
Prints "ready" once it listens, and each path as it is asked for.
Usage: hostilelistings.py <seed|tree>"""
import hashlib
import random
import socket
import sys
import threading
import time

SEED = sys.argv[1]
KINDS = ["chain", "wide", "packages", "huge", "malformed", "bomb", "deep", "nul", "drip", "nolength", "names"]


def row(name, folder):
    shown = name + ("/" if folder else "")
    return '<a href="%s">%s</a>%s12-Dec-2026 18:14    %s\r\n' % (shown, shown, " " * max(1, 51 - len(shown)), "-" if folder else "42")


def page(path, rows):
    return ("<html>\r\n<head><title>Index of %s</title></head>\r\n<body>\r\n<h1>Index of %s</h1><hr><pre>"
            '<a href="../">../</a>\r\n%s</pre><hr></body>\r\n</html>\r\n' % (path, path, "".join(rows))).encode("latin-1", "replace")


def tree(path):
    if path == "/monitor/":
        return "base", page(path, [row(f, True) for f in ("a1", "big", "many", "deep", "line")])
    if path == "/monitor/deep/":
        return "deep", b"<html><body>" + b"<b>" * 74000 + b"</b>" * 74000 + b"</body></html>"
    if path == "/monitor/line/":
        return "line", b"<html><body><pre>" + b"".join(b"V17.%d.tar/" % k for k in range(30000)) + b"</pre></body></html>"
    if path == "/monitor/big/":
        one = row("V17.1.tar.gz", False)
        return "huge", page(path, [one] * (20 * 1024 * 1024 // len(one)))
    if path == "/monitor/many/":
        return "packages", page(path, [row("V17.%d.tar.gz" % i, False) for i in range(5000)])
    k = int(path.strip("/").split("/")[-1][1:] or 0) if path.startswith("/monitor/a") else 0
    return "chain", page(path, [row("a%d" % (k + 1), True)])


def listing(path):
    if SEED == "tree":
        return tree(path)
    r = random.Random(hashlib.sha1((SEED + path).encode()).hexdigest())
    kind = KINDS[r.randrange(len(KINDS))] if path != "/monitor/" else r.choice(["chain", "wide", "packages", "names", "huge", "bomb", "deep"])
    if kind == "chain":
        return kind, page(path, [row("a%d" % r.randrange(10 ** 9), True)])
    if kind == "wide":
        return kind, page(path, [row("t%d" % i, True) for i in range(r.randrange(50, 400))])
    if kind == "packages":
        return kind, page(path, [row("V17.%d.tar.gz" % i, False) for i in range(r.randrange(1, 1200))])
    if kind == "huge":
        one = row("V17.1.tar.gz", False)
        return kind, page(path, [one] * (20 * 1024 * 1024 // len(one)))
    if kind == "malformed":
        return kind, b"<html><body><pre>" + bytes(r.randrange(256) for _ in range(r.randrange(1, 5000)))
    if kind == "bomb":
        ents = '<!ENTITY e0 "V17.0.tar.gz ">' + "".join('<!ENTITY e%d "%s">' % (i, "&e%d;" % (i - 1) * 10) for i in range(1, 10))
        return kind, ('<?xml version="1.0"?><!DOCTYPE html [%s]><html><body>&e9;</body></html>' % ents).encode()
    if kind == "deep":
        return kind, b"<html><body>" + b"<b>" * 100000 + b"</b>" * 100000 + b"</body></html>"
    if kind == "nul":
        data = page(path, [row("V17.%d.rar" % i, False) for i in range(5)])
        return kind, data[:len(data) // 2] + b"\0" + data[len(data) // 2:]
    if kind == "drip":
        return kind, page(path, [row("V17.3.tar.gz", False)])
    if kind == "nolength":
        return kind, page(path, [row("V17.4.tar.gz", False), row("x", True)])
    names = ["V17.1 $(reboot).tar.gz", "V17.2;rm -rf ~.tar.gz", "V17.3?x=1#y.tar.gz", "V17.4 '\"`.rar", "V17.5_hangzhou.tar.gz"]
    folders = ["a b", "c;d", "..", ".", "e?f", "g#h"]
    return kind, page(path, [row(n.replace("&", "&amp;").replace("<", "&lt;"), False) for n in names[: r.randrange(0, 6)]]
                      + [row(f, True) for f in folders])


def serve(conn):
    try:
        req = b""
        while b"\r\n\r\n" not in req:
            chunk = conn.recv(4096)
            if not chunk:
                return
            req += chunk
        path = req.split(b" ")[1].decode("latin-1") if req.count(b" ") >= 2 else "/"
        kind, body = listing(path)
        print("%s %s %d" % (path, kind, len(body)), flush=True)
        if kind == "drip":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body))
            for i in range(len(body)):
                conn.sendall(body[i:i + 1])
                time.sleep(0.05)
        elif kind == "nolength":
            conn.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body)
        else:
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 10440))
    srv.listen(64)
    print("ready", flush=True)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
