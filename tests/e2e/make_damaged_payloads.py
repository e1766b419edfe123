#!/usr/bin/env python3
"""A payload set whose first stream has a wrong Adler-32, for a damaged setup.exe.

    make_damaged_payloads.py OUT_DIR STREAM1 STREAM2 STREAM3
"""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
lines = ['LANGUAGE 9, 1']
for i, path in enumerate(sys.argv[2:5], start=1):
    data = bytearray(open(path, 'rb').read())
    if i == 1:
        data[-1] ^= 0x5A
    name = os.path.join(out, 'damaged%d.z' % i)
    open(name, 'wb').write(data)
    lines.append('%d DATA "%s"' % (i, name))
open(os.path.join(out, 'payloads.rc'), 'w').write('\n'.join(lines) + '\n')
