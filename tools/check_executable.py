#!/usr/bin/env python3
"""Checks that a Windows program of this project is what it must be, run elevated
from a downloads folder: a PE32 GUI program for i386 with ASLR (and relocations)
and DEP, Terminal-Services aware, no section both writable and executable, static
imports of known DLLs only (any other DLL is loaded at run time, after the search
is restricted), and a manifest that asks for the right execution level.

    check_executable.py [--level=LEVEL] [--media] FILE... [--level=LEVEL] FILE...

--level applies to the programs after it (default requireAdministrator). A DLL
takes no execution level and needs no Terminal-Services flag. --media: the
programs after it are started from sticks, CDs and shares, and must be copied
whole into memory there (both run-from-swap flags).
"""
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

# DLLs that are known DLLs on Windows 7 and later: the loader takes them from the
# system directory, with their own imports, whatever lies beside the program.
KNOWN_DLLS = {
    'advapi32.dll', 'comdlg32.dll', 'gdi32.dll', 'imm32.dll', 'kernel32.dll', 'msvcrt.dll', 'ole32.dll',
    'oleaut32.dll', 'psapi.dll', 'rpcrt4.dll', 'shell32.dll', 'shlwapi.dll', 'user32.dll', 'ws2_32.dll',
}
RELOCS_STRIPPED, REMOVABLE_RUN_FROM_SWAP, NET_RUN_FROM_SWAP, DLL = 0x0001, 0x0400, 0x0800, 0x2000
DYNAMIC_BASE, NX_COMPAT, TERMINAL_SERVER_AWARE = 0x0040, 0x0100, 0x8000
SCN_EXECUTE, SCN_WRITE = 0x20000000, 0x80000000
RT_MANIFEST = 24
DIRECTORY_IMPORT, DIRECTORY_RESOURCE, DIRECTORY_RELOC, DIRECTORY_DELAY_IMPORT = 1, 2, 5, 13


class Image:
    """The headers of a PE file, with the file offsets that the tests patch."""

    def __init__(self, data):
        self.data = data
        self.pe = struct.unpack_from('<I', data, 0x3C)[0]
        if data[self.pe:self.pe + 4] != b'PE\0\0':
            raise ValueError('not a PE file')
        self.machine, nsections, _, _, _, optsize, self.characteristics = struct.unpack_from('<HHIIIHH', data,
                                                                                             self.pe + 4)
        self.characteristics_at = self.pe + 22
        self.opt = self.pe + 24
        self.magic = struct.unpack_from('<H', data, self.opt)[0]
        self.subsystem_at = self.opt + 68
        self.dll_characteristics_at = self.opt + 70
        self.subsystem, self.dll_characteristics = struct.unpack_from('<HH', data, self.subsystem_at)
        self.directories_at = self.opt + 96
        self.sections = []
        for i in range(nsections):
            off = self.opt + optsize + 40 * i
            name = data[off:off + 8].rstrip(b'\0').decode('latin-1')
            vsize, va, rawsize, rawptr = struct.unpack_from('<IIII', data, off + 8)
            flags = struct.unpack_from('<I', data, off + 36)[0]
            self.sections.append({'name': name, 'va': va, 'size': max(vsize, rawsize), 'raw': rawptr,
                                  'flags': flags, 'flags_at': off + 36})

    def directory(self, index):
        return struct.unpack_from('<II', self.data, self.directories_at + 8 * index)

    def at(self, rva):
        for s in self.sections:
            if s['va'] <= rva < s['va'] + s['size']:
                return s['raw'] + rva - s['va']
        raise ValueError('address 0x%x lies outside every section' % rva)

    def string(self, rva):
        start = self.at(rva)
        return self.data[start:self.data.index(b'\0', start)].decode('latin-1')

    def imports(self):
        """(dll name, file offset of the name) for every static and delayed import."""
        found = []
        for index, size, name_field in ((DIRECTORY_IMPORT, 20, 12), (DIRECTORY_DELAY_IMPORT, 32, 4)):
            rva = self.directory(index)[0]
            if not rva:
                continue
            off = self.at(rva)
            while True:
                name_rva = struct.unpack_from('<I', self.data, off + name_field)[0]
                if name_rva == 0:
                    break
                found.append((self.string(name_rva), self.at(name_rva)))
                off += size
        return found

    def resource(self, type_id):
        """(file offset, size) of the first resource of the type, or None."""
        rva = self.directory(DIRECTORY_RESOURCE)[0]
        if not rva:
            return None
        base = self.at(rva)

        def entries(off):
            named, ids = struct.unpack_from('<HH', self.data, off + 12)
            for i in range(named + ids):
                yield struct.unpack_from('<II', self.data, off + 16 + 8 * i)

        node = None
        for ident, target in entries(base):
            if ident == type_id and target & 0x80000000:
                node = target & 0x7FFFFFFF
        for _ in range(2):  # name, then language: the first of each
            if node is None:
                return None
            target = next(entries(base + node), (0, None))[1]
            if target is None:
                return None
            node = target & 0x7FFFFFFF if target & 0x80000000 else None
            leaf = target
        data_rva, size = struct.unpack_from('<II', self.data, base + leaf)
        return self.at(data_rva), size

    def type_entry_of(self, type_id):
        """File offset of the resource directory's entry for the type (for the tests)."""
        base = self.at(self.directory(DIRECTORY_RESOURCE)[0])
        named, ids = struct.unpack_from('<HH', self.data, base + 12)
        for i in range(named + ids):
            off = base + 16 + 8 * i
            if struct.unpack_from('<I', self.data, off)[0] == type_id:
                return off
        return None


