#!/usr/bin/env python3
"""Prints the file bytes of every section of a PE file but .rsrc, and the sum;
then the same sections' contents before their padding to the file alignment,
which shows a saving before it crosses a 512-byte step:
    tools/code_data_bytes.py build/setup.exe
"""
import struct
import sys


def sections(path):
    data = open(path, 'rb').read()
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    count, optsize = struct.unpack_from('<H', data, pe + 6)[0], struct.unpack_from('<H', data, pe + 20)[0]
    out = {}
    for i in range(count):
        off = pe + 24 + optsize + 40 * i
        virtual, raw = struct.unpack_from('<I', data, off + 8)[0], struct.unpack_from('<I', data, off + 16)[0]
        out[data[off:off + 8].rstrip(b'\0').decode()] = (raw, min(virtual, raw))
    return out


if __name__ == '__main__':
    secs = sections(sys.argv[1])
    print(' '.join('%s %d (%d)' % (k, raw, used) for k, (raw, used) in secs.items()))
    print('code and data: %d (unpadded %d)' % (sum(v[0] for k, v in secs.items() if k != '.rsrc'),
                                               sum(v[1] for k, v in secs.items() if k != '.rsrc')))
