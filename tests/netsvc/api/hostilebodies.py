#!/usr/bin/env python3
"""Hostile bodies for the HTTP API's subscriber registration on 127.0.0.1:<port>: <count> bodies
drawn from a generator seeded with <seed>, each up to <max bytes> long, each sent on a fresh
connection; prints one line per body: its size, its shape and the status of the answer ("EOF"
when the connection closed without one).

  hostilebodies.py <port> <seed> <count> <max bytes>"""
import json
import random
import socket
import sys


def entry(r, i):
    ip = "10.%d.%d.%d" % (r.randrange(256), r.randrange(256), r.randrange(256))
    return {"subscriber_ip": ip, "subscriber_port": r.randrange(1, 70000),
            "subscriber_topic": r.choice(["detected_info", "detected_picture", "detected_info,detected_picture", "x"])}


def body(r, limit):
    shape = r.choice(["entries", "long strings", "nested", "numbers", "wide object", "repeated key", "nul keys",
                      "bytes"])
    if shape == "entries":
        items = []
        size = 20
        while True:
            e = json.dumps(entry(r, len(items)))
            if size + len(e) + 1 > limit:
                break
            items.append(e)
            size += len(e) + 1
        text = '{"subscriber":[' + ",".join(items) + "]}"
    elif shape == "long strings":
        n = r.randrange(1, max(2, limit // 200))
        each = max(1, (limit - 40) // n - 80)
        items = [json.dumps({"subscriber_ip": "a" * each, "subscriber_port": 1, "subscriber_topic": "detected_info" + "b" * r.randrange(each)})
                 for _ in range(n)]
        text = '{"subscriber":[' + ",".join(items) + "]}"
        text = text[:limit] if len(text) > limit else text
    elif shape == "nested":
        depth = r.randrange(1, min(limit // 2 - 20, 5000))
        text = '{"subscriber":' + "[" * depth + "]" * depth + "}"
    elif shape == "numbers":
        text = '{"subscriber":[' + ",".join(str(r.randrange(10 ** 9)) for _ in range(limit // 11)) + "]}"
    elif shape == "wide object":
        text = '{"subscriber":[{' + ",".join('"k%d":%d' % (i, i) for i in range(limit // 12)) + '}]}'
    elif shape == "repeated key":
        text = '{"subscriber":[],"subscriber":[' + json.dumps(entry(r, 0)) + "]}"
    elif shape == "nul keys":
        # Keys of one length that differ only after a raw NUL (no JSON: a NUL must be escaped).
        text = '{"subscriber\x00a":[],"subscriber\x00b":[' + json.dumps(entry(r, 0)) + "]}"
    else:
        return shape, bytes(r.randrange(256) for _ in range(r.randrange(1, limit)))
    return shape, text.encode()[:limit]


def send(port, data):
    head = ("POST /v18/http/subscriber_baseinfo HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: hostile\r\n"
            "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(data)).encode()
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    try:
        s.sendall(head + data)
        line = s.makefile("rb").readline()
    except OSError:
        line = b""
    finally:
        s.close()
    parts = line.split()
    return parts[1].decode() if len(parts) > 1 else "EOF"


def main():
    port, seed, count, limit = (int(a) for a in sys.argv[1:5])
    r = random.Random(seed)
    for _ in range(count):
        shape, data = body(r, limit)
        print("%d %s %s" % (len(data), shape.replace(" ", "_"), send(port, data)), flush=True)


if __name__ == "__main__":
    main()
