#!/usr/bin/env python3
"""An update server whose package cannot be trusted: answers the listing of /monitor/ (an nginx
autoindex page naming V17.9.tar.gz) and then, by mode, for the package:
  length     the head with the whole length, half the body, then it closes the connection
  chunked    a chunked head, a chunk of half the body, then it closes
  nolength   the whole body without a length or chunks, then it closes (a cut one would look alike)
  length-whole  the whole body with its length
  huge       a length of 5 GB, then 1 MB of the body, then it closes
  bigchunked chunks of 64 KiB, 4 MB in all, ended by the last chunk
Usage: cutserver.py <listing file> <mode>"""
import socket
import sys

listing = open(sys.argv[1], 'rb').read()
mode = sys.argv[2]
body = bytes(range(256)) * 800  # 204800 bytes

srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 10440))
srv.listen(8)
print('ready', flush=True)
while True:
    conn, _ = srv.accept()
    req = b''
    while b'\r\n\r\n' not in req:
        chunk = conn.recv(4096)
        if not chunk:
            break
        req += chunk
    path = req.split(b' ')[1] if req.count(b' ') >= 2 else b''
    if path == b'/monitor/':
        conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n'
                     b'Connection: close\r\n\r\n' % len(listing) + listing)
    elif mode == 'length-whole':
        conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n' % len(body) + body)
    elif mode == 'nolength':
        conn.sendall(b'HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n' + body)
    elif mode == 'huge':
        try:
            conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\nConnection: close\r\n\r\n')
            for _ in range(16):
                conn.sendall(body[:65536])
        except OSError:
            pass
    elif mode == 'bigchunked':
        try:
            conn.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n')
            for _ in range(64):
                conn.sendall(b'%x\r\n' % 65536 + body[:65536] + b'\r\n')
            conn.sendall(b'0\r\n\r\n')
        except OSError:
            pass
    elif mode == 'length':
        conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n' % len(body)
                     + body[:len(body) // 2])
    else:
        half = body[:len(body) // 2]
        conn.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n'
                     + b'%x\r\n' % len(half) + half + b'\r\n')
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    conn.close()
