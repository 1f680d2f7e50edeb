#!/usr/bin/env python3
"""The library's names a source keeps to itself that another source of the library also defines.

  scripts/unity_clashes.py [<worktree>]   (needs universal-ctags and a configured build/ folder)

A source compiled in a batch (MM_UNITY_BUILD) shares its translation unit with the other sources
of the batch: a name in its unnamed namespace, or static, must not be defined by another of them.
Prints each source with such names ("alone" when src/CMakeLists.txt compiles it by itself) and
exits 1 when two sources in batches share one. The enumerators of a named enum are not listed
(only the enum's name): the compiler names those.
"""
import collections, glob, json, os, re, subprocess, sys

wt = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else '.')
src = wt + '/src'
cm = open(src + '/CMakeLists.txt').read()
alone = set(re.findall(r'^\s*mm_lib_alone\(([^\s)]+)', cm, re.M)) - {'source'}
srcs = set(alone)
for u in glob.glob(wt + '/build/src/CMakeFiles/mm.dir/Unity/*.cxx'):
    srcs.update(os.path.relpath(p, src) for p in re.findall(r'#include "([^"]+)"', open(u).read()))
srcs = sorted(s for s in srcs if s.endswith('.cpp') and os.path.exists(src + '/' + s))
out = subprocess.run(['ctags', '--output-format=json', '--languages=C++', '--kinds-C++=+p-l',
                      '--fields=+{scope}{scopeKind}{file}{kind}', '-f', '-'] + [src + '/' + s for s in srcs],
                     capture_output=True, text=True, check=True).stdout
local = collections.defaultdict(set)   # file-local name -> sources
top = collections.defaultdict(set)     # any name at file scope -> sources
for line in out.splitlines():
    t = json.loads(line)
    if t.get('_type') != 'tag' or t['name'].startswith('__anon'):
        continue
    if t.get('kind') in ('member', 'local', 'parameter', 'macro', 'header', 'namespace'):
        continue
    f = os.path.relpath(t['path'], src)
    parts = [p for p in t.get('scope', '').split('::') if p]
    if not parts:
        top[t['name']].add(f)
    if (parts and all(p.startswith('__anon') for p in parts)) or (not parts and t.get('file')):
        local[t['name']].add(f)
per = collections.defaultdict(set)
bad = False
for name, files in local.items():
    sharing = files | top.get(name, set())
    if len(sharing) < 2:
        continue
    for f in files:
        per[f].add(name)
    if len(sharing - alone) > 1:
        bad = True
        print('in batches together:', name, ' '.join(sorted(sharing - alone)))
for f in sorted(per):
    print(f, '(alone)' if f in alone else '', ' '.join(sorted(per[f])))
sys.exit(1 if bad else 0)
