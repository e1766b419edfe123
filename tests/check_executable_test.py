#!/usr/bin/env python3
"""tools/check_executable.py against setup.exe patched to break one rule at a time:
each is refused, with a message that names what is wrong.

    check_executable_test.py SETUP_EXE
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
import check_executable as ce  # noqa: E402

GOOD = open(sys.argv[1], 'rb').read()


def put16(data, off, value):
    struct.pack_into('<H', data, off, value)


def put32(data, off, value):
    struct.pack_into('<I', data, off, value)


def clear_flag(flag):
    def patch(data, image):
        put16(data, image.dll_characteristics_at, image.dll_characteristics & ~flag)
    return patch


def code_section_writable(data, image):
    s = next(s for s in image.sections if s['flags'] & ce.SCN_EXECUTE)
    put32(data, s['flags_at'], s['flags'] | ce.SCN_WRITE)


def characteristic_off(flag):
    def patch(data, image):
        put16(data, image.characteristics_at, image.characteristics & ~flag)
    return patch


def relocations_stripped(data, image):
    put16(data, image.characteristics_at, image.characteristics | ce.RELOCS_STRIPPED)


def no_relocation_directory(data, image):
    put32(data, image.directories_at + 8 * ce.DIRECTORY_RELOC + 4, 0)


def rename_import(old, new):
    def patch(data, image):
        off = next(off for dll, off in image.imports() if dll.lower() == old)
        assert len(new) <= len(old)
        data[off:off + len(old)] = new.encode().ljust(len(old), b'\0')
    return patch


def console(data, image):
    put16(data, image.subsystem_at, 3)


def edit_manifest(old, new):
    def patch(data, image):
        off, size = image.resource(ce.RT_MANIFEST)
        text = bytes(data[off:off + size])
        assert old in text and len(new) <= len(old)
        data[off:off + size] = text.replace(old, new.ljust(len(old)))
    return patch


def no_manifest(data, image):
    put32(data, image.type_entry_of(ce.RT_MANIFEST), ce.RT_MANIFEST + 1)


LEVEL = b'<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>'
CASES = [
    ('ASLR off', clear_flag(ce.DYNAMIC_BASE), 'no ASLR'),
    ('DEP off', clear_flag(ce.NX_COMPAT), 'no DEP'),
    ('not Terminal-Services aware', clear_flag(ce.TERMINAL_SERVER_AWARE), 'no Terminal-Services-aware flag'),
    ('not copied from a stick first', characteristic_off(ce.REMOVABLE_RUN_FROM_SWAP), 'not run from swap'),
    ('not copied from a share first', characteristic_off(ce.NET_RUN_FROM_SWAP), 'not run from swap'),
    ('code section also writable', code_section_writable, 'is writable and executable'),
    ('relocations stripped', relocations_stripped, 'relocations stripped'),
    ('no relocation directory', no_relocation_directory, 'no relocation directory'),
    ('imports version.dll', rename_import('advapi32.dll', 'VERSION.dll'), 'imports version.dll, not a known DLL'),
    ('imports comctl32.dll', rename_import('advapi32.dll', 'COMCTL32.dll'), 'imports comctl32.dll, not a known DLL'),
    ('console program', console, 'not GUI'),
    ('manifest without an execution level', edit_manifest(LEVEL, b''), 'asks for no execution level'),
    ('manifest asking for asInvoker', edit_manifest(b'"requireAdministrator"', b'"asInvoker"'),
     'execution level asInvoker, not requireAdministrator'),
    ('manifest asking for uiAccess', edit_manifest(b'uiAccess="false"', b'uiAccess="true"'), 'uiAccess true'),
    ('manifest not well-formed', edit_manifest(b'</assembly>', b'</assembl>'), 'not well-formed'),
    ('no manifest', no_manifest, 'no manifest'),
]


def main():
    failed = 0
    problems = ce.check(GOOD, media=True)
    if problems:
        print('FAIL the good setup.exe is refused: %s' % problems)
        failed += 1
    for name, patch, expected in CASES:
        data = bytearray(GOOD)
        patch(data, ce.Image(bytes(data)))
        problems = ce.check(bytes(data), media=True)
        if len(problems) != 1 or expected not in problems[0]:
            print('FAIL %s: want one problem with "%s", got %s' % (name, expected, problems))
            failed += 1
        else:
            print('ok %s: %s' % (name, problems[0]))
    print('%d passed, %d failed' % (len(CASES) + 1 - failed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
