#!/usr/bin/python3
"""A reader of the appliance's shared video, standard library only (ctypes on the C library).

  videoreader.py read SHMID SEMID WIDTH HEIGHT SECONDS OUTFRAME
      Copies the frame under the semaphore (taken with SEM_UNDO) every 10 ms for SECONDS,
      decodes the frame numbers painted as 16 black or white blocks of 60 pixels in the top and
      the bottom 40 rows of the Y plane, prints {"frames": [[t, top, bottom], ...]} (one entry
      per copy) and writes the last copy to OUTFRAME.
  videoreader.py hold SEMID SECONDS
      Takes the semaphore and holds it for SECONDS, printing "held" once taken.
"""
import ctypes
import json
import sys
import time

libc = ctypes.CDLL(None, use_errno=True)
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
SEM_UNDO = 0x1000


class SemBuf(ctypes.Structure):
    _fields_ = [("sem_num", ctypes.c_ushort), ("sem_op", ctypes.c_short), ("sem_flg", ctypes.c_short)]


class TimeSpec(ctypes.Structure):
    _fields_ = [("tv_sec", ctypes.c_long), ("tv_nsec", ctypes.c_long)]


def semop(semid, op, timeout_s=None):
    buf = SemBuf(0, op, SEM_UNDO)
    ts = None
    if timeout_s is not None:
        ts = ctypes.byref(TimeSpec(int(timeout_s), int((timeout_s % 1) * 1e9)))
    return libc.semtimedop(semid, ctypes.byref(buf), 1, ts) == 0


def number(frame, width, row):
    value = 0
    for bit in range(16):
        y = frame[row * width + bit * 60 + 30]
        value = (value << 1) | (1 if y > 128 else 0)
    return value


def read(shmid, semid, width, height, seconds, outframe):
    size = width * height * 3 // 2
    addr = libc.shmat(shmid, None, 0)
    if addr in (None, ctypes.c_void_p(-1).value):
        print(json.dumps({"error": "shmat %d" % ctypes.get_errno()}))
        return 1
    frames = []
    last = None
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        if semop(semid, -1, 1.0):
            data = ctypes.string_at(addr, size)
            semop(semid, 1)
            frames.append([round(time.monotonic() - start, 4), number(data, width, 20), number(data, width, height - 20)])
            last = data
        time.sleep(0.01)
    if last is not None:
        with open(outframe, "wb") as f:
            f.write(last)
    print(json.dumps({"frames": frames}))
    return 0


def hold(semid, seconds):
    if not semop(semid, -1, 5.0):
        print("not taken")
        return 1
    print("held", flush=True)
    time.sleep(seconds)
    semop(semid, 1)
    return 0


if __name__ == "__main__":
    a = sys.argv
    if a[1] == "read":
        sys.exit(read(int(a[2]), int(a[3]), int(a[4]), int(a[5]), float(a[6]), a[7]))
    if a[1] == "hold":
        sys.exit(hold(int(a[2]), float(a[3])))
    sys.exit(2)
