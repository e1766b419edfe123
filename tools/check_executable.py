#!/usr/bin/env python3
"""Checks that a Windows program of this project is what it must be: a PE32 GUI
program for i386 with ASLR (and relocations) and DEP, no section both writable
and executable, importing only system DLLs.

    check_executable.py EXE [EXE...]
"""
import struct
import sys

SYSTEM_DLLS = {
    'kernel32.dll', 'user32.dll', 'gdi32.dll', 'comctl32.dll', 'shell32.dll', 'shlwapi.dll',
    'ole32.dll', 'oleaut32.dll', 'advapi32.dll', 'msvcrt.dll', 'version.dll',
}
DYNAMIC_BASE, NX_COMPAT = 0x0040, 0x0100
SCN_EXECUTE, SCN_WRITE = 0x20000000, 0x80000000
RELOCS_STRIPPED = 0x0001


def check(path):
    problems = []
    data = open(path, 'rb').read()
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        return ['not a PE file']
    machine, nsections, _, _, _, optsize, characteristics = struct.unpack_from('<HHIIIHH', data, pe + 4)
    opt = pe + 24
    magic = struct.unpack_from('<H', data, opt)[0]
    subsystem, dllchars = struct.unpack_from('<HH', data, opt + 68)
    if machine != 0x14C:
        problems.append('machine 0x%x, not i386' % machine)
    if magic != 0x10B:
        problems.append('optional header 0x%x, not PE32' % magic)
    if subsystem != 2:
        problems.append('subsystem %d, not GUI' % subsystem)
    for flag, name in ((DYNAMIC_BASE, 'ASLR (dynamic base)'), (NX_COMPAT, 'DEP (NX compatible)')):
        if not dllchars & flag:
            problems.append('no ' + name)
    if characteristics & RELOCS_STRIPPED:
        problems.append('relocations stripped: ASLR cannot move it')
    dirs = opt + 96
    import_rva = struct.unpack_from('<I', data, dirs + 8)[0]
    reloc_rva, reloc_size = struct.unpack_from('<II', data, dirs + 5 * 8)
    if not reloc_rva or not reloc_size:
        problems.append('no relocation directory')
    sections = []
    for i in range(nsections):
        off = opt + optsize + 40 * i
        name = data[off:off + 8].rstrip(b'\0').decode()
        vsize, va, rawsize, rawptr = struct.unpack_from('<IIII', data, off + 8)
        flags = struct.unpack_from('<I', data, off + 36)[0]
        sections.append((va, max(vsize, rawsize), rawptr))
        if flags & SCN_EXECUTE and flags & SCN_WRITE:
            problems.append('section %s is writable and executable' % name)

    def at(rva):
        for va, size, raw in sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError('rva 0x%x outside every section' % rva)

    off = at(import_rva)
    while True:
        name_rva = struct.unpack_from('<I', data, off + 12)[0]
        if name_rva == 0:
            break
        start = at(name_rva)
        dll = data[start:data.index(b'\0', start)].decode().lower()
        if dll not in SYSTEM_DLLS:
            problems.append('imports %s, not a system DLL' % dll)
        off += 20
    return problems


def main():
    failed = False
    for path in sys.argv[1:]:
        for p in check(path):
            print('%s: %s' % (path, p))
            failed = True
        if not failed:
            print('%s: ok' % path)
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
