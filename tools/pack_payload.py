#!/usr/bin/env python3
"""Packs one payload file into the zlib stream that setup.exe carries.

    pack_payload.py INPUT OUTPUT

The stream is one complete RFC 1950 stream at the highest level (header
0x78 0xDA). It is inflated again and compared with the input before OUTPUT
is written, so a bad stream never reaches the resources. Any failure names
the file and the reason and leaves no OUTPUT behind.
"""
import os
import sys
import zlib

# The installer inflates into a buffer of this size.
LIMIT = 2097152


def fail(path, reason):
    sys.stderr.write("error: payload '%s': %s\n" % (path, reason))
    sys.exit(1)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: pack_payload.py INPUT OUTPUT\n")
        sys.exit(2)
    source, target = sys.argv[1], sys.argv[2]
    if os.path.exists(target):
        os.remove(target)
    if not os.path.exists(source):
        fail(source, "file not found")
    if not os.path.isfile(source):
        fail(source, "not a regular file")
    try:
        with open(source, 'rb') as f:
            data = f.read(LIMIT + 1)
    except OSError as e:
        fail(source, "cannot be read (%s)" % e.strerror)
    if len(data) > LIMIT:
        fail(source, "larger than %d bytes; the installer could not unpack it" % LIMIT)

    packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9)
    stream = packer.compress(data) + packer.flush()
    if stream[:2] != b'\x78\xda':
        fail(source, "stream header is %s, not 78 da" % stream[:2].hex())
    if zlib.decompress(stream) != data:
        fail(source, "stream does not inflate back to the input")

    partial = target + '.part'
    with open(partial, 'wb') as f:
        f.write(stream)
    os.replace(partial, target)


if __name__ == '__main__':
    main()
