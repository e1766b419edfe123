#!/usr/bin/env python3
"""Where the bytes of a linked program go, from the linker's map (-Wl,-Map):
the bytes of each output section, by group of inputs.

    tools/map_breakdown.py MAP [SOURCE_ROOT]

Groups: zlib, the compiler's and runtime's libraries, app/, controls/,
frame/, the import tables, the relocations and other sections.
"""
import collections
import re
import sys

OUTPUT = re.compile(r'^(\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)')
INPUT = re.compile(r'^ (\.\S+|COMMON)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$')
INPUT_SPLIT = re.compile(r'^ (\.\S+|COMMON)$')
INPUT_REST = re.compile(r'^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$')
KEPT = ('.text', '.data', '.rdata', '.bss', '.idata', '.reloc', '.CRT', '.tls')


def group(section, path):
    if section == '.idata':
        return 'import tables'
    if section == '.reloc':
        return 'relocations'
    name = path.replace('\\', '/')
    if 'libqci_zlib.a' in name:
        return 'zlib'
    m = re.search(r'\(([^)]+)\.obj\)', name) or re.search(r'/(app|controls|frame)/', name)
    for folder in ('app', 'controls', 'frame'):
        if '/%s/' % folder in name:
            return folder + '/'
    if 'libqci_core.a' in name:
        return core_folder(m.group(1) if m else '')
    if '.res' in name or name.endswith('.res'):
        return 'resources'
    if '/lib/gcc' in name or 'mingw' in name or name.endswith('.a') or '.a(' in name:
        return "compiler's and runtime's libraries"
    return 'other'


CORE = {}


def core_folder(stem):
    return CORE.get(stem, 'app/')


def main():
    path = sys.argv[1]
    if len(sys.argv) > 2:
        import os
        for folder in ('app', 'controls', 'frame'):
            d = os.path.join(sys.argv[2], folder)
            if os.path.isdir(d):
                for f in os.listdir(d):
                    CORE[f] = folder + '/'
    sizes = collections.OrderedDict()
    out_sizes = collections.OrderedDict()
    current = None
    pending = None
    for line in open(path, errors='replace'):
        line = line.rstrip('\n')
        m = OUTPUT.match(line)
        if m:
            current = m.group(1)
            out_sizes[current] = int(m.group(3), 16)
            continue
        if line and not line[0].isspace():
            current = line.split()[0] if line.startswith('.') else None
            continue
        if current is None:
            continue
        m = INPUT.match(line)
        if m:
            size, source = int(m.group(3), 16), m.group(4)
        elif INPUT_SPLIT.match(line):
            pending = True
            continue
        elif pending and INPUT_REST.match(line):
            r = INPUT_REST.match(line)
            size, source = int(r.group(2), 16), r.group(3)
            pending = None
        else:
            pending = None
            continue
        if size == 0 or not int((m or r).group(2 if m else 1), 16):
            continue
        key = (current, group(current, source))
        sizes[key] = sizes.get(key, 0) + size
    by_group = collections.OrderedDict()
    for (section, g), size in sizes.items():
        by_group.setdefault(g, collections.OrderedDict())[section] = size
    for section, size in out_sizes.items():
        if section in ('.reloc',) and size:
            by_group.setdefault('relocations', {})['.reloc'] = size
        elif section not in KEPT and section != '.rsrc' and size and not section.startswith(('.debug', '.zdebug', '.stab')):
            by_group.setdefault('other sections', {})[section] = size
    for g, secs in by_group.items():
        print('%-36s %6d  (%s)' % (g, sum(secs.values()), ', '.join('%s %d' % kv for kv in secs.items())))


if __name__ == '__main__':
    main()
