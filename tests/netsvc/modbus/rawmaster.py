#!/usr/bin/env python3
"""A raw Modbus/TCP master: one connection to 127.0.0.1:<port>, driven by steps, one output
line per step that reads.

  rawmaster.py <port> <step> ...
    s<hex>    send these bytes
    p<ms>     pause
    r<n>      receive exactly n bytes (3 s at most): prints their hex, or "SHORT <hex>"
    e         the server closes the connection within 3 s: prints "EOF", or "OPEN <hex>"
    n<ms>     nothing arrives within ms: prints "NONE", or "DATA <hex>"
    m<text>   prints text (a marker the test can wait for)
    t<n>:<hex>  sends the bytes n times over, from a thread of its own (reading goes on here)
    k<n>:<hex>  receives n bytes (120 s at most, times MM_TEST_TIME_FACTOR from the environment for
              a sanitizer build's slower server): prints "SAME <count>" when they are the bytes
              repeated, else "DIFF <offset>" or "SHORT <got>"
    c<n>      n cycles of connect and close on a fresh connection each: prints "CYCLES <n>"
"""
import os
import socket
import sys
import threading
import time


def recv_exactly(sock, n, timeout=3.0):
    sock.settimeout(timeout)
    got = b""
    end = time.monotonic() + timeout
    try:
        while len(got) < n and time.monotonic() < end:
            chunk = sock.recv(n - len(got))
            if not chunk:
                break
            got += chunk
    except (socket.timeout, ConnectionResetError):
        pass
    return got


def flood(sock, payload):
    # Sends all of it however long the server takes to read it. Not sendall: its deadline is the
    # socket's timeout for the whole payload, which a slow server outlasts, and the requests not
    # yet sent would be dropped silently with the thread.
    rest = memoryview(payload)
    while rest:
        try:
            rest = rest[sock.send(rest):]
        except socket.timeout:
            continue
        except OSError:
            return


def main():
    port = int(sys.argv[1])
    sock = socket.create_connection(("127.0.0.1", port), timeout=3)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    for step in sys.argv[2:]:
        kind, arg = step[0], step[1:]
        if kind == "s":
            sock.sendall(bytes.fromhex(arg))
        elif kind == "p":
            time.sleep(int(arg) / 1000.0)
        elif kind == "r":
            n = int(arg)
            got = recv_exactly(sock, n)
            print(got.hex() if len(got) == n else "SHORT " + got.hex())
        elif kind == "e":
            got = recv_exactly(sock, 65536)
            print("EOF" if not got else "OPEN " + got.hex())
        elif kind == "n":
            sock.settimeout(int(arg) / 1000.0)
            try:
                got = sock.recv(65536)
                print("DATA " + got.hex() if got else "DATA EOF")
            except socket.timeout:
                print("NONE")
        elif kind == "t":
            count, data = arg.split(":")
            payload = bytes.fromhex(data) * int(count)
            threading.Thread(target=flood, args=(sock, payload), daemon=True).start()
        elif kind == "k":
            n, data = arg.split(":")
            n = int(n)
            unit = bytes.fromhex(data)
            got = recv_exactly(sock, n, timeout=120.0 * float(os.environ.get("MM_TEST_TIME_FACTOR", "1")))
            if len(got) < n:
                print("SHORT %d" % len(got))
            else:
                whole = unit * (n // len(unit))
                diff = next((i for i in range(n) if got[i] != whole[i]), None) if got != whole else None
                print("SAME %d" % (n // len(unit)) if diff is None else "DIFF %d" % diff)
        elif kind == "m":
            print(arg)
        elif kind == "c":
            for _ in range(int(arg)):
                c = socket.create_connection(("127.0.0.1", port), timeout=3)
                c.close()
            print("CYCLES " + arg)
        sys.stdout.flush()
    sock.close()


if __name__ == "__main__":
    main()
