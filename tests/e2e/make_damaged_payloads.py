#!/usr/bin/env python3
"""A payload set with one stream whose Adler-32 is wrong, for a damaged setup.exe.

    make_damaged_payloads.py OUT_DIR DAMAGED_ID STREAM1 STREAM2 STREAM3
"""
import os
import sys

out, damaged = sys.argv[1], int(sys.argv[2])
os.makedirs(out, exist_ok=True)
lines = ['LANGUAGE 9, 1']
for i, path in enumerate(sys.argv[3:6], start=1):
    data = bytearray(open(path, 'rb').read())
    if i == damaged:
        data[-1] ^= 0x5A
    name = os.path.join(out, 'damaged%d.z' % i)
    open(name, 'wb').write(data)
    lines.append('%d DATA "%s"' % (i, name))
open(os.path.join(out, 'payloads.rc'), 'w').write('\n'.join(lines) + '\n')
