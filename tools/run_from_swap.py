#!/usr/bin/env python3
"""Marks a linked Windows program to be copied whole into memory when it starts
from removable media or a network share, and sets its header checksum again.

    run_from_swap.py FILE

Started from a USB stick, a CD or a share, a program is otherwise paged in from
there as it runs: a stick pulled or a connection lost before the last page was
read ends it with an in-page error, a crash, where it would have run to its
result. GNU ld has no option for the two header flags, so they are set here,
after the link and before any signature.
"""
import struct
import sys

REMOVABLE_RUN_FROM_SWAP, NET_RUN_FROM_SWAP = 0x0400, 0x0800


def pe_checksum(data):
    """The header checksum as the platform computes it, over a file whose own field is 0."""
    total = 0
    for (word,) in struct.iter_unpack('<H', data + b'\0' * (len(data) % 2)):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def main(path):
    data = bytearray(open(path, 'rb').read())
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        sys.exit('%s: not a PE file' % path)
    at = pe + 22
    struct.pack_into('<H', data, at, struct.unpack_from('<H', data, at)[0] | REMOVABLE_RUN_FROM_SWAP | NET_RUN_FROM_SWAP)
    field = pe + 24 + 64
    struct.pack_into('<I', data, field, 0)
    struct.pack_into('<I', data, field, pe_checksum(bytes(data)))
    with open(path, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main(sys.argv[1])
