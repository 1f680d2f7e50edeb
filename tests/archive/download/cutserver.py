#!/usr/bin/env python3
"""An update server that cuts its package short: answers the listing of /monitor/ (an nginx
autoindex page naming V17.9.tar.gz) and then sends the package's head and the first half of its
body before it closes the connection. Usage: cutserver.py <listing file> <length|chunked>"""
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
    elif mode == 'length':
        conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n' % len(body)
                     + body[:len(body) // 2])
    else:
        half = body[:len(body) // 2]
        conn.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n'
                     + b'%x\r\n' % len(half) + half + b'\r\n')
    conn.shutdown(socket.SHUT_RDWR)
    conn.close()
