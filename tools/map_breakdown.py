#!/usr/bin/env python3
"""Where the code and data of a linked program go, from the linker's map
(-Wl,-Map; the layout link, target setup_layout, writes build/setup-layout.map): the bytes of the program's
sections but the resources, by group of inputs.

    tools/map_breakdown.py MAP
"""
import collections
import re
import sys

# Output sections that take file bytes and count as code and data (.bss takes none).
COUNTED = ('.text', '.data', '.rdata', '.idata', '.reloc', '.CRT', '.tls', '.pdata', '.xdata', '.edata')
OUTPUT = re.compile(r'^(\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)')
OUTPUT_NAME = re.compile(r'^(\.\S+)\s*$')
INPUT = re.compile(r'^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$')
INPUT_NAME = re.compile(r'^ (\S+)$')
# The payloads' decoder and its check, apart from the rest of app/.
INFLATER = re.compile(r'inflate\.cpp\.obj|libqci_adler32\.a\(')
INPUT_REST = re.compile(r'^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$')
GROUPS = ('the inflater', "compiler's and runtime's libraries", 'app/', 'controls/', 'frame/', 'import tables', 'relocations',
          'other sections')


def group_of(output, source):
    if output == '.idata':
        return 'import tables'
    if output == '.reloc':
        return 'relocations'
    if output not in ('.text', '.data', '.rdata'):
        return 'other sections'
    name = source.replace('\\', '/')
    if INFLATER.search(name):
        return 'the inflater'
    for folder in ('app', 'controls', 'frame'):
        if '/%s/' % folder in name or name.startswith(folder + '/'):
            return folder + '/'
    if re.search(r'libqci_(core|shared)\.a\(', name):
        return 'app/'  # only by file name in the archive: app/ unless the caller says otherwise
    if 'libqci_controls.a(' in name:
        return 'controls/'  # controls/ and frame/: the caller tells them apart
    return "compiler's and runtime's libraries"


def breakdown(map_path, folders=None):
    """{group: {output section: bytes}} and {output section: bytes as laid out}.
    folders: {object file stem: 'app/' | 'controls/' | 'frame/'} for the core library's members."""
    folders = folders or {}
    groups = collections.OrderedDict((g, collections.OrderedDict()) for g in GROUPS)
    outputs = collections.OrderedDict()
    output = None
    pending = None
    for line in open(map_path, errors='replace'):
        line = line.rstrip('\n')
        m = OUTPUT.match(line)
        if m:
            output = m.group(1)
            outputs[output] = int(m.group(3), 16)
            pending = None
            continue
        if line and not line[0].isspace():
            output = None
            continue
        if output not in COUNTED:
            continue
        m = INPUT.match(line)
        if m:
            address, size, source = int(m.group(2), 16), int(m.group(3), 16), m.group(4)
        elif INPUT_NAME.match(line):
            pending = True
            continue
        elif pending and INPUT_REST.match(line):
            r = INPUT_REST.match(line)
            address, size, source = int(r.group(1), 16), int(r.group(2), 16), r.group(3)
        else:
            pending = None
            continue
        pending = None
        if not size or not address:
            continue
        g = group_of(output, source)
        member = re.search(r'libqci_(?:core|shared|controls)\.a\(([^)]+)\.obj\)', source)
        if member and member.group(1) in folders and g != 'the inflater':
            g = folders[member.group(1)]
        groups[g][output] = groups[g].get(output, 0) + size
    for out in ('.idata', '.reloc'):
        if outputs.get(out) and not groups[group_of(out, '')]:
            groups[group_of(out, '')][out] = outputs[out]
    return groups, outputs


def folders_of(root):
    import os
    found = {}
    for folder in ('app', 'controls', 'frame'):
        d = os.path.join(root, folder)
        for f in os.listdir(d) if os.path.isdir(d) else []:
            found[f] = folder + '/'
    return found


def describe(groups):
    """A line per group that holds bytes: its total and each output section's share."""
    return ['%s %d B (%s)' % (g, sum(secs.values()), ', '.join('%s %d' % kv for kv in secs.items()))
            for g, secs in groups.items() if secs]


def lines(map_path, root):
    return describe(breakdown(map_path, folders_of(root))[0])


if __name__ == '__main__':
    import os
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for line in lines(sys.argv[1], root):
        print(line)
