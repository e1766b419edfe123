#!/usr/bin/env python3
"""Checks one payload file and packs it into the zlib stream that setup.exe carries.

    pack_payload.py [--compressor zopfli|zlib] [--kind program|library]
                    [--setting NAME] [--remove FILE]... INPUT [OUTPUT]

The file must be a 32-bit or 64-bit Windows executable of its kind: a program
(GUI or console, not a DLL) or a library (a DLL), not empty and at most what the
installer can unpack. Without OUTPUT it is only checked, as the configuration
does; with OUTPUT it becomes one complete RFC 1950 stream with the header of the
highest level (0x78 0xDA): by default made by zopfli, which finds a few per cent
smaller deflate data than zlib's level 9; --compressor zlib uses level 9. The
stream is inflated again and compared with the input before OUTPUT is written,
so a bad stream never reaches the resources. OUTPUT and every --remove file
are deleted first: what was made from the previous input must not stay. Any
failure names the file (and the setting, when given) and the reason.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import zlib

# The installer inflates into a buffer of this size.
LIMIT = 2097152

MACHINES = {0x014C: ('32-bit', 0x10B), 0x8664: ('64-bit', 0x20B)}
IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002
IMAGE_FILE_DLL = 0x2000
WINDOWS_SUBSYSTEMS = (2, 3)  # GUI, console


class Refused(Exception):
    pass


def describe(data, kind):
    """Raises Refused with what the file is, unless it is an executable of the kind."""
    if not data:
        raise Refused('an empty file')
    if data[:2] != b'MZ' or len(data) < 0x40:
        raise Refused('not a Windows executable (no MZ header)')
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    signature = data[pe:pe + 4]
    if signature[:2] in (b'NE', b'LE', b'LX'):
        raise Refused('a 16-bit Windows or OS/2 executable, not a 32-bit or 64-bit one')
    if signature != b'PE\0\0' or pe + 24 > len(data):
        raise Refused('a DOS program, not a 32-bit or 64-bit Windows executable')
    machine, _, _, _, _, optional_size, characteristics = struct.unpack_from('<HHIIIHH', data, pe + 4)
    if machine not in MACHINES:
        raise Refused('a Windows executable for another processor (machine 0x%04X), not x86 or x64' % machine)
    bits, magic = MACHINES[machine]
    optional = pe + 24
    if optional_size < 70 or optional + 70 > len(data) or struct.unpack_from('<H', data, optional)[0] != magic:
        raise Refused('a damaged %s Windows executable (its optional header does not fit)' % bits)
    if not characteristics & IMAGE_FILE_EXECUTABLE_IMAGE:
        raise Refused('a %s Windows file that is not marked executable' % bits)
    subsystem = struct.unpack_from('<H', data, optional + 68)[0]
    if characteristics & IMAGE_FILE_DLL:
        if kind == 'program':
            raise Refused('a %s Windows DLL, not a program' % bits)
    elif kind == 'library':
        raise Refused('a %s Windows program, not a DLL' % bits)
    elif subsystem not in WINDOWS_SUBSYSTEMS:
        raise Refused('a %s executable for subsystem %d, not a Windows GUI or console program' % (bits, subsystem))


def read_payload(source, kind):
    if not os.path.exists(source):
        raise Refused('file not found')
    if not os.path.isfile(source):
        raise Refused('not a regular file')
    try:
        with open(source, 'rb') as f:
            data = f.read(LIMIT + 1)
    except OSError as e:
        raise Refused('cannot be read (%s)' % e.strerror)
    if len(data) > LIMIT:
        raise Refused('%d bytes, larger than %d; the installer could not unpack it' % (os.path.getsize(source), LIMIT))
    if kind:
        describe(data, kind)
    return data


def zlib_level9(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9)
    return packer.compress(data) + packer.flush()


def zopfli(source):
    tool = shutil.which('zopfli')
    if not tool:
        raise Refused('zopfli is not installed (scripts/setup-deps.sh installs it)')
    run = subprocess.run([tool, '--zlib', '-c', source], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0:
        raise Refused('zopfli failed: %s' % run.stderr.decode(errors='replace').strip())
    return run.stdout


def pack(source, target, compressor, kind):
    data = read_payload(source, kind)
    if target is None:
        return
    stream = zopfli(source) if compressor == 'zopfli' else zlib_level9(data)
    if stream[:2] != b'\x78\xda':
        raise Refused('stream header is %s, not 78 da' % stream[:2].hex())
    if zlib.decompress(stream) != data:
        raise Refused('stream does not inflate back to the input')
    partial = target + '.part'
    with open(partial, 'wb') as f:
        f.write(stream)
    os.replace(partial, target)


def main():
    parser = argparse.ArgumentParser(description='Checks and packs one payload file.')
    parser.add_argument('--compressor', choices=('zopfli', 'zlib'), default='zopfli')
    parser.add_argument('--kind', choices=('program', 'library'))
    parser.add_argument('--setting')
    parser.add_argument('--remove', action='append', default=[])
    parser.add_argument('input')
    parser.add_argument('output', nargs='?')
    args = parser.parse_args()
    # Whatever was made from the previous input goes first, so that neither a
    # failure nor an interruption leaves it looking current.
    for path in args.remove + ([args.output] if args.output else []):
        try:
            os.remove(path)
        except FileNotFoundError:  # never made, or removed by another step at the same time
            pass
    try:
        pack(args.input, args.output, args.compressor, args.kind)
    except Refused as e:
        setting = ' (%s)' % args.setting if args.setting else ''
        sys.stderr.write("error: payload '%s'%s: %s\n" % (args.input, setting, e))
        sys.exit(1)


if __name__ == '__main__':
    main()