def execution_level(manifest):
    """(level, uiAccess) that a manifest asks for; None where it asks for none."""
    root = ElementTree.fromstring(manifest)
    for element in root.iter():
        if re.sub(r'^\{[^}]*\}', '', element.tag) == 'requestedExecutionLevel':
            return element.get('level'), element.get('uiAccess')
    return None


def check(data, level='requireAdministrator', media=False):
    try:
        image = Image(data)
    except ValueError as e:
        return [str(e)]
    problems = []
    is_dll = bool(image.characteristics & DLL)
    if image.machine != 0x14C:
        problems.append('machine 0x%x, not i386' % image.machine)
    if image.magic != 0x10B:
        problems.append('optional header 0x%x, not PE32' % image.magic)
    if image.subsystem != 2:
        problems.append('subsystem %d, not GUI' % image.subsystem)
    flags = [(DYNAMIC_BASE, 'ASLR (dynamic base)'), (NX_COMPAT, 'DEP (NX compatible)')]
    if not is_dll:
        flags.append((TERMINAL_SERVER_AWARE, 'Terminal-Services-aware flag: on a Remote Desktop host it may get '
                                             'a private per-user Windows directory'))
    for flag, name in flags:
        if not image.dll_characteristics & flag:
            problems.append('no ' + name)
    if media and ~image.characteristics & (REMOVABLE_RUN_FROM_SWAP | NET_RUN_FROM_SWAP):
        problems.append('not run from swap: started from a stick, a CD or a share, a medium gone mid-run ends '
                        'it with an in-page error')
    if image.characteristics & RELOCS_STRIPPED:
        problems.append('relocations stripped: ASLR cannot move it')
    if not all(image.directory(DIRECTORY_RELOC)):
        problems.append('no relocation directory')
    for s in image.sections:
        if s['flags'] & SCN_EXECUTE and s['flags'] & SCN_WRITE:
            problems.append('section %s is writable and executable' % s['name'])
    try:
        for dll, _ in image.imports():
            if dll.lower() not in KNOWN_DLLS:
                problems.append('imports %s, not a known DLL: the loader would look for it beside the program, '
                                'before the program can restrict the search' % dll.lower())
    except ValueError as e:
        problems.append('imports: %s' % e)
    if is_dll:
        return problems
    manifest = image.resource(RT_MANIFEST)
    if not manifest:
        return problems + ['no manifest']
    off, size = manifest
    try:
        asked = execution_level(data[off:off + size])
    except ElementTree.ParseError as e:
        return problems + ['the manifest is not well-formed XML: %s' % e]
    if asked is None:
        problems.append('the manifest asks for no execution level: Windows would guess, and virtualize writes '
                        'to protected places')
    else:
        if asked[0] != level:
            problems.append('the manifest asks for execution level %s, not %s' % (asked[0], level))
        if asked[1] != 'false':
            problems.append('the manifest asks for uiAccess %s, not false' % asked[1])
    return problems


def main(args):
    failed = False
    level = 'requireAdministrator'
    media = False
    for arg in args:
        if arg.startswith('--level='):
            level = arg.split('=', 1)[1]
            continue
        if arg == '--media':
            media = True
            continue
        problems = check(open(arg, 'rb').read(), level, media)
        for p in problems:
            print('%s: %s' % (arg, p))
        if not problems:
            print('%s: ok' % arg)
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
