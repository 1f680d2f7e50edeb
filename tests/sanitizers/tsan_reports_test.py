#!/usr/bin/env python3
"""Checks how tsan_reports.py sorts ThreadSanitizer reports (ctest: tsan_reports_sort)."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

OUR_WRITE_QT_REALLOC = """WARNING: ThreadSanitizer: data race (pid=1)
  Write of size 8 at 0x7b08000d8a80 by thread T1:
    #0 realloc ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:680 (libtsan.so.2+0x4302f)
    #1 QListData::realloc_grow(int) <null> (libQt5Core.so.5+0x109652)

  Previous write of size 4 at 0x7b08000d8a80 by main thread:
    #0 Table::store(int) ../src/core/table.cpp:12 (test_x+0x6b15c)
    #1 main ../tests/x/x_test.cpp:3 (test_x+0x6b15c)

SUMMARY: ThreadSanitizer: data race ../src/core/table.cpp:12 in Table::store(int)
"""

QT_DEREF_QT_REALLOC = """WARNING: ThreadSanitizer: data race (pid=2)
  Write of size 8 at 0x7b08000d8a80 by thread T1 (mutexes: write M1):
    #0 realloc ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:680 (libtsan.so.2+0x4302f)
    #1 QListData::realloc_grow(int) <null> (libQt5Core.so.5+0x109652)
    #2 QStringList::operator<<(QString const&) /usr/include/x86_64-linux-gnu/qt5/QtCore/qstringlist.h:138 (t+0x1)
    #3 collect ../tests/netcore/periphsupport.cpp:34 (t+0x2)

  Previous atomic write of size 4 at 0x7b08000d8a80 by main thread:
    #0 std::__atomic_base<int>::operator--() /usr/include/c++/12/bits/atomic_base.h:393 (t+0x3)
    #1 QtPrivate::RefCount::deref() /usr/include/x86_64-linux-gnu/qt5/QtCore/qrefcount.h:73 (t+0x4)
    #2 periph::LogCapture::count(QString const&) const ../tests/netcore/periphsupport.cpp:63 (t+0x5)

SUMMARY: ThreadSanitizer: data race (/lib/x86_64-linux-gnu/libQt5Core.so.5+0x109652)
"""

OUR_ATOMIC_OUR_PLAIN = QT_DEREF_QT_REALLOC.replace(
    "    #0 std::__atomic_base<int>::operator--() /usr/include/c++/12/bits/atomic_base.h:393 (t+0x3)\n",
    "    #0 Link::poll() ../src/core/link.cpp:40 (t+0x3)\n")

LOCK_ORDER = """WARNING: ThreadSanitizer: lock-order-inversion (potential deadlock) (pid=3)
  Cycle in lock order graph: M1 => M2 => M1
SUMMARY: ThreadSanitizer: lock-order-inversion (potential deadlock)
"""


def run(*texts):
    with tempfile.TemporaryDirectory() as d:
        for i, t in enumerate(texts):
            with open(os.path.join(d, 'report.test.%d' % i), 'w') as f:
                f.write(t)
        p = subprocess.run([sys.executable, os.path.join(HERE, 'tsan_reports.py'), d], capture_output=True, text=True)
        return p.returncode, p.stdout.strip().splitlines()[-1]


def main():
    cases = [
        # (reports, exit status, last line)
        ((OUR_WRITE_QT_REALLOC,), 1, 'tsan_reports: 1 report(s) of our code, 0 between accesses inside Qt'),
        ((QT_DEREF_QT_REALLOC,), 0, 'tsan_reports: 0 report(s) of our code, 1 between accesses inside Qt'),
        ((OUR_ATOMIC_OUR_PLAIN,), 1, 'tsan_reports: 1 report(s) of our code, 0 between accesses inside Qt'),
        ((LOCK_ORDER, QT_DEREF_QT_REALLOC), 1, 'tsan_reports: 1 report(s) of our code, 1 between accesses inside Qt'),
    ]
    failed = 0
    for n, (texts, code, line) in enumerate(cases):
        got = run(*texts)
        if got != (code, line):
            print('case %d: expected %r, got %r' % (n, (code, line), got))
            failed += 1
    print('%d of %d cases as expected' % (len(cases) - failed, len(cases)))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
