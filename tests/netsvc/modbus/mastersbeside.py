#!/usr/bin/env python3
"""A SCADA master beside many others: the master polls 127.0.0.1:<port> from <from address> once a
second on its connection (opened again when it fails); meanwhile <count> masters of the addresses
127.0.2.1 to 127.0.2.<count> poll every 0.2 s on theirs, and a master of a new address (127.0.3.k)
connects every 0.5 s, polls once and holds its connection. Each poll reads 4 holding registers
from 0. Runs until its standard input closes, then prints

  "polls N answered A reconnects R others O newcomers M served S"

(the master's polls, those answered and its connections opened again after the first; O: polls of
the others answered; M: newcomers connected, S: those whose one poll was answered)."""
import socket
import struct
import sys
import threading


def poll(s, tid):
    s.sendall(struct.pack(">HHHBBHH", tid, 0, 6, 1, 3, 0, 4))
    got = b""
    while len(got) < 17:
        b = s.recv(17 - len(got))
        if not b:
            return False
        got += b
    return struct.unpack(">H", got[:2])[0] == tid and got[7] == 3


def connect(port, source):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(3)
    try:
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        return s
    except OSError:
        s.close()
        return None


class Master:
    def __init__(self, port, source, period):
        self.port, self.source, self.period = port, source, period
        self.polls = self.answered = self.opened = 0

    def run(self, stop):
        s, tid = None, 0
        while not stop.is_set():
            if s is None:
                s = connect(self.port, self.source)
                self.opened += 1
            tid = (tid + 1) & 0xFFFF
            ok = False
            if s is not None:
                try:
                    ok = poll(s, tid)
                except OSError:
                    pass
                if not ok:
                    s.close()
                    s = None
            self.polls += 1
            self.answered += ok
            stop.wait(self.period)
        if s is not None:
            s.close()


def main():
    port = int(sys.argv[1])
    source = sys.argv[2]
    count = int(sys.argv[3])
    stop = threading.Event()
    me = Master(port, source, 1.0)
    others = [Master(port, "127.0.2.%d" % (k + 1), 0.2) for k in range(count)]
    threads = [threading.Thread(target=m.run, args=(stop,)) for m in [me] + others]
    for t in threads:
        t.start()
    held, newcomers, served = [], 0, 0
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    k = 0
    while not stop.wait(0.5):
        s = connect(port, "127.0.3.%d" % (k % 250 + 1))
        k += 1
        if s is None:
            continue
        newcomers += 1
        try:
            served += poll(s, 1)
        except OSError:
            pass
        held.append(s)
    for t in threads:
        t.join()
    for s in held:
        s.close()
    print("polls %d answered %d reconnects %d others %d newcomers %d served %d"
          % (me.polls, me.answered, max(0, me.opened - 1), sum(m.answered for m in others), newcomers, served), flush=True)


if __name__ == "__main__":
    main()
