#!/usr/bin/python3
"""The table of scripts/bench: reads the benchmarks' outputs in a folder and prints, per
measurement, ours, the reference, their ratio and the goal, met or not.

  benchtable.py FOLDER      (FOLDER/engine.txt, latency.txt, http.txt, modbus.txt, video.txt)
"""
import os
import re
import sys

FOLDER = sys.argv[1] if len(sys.argv) > 1 else "build/bench-results"
rows = []


def read(name):
    try:
        with open(os.path.join(FOLDER, name + ".txt"), encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


def row(what, ours, ref, ratio, goal, met):
    rows.append((what, ours, ref, ratio, goal, "met" if met else "NOT met"))


def missing(what, name):
    rows.append((what, "-", "-", "-", "-", "no output (%s.txt)" % name))


# engine: the whole detection run of one camera, warm medians, beside the bare OpenCV calls
text = read("engine")
if text is None:
    missing("engine vs bare OpenCV", "engine")
else:
    section = None
    for line in text.splitlines():
        m = re.match(r"^(grey|colour), (\d+) ROIs", line)
        if m:
            section = "%s, %s ROIs" % (m.group(1), m.group(2))
            continue
        m = re.match(r"^\s+detection\s+first\s+[\d.]+ ms\s+warm\s+([\d.]+) ms.*bare first\s+[\d.]+\s+warm\s+([\d.]+) ms\s+ratio\s+([\d.]+)", line)
        if m and section:
            ours, ref, ratio = float(m.group(1)), float(m.group(2)), float(m.group(3))
            row("engine detection, %s" % section, "%.1f ms" % ours, "%.1f ms" % ref, "%.2fx" % ratio, "<= 1.5x", ratio <= 1.5)

# latency: trigger to output through the board, p95, beside the engine's p95 on the same frame
text = read("latency")
m1 = text and re.search(r"latency\s+p50\s+([\d.]+) ms\s+p95\s+([\d.]+) ms", text)
m2 = text and re.search(r"engine\s+p50\s+([\d.]+) ms\s+p95\s+([\d.]+) ms", text)
if m1 and m2:
    lat, eng = float(m1.group(2)), float(m2.group(2))
    row("trigger to output p95 (board)", "%.1f ms" % lat, "%.1f ms engine" % eng, "%+.1f ms" % (lat - eng),
        "<= engine + 10 ms", lat - eng <= 10.0)
else:
    missing("trigger to output latency", "latency")

# http: answers 200 per second beside nginx; the cycle's 100 ms timer lateness under that load
text = read("http")
if text is None:
    missing("HTTP API vs nginx", "http")
else:
    for m in re.finditer(r"at (\d+) connections?: api (\d+) answers 200/s, nginx (\d+); ratio ([\d.]+)x", text):
        c, api, ngx, ratio = m.group(1), int(m.group(2)), int(m.group(3)), float(m.group(4))
        row("HTTP get_product_infos, %s conn." % c, "%d/s" % api, "%d/s nginx" % ngx, "%.2fx" % ratio,
            ">= 500/s (10x plant load)", api >= 500)
    idle = re.search(r"idle: \d+ firings, lateness p50 [\d.]+ ms, p99 ([\d.]+) ms", text)
    for m in re.finditer(r"under wrk -c(\d+): \d+ firings, lateness p50 [\d.]+ ms, p99 ([\d.]+) ms", text):
        if idle:
            base, late = float(idle.group(1)), float(m.group(2))
            row("cycle timer p99 under HTTP -c%s" % m.group(1), "%.1f ms" % late, "%.1f ms idle" % base,
                "%+.1f ms" % (late - base), "<= idle + 10 ms", late - base <= 10.0)

# modbus: transactions per second beside libmodbus; the cycle step's lateness under polling
text = read("modbus")
if text is None:
    missing("Modbus vs libmodbus", "modbus")
else:
    for block in re.split(r"\n(?=\d+ connections?:)", text):
        head = re.match(r"(\d+) connections?:", block)
        ref = re.search(r"reference \(libmodbus, one thread\):\s+(\d+) tr/s", block)
        ours = re.search(r"appliance, GUI idle:\s+(\d+) tr/s", block)
        if head and ref and ours:
            r, o = int(ref.group(1)), int(ours.group(1))
            row("Modbus FC3, %s conn." % head.group(1), "%d tr/s" % o, "%d tr/s libmodbus" % r,
                "%.2fx" % (o / r if r else 0), ">= 1000 tr/s (100x a 10/s master)", o >= 1000)
    base = re.search(r"cycle step lateness, no load: p50 [\d.]+ ms, p99 ([\d.]+) ms", text)
    poll = re.search(r"cycle step lateness, 8 masters polling every 50 ms: p50 [\d.]+ ms, p99 ([\d.]+) ms", text)
    if base and poll:
        b, p = float(base.group(1)), float(poll.group(1))
        row("cycle step p99, 8 masters at 20/s", "%.1f ms" % p, "%.1f ms no load" % b, "%+.1f ms" % (p - b),
            "<= no load + 10 ms", p - b <= 10.0)

# video: grab and copy of one frame beside a bare conversion and copy
text = read("video")
if text is None:
    missing("video copy vs bare conversion", "video")
else:
    window = None
    for line in text.splitlines():
        m = re.match(r"^window (\d+ x \d+) ->", line)
        if m:
            window = m.group(1)
        m = re.search(r"per frame ([\d.]+) ms: .* bare conversion and copy (\d+) frames/s; ratio grab\+copy / bare ([\d.]+)", line)
        if m and window:
            ours, bare_fps, ratio = float(m.group(1)), int(m.group(2)), float(m.group(3))
            row("video frame, window %s" % window, "%.2f ms" % ours, "%.2f ms bare" % (1000.0 / bare_fps if bare_fps else 0),
                "%.2fx" % ratio, "<= 80 ms (one frame period)", ours <= 80.0)

# beside: a plant client's requests answered beside each attack, against the same client alone
text = read("beside")
if text is None:
    missing("plant client beside attacks", "beside")
else:
    for m in re.finditer(r"beside (\S+)\s+(.+?)\s+answered (\d+)/(\d+) \(([\d.]+) %\), p99 ([\d.]+) ms \(alone ([\d.]+) ms\)", text):
        attack, client = m.group(1), m.group(2)
        if attack == "nothing":
            continue
        share, p99, alone = float(m.group(5)), float(m.group(6)), float(m.group(7))
        row("%s beside %s" % (client, attack), "%s/%s, p99 %.0f ms" % (m.group(3), m.group(4), p99), "p99 %.0f ms alone" % alone,
            "%.2fx" % (p99 / alone if alone else 0), ">= 99 %, p99 < 1 s", share >= 99.0 and p99 < 1000.0)
    for m in re.finditer(r"beside (\S+)\s+MES records\s+the records of 2 MB at 64 KB/s: read whole (\d+) of (\d+)", text):
        got, asked = int(m.group(2)), int(m.group(3))
        row("MES records (2 MB at 64 KB/s)", "%d/%d whole" % (got, asked), "-", "-", "every one whole", asked > 0 and got == asked)

# setupfuzz: mutations of a taught set-up judged on a frame with a part left in the mould
text = read("setupfuzz")
m1 = text and re.search(r"^all\s+(\d+)\s+(\d+)\s+(\d+)\s+\d+\s+\d+\s+\d+\s+(\d+)$", text, re.M)
m2 = text and re.search(r"time per trial: ([\d.]+) x .*\(([\d.]+) ms against ([\d.]+) ms", text)
if m1 and m2:
    tried, changed, escapes = int(m1.group(1)), int(m1.group(3)), int(m1.group(4))
    row("set-up mutations judged (%d tried, %d changed what is read)" % (tried, changed), "%d escapes, %s ms" % (escapes, m2.group(2)),
        "%s ms untouched" % m2.group(3), "%sx" % m2.group(1), "0 escapes", escapes == 0)
else:
    missing("set-up mutations judged", "setupfuzz")

header = ("measurement", "ours", "reference", "ratio", "goal", "")
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
line = "  ".join("%-*s" % (widths[i], header[i]) for i in range(len(header)))
print(line)
print("-" * len(line))
for r in rows:
    print("  ".join("%-*s" % (widths[i], r[i]) for i in range(len(r))))
others = [n[:-4] for n in sorted(os.listdir(FOLDER)) if n.endswith(".txt")
          and n[:-4] not in ("engine", "latency", "http", "modbus", "video", "beside", "setupfuzz")] if os.path.isdir(FOLDER) else []
if others:
    print("\nthe other benchmarks' outputs: %s (%s)" % (", ".join(others), FOLDER))
