#!/usr/bin/env python3
"""Sorts the ThreadSanitizer reports of scripts/sanitize thread.

A report counts against our code when one of its two racing accesses is made by our code: the
access's first frame outside the sanitizer's runtime (and qt_tsan_sync.cpp) is in our tree (src/,
tests/, tools/, plugins/). An access whose first such frame is in a library is the library's own,
also when the library was called from our code: a block that QArrayData::allocate made or
QArrayData::deallocate freed on an implicitly shared string or list, a copy Qt made with memcpy.
Qt is not instrumented, so ThreadSanitizer sees those calls into the C library but not the atomic
reference counts and locks inside Qt that order them; races between two such accesses are counted,
not shown. Lock-order inversions, uses after free and signal reports are always shown.
Prints our reports in full and the count of the others; exits 1 when there is one of ours.
    tsan_reports.py <folder of report files>
"""

import os
import re
import sys

OURS = re.compile(r' (\.\./)?(src|tests|tools|plugins)/\S+\.(cpp|h):\d+')
ACCESS = re.compile(r'^  (Previous )?(atomic )?(read|write)\b', re.IGNORECASE)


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
    first = None  # the first frame of the access now read, outside the runtime
    for line in rep:
        if ACCESS.match(line):
            first = True
            continue
        if first is None:
            continue
        if not re.match(r'^    #\d+ ', line):
            first = None
            continue
        if 'libtsan.so' in line or '/libsanitizer/' in line or 'qt_tsan_sync.cpp' in line:
            continue
        if OURS.search(line):
            return True
        first = None  # the library's access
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
