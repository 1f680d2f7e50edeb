#!/usr/bin/python3
"""WebSocket peer for the transport tests, on Debian's python3-websockets.

Usage:
  wspeer.py client PORT EXPECT TEXT...  connect, send each TEXT, print the first EXPECT
                                        messages that come back, close
  wspeer.py hold PORT NAME              connect, send a hello with user_agent NAME, print
                                        every message until one has the url "/bye"
  wspeer.py server PORT                 answer every message with {"url": "/echo",
                                        "user_agent": its user_agent, "data": {"got": its data}}
  wspeer.py silent PORT                 accept one connection, finish the opening handshake
                                        by hand and then read without ever answering (no pongs)

Every received text is printed as "RECV <text>", a server prints "READY" once it listens, a
client "OPEN" once connected and "CLOSED <code>" when the connection ends."""
import asyncio
import base64
import hashlib
import json
import socket
import sys

import websockets


def say(*parts):
    print(*parts, flush=True)


async def client(port, expect, texts):
    async with websockets.connect(f"ws://127.0.0.1:{port}", max_size=None) as ws:
        say("OPEN")
        for t in texts:
            await ws.send(t)
        for _ in range(expect):
            say("RECV", await asyncio.wait_for(ws.recv(), 10))
    say("CLOSED", ws.close_code)


async def hold(port, name):
    async with websockets.connect(f"ws://127.0.0.1:{port}") as ws:
        say("OPEN")
        await ws.send(json.dumps({"url": "/hello", "user_agent": name, "data": {}}))
        while True:
            text = await asyncio.wait_for(ws.recv(), 20)
            say("RECV", text)
            if json.loads(text).get("url") == "/bye":
                break
    say("CLOSED", ws.close_code)


async def server(port):
    async def answer(ws, path=None):
        async for text in ws:
            say("RECV", text)
            msg = json.loads(text)
            await ws.send(json.dumps({"url": "/echo", "user_agent": msg.get("user_agent"),
                                      "data": {"got": msg.get("data")}}, separators=(",", ":")))

    async with websockets.serve(answer, "127.0.0.1", port):
        say("READY")
        await asyncio.sleep(120)


def silent(port):
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(1)
    say("READY")
    conn, _ = srv.accept()
    head = b""
    while b"\r\n\r\n" not in head:
        head += conn.recv(4096)
    key = [line.split(b":", 1)[1].strip() for line in head.split(b"\r\n")
           if line.lower().startswith(b"sec-websocket-key:")][0]
    accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    say("OPEN")
    conn.settimeout(30)
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass
    say("CLOSED")


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode == "client":
        asyncio.run(client(port, int(sys.argv[3]), sys.argv[4:]))
    elif mode == "hold":
        asyncio.run(hold(port, sys.argv[3]))
    elif mode == "server":
        asyncio.run(server(port))
    elif mode == "silent":
        silent(port)


if __name__ == "__main__":
    main()
