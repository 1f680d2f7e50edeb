#!/usr/bin/env python3
"""Where a build's and a test run's time went, as tables.

  scripts/ci_times.py build <build folder>       build steps of the last build, summed per group
  scripts/ci_times.py tests <ctest output file>  test time per label and the 20 longest tests

The build table reads <build folder>/.ninja_log (only the steps of the last build: ninja keeps
the steps of earlier builds in it too) and sums each step's time into its group: the compiles of
the library mm, of the test programs, of the tools and plug-ins, of the benchmarks, Qt's code
generator, precompiled headers and the link steps. Steps run in parallel, so the sums add up to
more than the build's wall time. The test table reads what `ctest` printed (one line per test,
`Test #N: name ....   Passed   1.23 sec`); ctest's own summary gives the time per label.
"""
import collections
import os
import re
import sys


def build_table(build_dir):
    path = os.path.join(build_dir, ".ninja_log")
    steps = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 5:
                continue
            steps.append((int(parts[0]), int(parts[1]), parts[3], parts[4]))
    # The log appends each step as it ends: a new build starts where the end time falls back.
    last = []
    prev = -1
    for s in steps:
        if s[1] < prev:
            last = []
        last.append(s)
        prev = s[1]
    seen = set()
    groups = collections.Counter()
    counts = collections.Counter()
    wall = 0
    for start, end, out, h in last:
        key = (start, end, h)
        if key in seen:          # one step with several outputs is logged once per output
            continue
        seen.add(key)
        wall = max(wall, end)
        g = group_of(out)
        groups[g] += (end - start) / 1000.0
        counts[g] += 1
    print("build: %d steps, %.0f s wall, %.0f s of steps" % (sum(counts.values()), wall / 1000.0, sum(groups.values())))
    print("   %-44s %6s %8s" % ("group", "steps", "seconds"))
    for g, t in groups.most_common():
        print("   %-44s %6d %8.0f" % (g, counts[g], t))


def target_of(out):
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", out)
    return m.group(1) if m else None


def group_of(out):
    base = os.path.basename(out)
    if out.endswith(".gch") or "cmake_pch" in out:
        return "precompiled headers"
    if "_autogen/" in out and not out.endswith(".o"):
        return "Qt code generator (moc, rcc)"
    t = target_of(out)
    if out.endswith(".o"):
        if "_autogen/" in out:
            return "compile: Qt generated code (moc, rcc)"
        if t in ("mm", "mmvision"):
            return "compile: " + t
        if t and (t.startswith("test_") or t == "mmtestsupport" or t in ("mm_logchild", "mm_statschild", "gvcp_device_peer", "notacamera")):
            return "compile: test programs"
        if t and t.startswith("bench_"):
            return "compile: benchmarks"
        return "compile: appliance, plug-ins, tools"
    if base.endswith(".a"):
        return "archive (static libraries)"
    if "/bin/" in out or base.endswith(".so") or out.startswith("bin/"):
        name = base
        if name.startswith("test_") or name in ("mm_logchild", "mm_statschild", "gvcp_device_peer"):
            return "link: test programs"
        if name.startswith("bench_"):
            return "link: benchmarks"
        return "link: appliance, plug-ins, tools"
    return "generated data, other"


LINE = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(\*{0,3}\S.*?)\s+([\d.]+) sec")


def tests_table(log):
    times = {}
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if m:
                times[m.group(1)] = times.get(m.group(1), 0) + float(m.group(3))
    print("tests: %d runs, %.0f s in all" % (len(times), sum(times.values())))
    print("   the 20 longest:")
    for name, t in sorted(times.items(), key=lambda kv: -kv[1])[:20]:
        print("   %8.1f s  %s" % (t, name))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("build", "tests"):
        print(__doc__.strip().split("\n\n")[0], file=sys.stderr)
        return 2
    if sys.argv[1] == "build":
        build_table(sys.argv[2])
    else:
        tests_table(sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
