#!/usr/bin/env python3
"""Sorts the ThreadSanitizer reports of scripts/sanitize thread.

A report counts against our code when one of its two racing accesses is made by our code: one of
the first four frames of that access's stack is in our tree (src/, tests/, tools/, plugins/), not
counting qt_tsan_sync.cpp. The other reports are races between two accesses made inside Qt's
library or by the C library on Qt's behalf (allocation, copies, frees of Qt's own blocks): Qt is
not instrumented, so ThreadSanitizer cannot see the locks inside it that order those accesses.
Prints our reports in full and the count of the others; exits 1 when there is one of ours.
    tsan_reports.py <folder of report files>
"""
import os
import re
import sys

OURS = re.compile(r' (\.\./)?(src|tests|tools|plugins)/\S+\.(cpp|h):\d+')
ACCESS = re.compile(r'^  (Previous )?(Atomic )?(read|write|Read|Write)\b')


def reports(text):
    cur = None
    for line in text.splitlines():
        if line.startswith('WARNING: ThreadSanitizer'):
            cur = [line]
        elif cur is not None:
            cur.append(line)
            if line.startswith('SUMMARY: ThreadSanitizer'):
                yield cur
                cur = None


def ours(rep):
    if not rep[0].startswith('WARNING: ThreadSanitizer: data race'):
        return True  # lock order, use after free, signal: always shown
    frames = None
    for line in rep:
        if ACCESS.match(line):
            frames = 0
            continue
        if frames is None:
            continue
        m = re.match(r'^    #(\d+) ', line)
        if not m:
            frames = None
            continue
        if int(m.group(1)) < 4 and OURS.search(line) and 'qt_tsan_sync.cpp' not in line:
            return True
    return False


def main():
    folder = sys.argv[1]
    mine, inside_qt = [], 0
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), errors='replace') as f:
            for rep in reports(f.read()):
                if ours(rep):
                    mine.append((name, rep))
                else:
                    inside_qt += 1
    for name, rep in mine:
        print('=== %s' % name)
        print('\n'.join(rep))
    print('tsan_reports: %d report(s) of our code, %d between accesses inside Qt' % (len(mine), inside_qt))
    return 1 if mine else 0


if __name__ == '__main__':
    sys.exit(main())
