#!/usr/bin/env python3
"""Packs one payload file into the zlib stream that setup.exe carries.

    pack_payload.py [--compressor zopfli|zlib] INPUT OUTPUT

The stream is one complete RFC 1950 stream with the header of the highest
level (0x78 0xDA): by default made by zopfli, which finds a few per cent
smaller deflate data than zlib's level 9; --compressor zlib uses level 9. It is inflated again and compared with the input before OUTPUT
is written, so a bad stream never reaches the resources. Any failure names
the file and the reason and leaves no OUTPUT behind.
"""
import os
import shutil
import subprocess
import sys
import zlib

# The installer inflates into a buffer of this size.
LIMIT = 2097152


def fail(path, reason):
    sys.stderr.write("error: payload '%s': %s\n" % (path, reason))
    sys.exit(1)


def zlib_level9(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9)
    return packer.compress(data) + packer.flush()


def zopfli(source, data):
    tool = shutil.which("zopfli")
    if not tool:
        fail(source, "zopfli is not installed (scripts/setup-deps.sh installs it)")
    run = subprocess.run([tool, "--zlib", "-c", source], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0:
        fail(source, "zopfli failed: %s" % run.stderr.decode(errors="replace").strip())
    return run.stdout


def main():
    args = sys.argv[1:]
    compressor = "zopfli"
    if len(args) == 4 and args[0] == "--compressor" and args[1] in ("zopfli", "zlib"):
        compressor, args = args[1], args[2:]
    if len(args) != 2:
        sys.stderr.write("usage: pack_payload.py [--compressor zopfli|zlib] INPUT OUTPUT\n")
        sys.exit(2)
    source, target = args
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

    stream = zopfli(source, data) if compressor == "zopfli" else zlib_level9(data)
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
