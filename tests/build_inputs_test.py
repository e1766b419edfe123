#!/usr/bin/env python3
"""The build's inputs, configured and built in scratch directories: every refused
setting or payload stops the configuration or the build with a message that names
it, and leaves no setup.exe or payload stream made from earlier inputs.

    build_inputs_test.py SOURCE_DIR WORK_DIR SCREENSAVER SOUND_LIBRARY UNINSTALLER

The three files are good payloads (the default build's samples). The rows that
only configure run side by side; the rows that build run in order in one tree.
"""
import concurrent.futures
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources  # noqa: E402
from scratch_builds import joined, report  # noqa: E402
import scratch_builds  # noqa: E402

SOURCE, WORK = (os.path.abspath(p) for p in sys.argv[1:3])
SAMPLES = dict(zip(('PayloadScreensaver', 'PayloadSoundLibrary', 'PayloadUninstaller'),
                   (os.path.abspath(p) for p in sys.argv[3:6])))
PRODUCTS = ['setup.exe', 'setup.exe.sha256', 'generated/payload1.z', 'generated/payload2.z', 'generated/payload3.z']


def make_pe(machine=0x14C, dll=False, subsystem=2, signature=b'PE\0\0'):
    """Headers of a Windows executable, enough for the kind to be told."""
    magic = 0x20B if machine in (0x8664, 0xAA64) else 0x10B
    dos = bytearray(b'MZ' + bytes(0x3A) + struct.pack('<I', 0x40))
    characteristics = 0x0002 | 0x0100 | (0x2000 if dll else 0)
    coff = signature + struct.pack('<HHIIIHH', machine, 0, 0, 0, 0, 0xE0, characteristics)
    optional = bytearray(0xE0)
    struct.pack_into('<H', optional, 0, magic)
    struct.pack_into('<H', optional, 68, subsystem)
    return bytes(dos) + coff + bytes(optional) + bytes(512)


def file_of(name, content):
    path = os.path.join(WORK, 'inputs', name)
    with open(path, 'wb') as f:
        f.write(content)
    return path


def configure(tree, settings):
    return scratch_builds.configure(SOURCE, tree, settings)


build = scratch_builds.build


def problems(tree, outcome, want):
    """What differs from the row's expectation: (refused?, message)."""
    status, out = outcome
    refused, message = want
    found = []
    if refused != (status != 0):
        found.append('exit status %d' % status)
    if message and message not in joined(out):
        found.append("no '%s'" % message)
    if 'no known rule' in out:
        found.append("ninja's own message")
    if refused:
        found += ['left ' + p for p in PRODUCTS if os.path.exists(os.path.join(tree, p))]
    if found:
        found.append('output:\n' + '\n'.join(out.splitlines()[-12:]))
    return found


def configure_rows():
    """(what, settings, (refused, message)): each in a tree of its own that holds
    a setup.exe and streams of an earlier build, which a refusal must remove."""
    big = file_of('big.bin', make_pe(dll=True) + bytes(2097153 - len(make_pe())))
    limit = file_of('limit.dll', make_pe(dll=True) + bytes(2097152 - len(make_pe())))
    folder = os.path.join(WORK, 'inputs', 'folder.exe')
    os.mkdir(folder)
    empty = file_of('empty.bin', b'')
    text = file_of('readme.txt', b'Veridane Screensaver\n')
    dos = file_of('dos.exe', b'MZ' + bytes(0x200))
    ne = file_of('win16.exe', make_pe(signature=b'NE\0\0'))
    arm = file_of('arm.exe', make_pe(machine=0x01C4))
    dll32 = file_of('library32.dll', make_pe(dll=True))
    exe64 = file_of('program64.exe', make_pe(machine=0x8664))
    dll64 = file_of('library64.dll', make_pe(machine=0x8664, dll=True))
    native = file_of('native.exe', make_pe(subsystem=1))
    address = 'must be an http:// or https:// address of printable ASCII characters without spaces'
    return [
        ('a missing payload', {'PayloadSoundLibrary': WORK + '/none.dll'},
         (True, "payload '%s/none.dll' (PayloadSoundLibrary): file not found" % WORK)),
        ('an empty payload', {'PayloadScreensaver': empty},
         (True, "payload '%s' (PayloadScreensaver): an empty file" % empty)),
        ('a payload too large to unpack', {'PayloadSoundLibrary': big},
         (True, "payload '%s' (PayloadSoundLibrary): 2097153 bytes, larger than 2097152" % big)),
        ('a payload of exactly what the installer unpacks', {'PayloadSoundLibrary': limit}, (False, None)),
        ('a folder as a payload', {'PayloadScreensaver': folder},
         (True, "payload '%s' (PayloadScreensaver): not a regular file" % folder)),
        ('a text file as a program', {'PayloadUninstaller': text},
         (True, "payload '%s' (PayloadUninstaller): not a Windows executable (no MZ header)" % text)),
        ('a DOS program', {'PayloadScreensaver': dos},
         (True, "payload '%s' (PayloadScreensaver): a DOS program, not a 32-bit or 64-bit" % dos)),
        ('a 16-bit program', {'PayloadScreensaver': ne},
         (True, "payload '%s' (PayloadScreensaver): a 16-bit Windows or OS/2 executable" % ne)),
        ('a program for another processor', {'PayloadUninstaller': arm},
         (True, "payload '%s' (PayloadUninstaller): a Windows executable for another processor (machine 0x01C4)"
          % arm)),
        ('a DLL as the screensaver', {'PayloadScreensaver': dll32},
         (True, "payload '%s' (PayloadScreensaver): a 32-bit Windows DLL, not a program" % dll32)),
        ('a program as the sound library', {'PayloadSoundLibrary': exe64},
         (True, "payload '%s' (PayloadSoundLibrary): a 64-bit Windows program, not a DLL" % exe64)),
        ('a program of the native subsystem', {'PayloadUninstaller': native},
         (True, "payload '%s' (PayloadUninstaller): a 32-bit executable for subsystem 1" % native)),
        ('64-bit payloads of the right kinds', {'PayloadScreensaver': exe64, 'PayloadSoundLibrary': dll64},
         (False, None)),
        ('an ftp address', {'ProductHomePage': 'ftp://veridane.example/'},
         (True, "ProductHomePage %s: 'ftp://veridane.example/'" % address)),
        ('an address with a Czech letter', {'ProductHomePage': 'https://veridane.example/spořič/'},
         (True, 'ProductHomePage ' + address)),
        ('an address with a space', {'ProductHomePage': 'https://veridane.example/a b'},
         (True, 'ProductHomePage ' + address)),
        ('a name of 256 characters', {'CompanyName': 'a' * 256},
         (True, 'CompanyName is 256 characters long; at most 255 are allowed')),
        ('255 Czech letters, 510 bytes', {'LegalCopyright': 'ř' * 255, 'ProductHomePage': 'HTTP://veridane.example'},
         (False, None)),
        # An emoji is two UTF-16 units, as setup.exe's buffers count.
        ('255 characters with emoji, 260 in UTF-16', {'ProductContact': 'x' * 250 + '\U0001F600' * 5},
         (True, 'ProductContact is 260 characters long in UTF-16 (255 code points;')),
        ('250 characters with emoji, 255 in UTF-16', {'ProductContact': 'x' * 245 + '\U0001F600' * 5},
         (False, None)),
        ('a text that is not UTF-8', {'ProductContact': b'Ji\xf8\xed Nov\xe1k'},
         (True, 'ProductContact is not UTF-8 text (byte 0xF8 at byte 3); give it in UTF-8')),
        ('a control character', {'LegalTrademarks': 'Veridane\tScreensaver'},
         (True, 'LegalTrademarks holds a control character (U+0009 at character 9)')),
    ]


def configure_row(number, row):
    what, settings, want = row
    tree = os.path.join(WORK, 'configure-%02d' % number)
    os.makedirs(os.path.join(tree, 'generated'))
    for p in PRODUCTS:
        open(os.path.join(tree, p), 'wb').close()
    return what, problems(tree, configure(tree, settings), want)


# The texts of the building rows: Czech letters, symbols, quotation marks, a backslash, a semicolon.
TEXTS = {
    'CompanyName': 'Veridane s.r.o. – Brno ©',
    'LegalCopyright': 'Copyright © 2026 Jiří Novák, "Veridane" \\ Brno',
    'LegalTrademarks': 'Veridane™ is a trademark of Veridane s.r.o.; all rights reserved',
    'ProductContact': 'Jiří Novák <jiri.novak@veridane.example>',
    'ProductHomePage': 'https://veridane.example/screensaver/?from="setup"&a\\b',
}
SAMPLE_COMPANY = 'Veridane Screensaver Development Team'


def expect_resources(tree, company):
    setup = os.path.join(tree, 'setup.exe')
    found = []
    strings = pe_resources.version_strings(pe_resources.resource(setup, pe_resources.RT_VERSION, 1))['040904E4']
    want = dict(TEXTS, CompanyName=company, FileDescription='Quillet Compact Installer package',
                ProductName='Quillet Compact Installer', OriginalFilename='setup.exe')
    for name in ('CompanyName', 'LegalCopyright', 'LegalTrademarks', 'FileDescription', 'ProductName',
                 'OriginalFilename'):
        if strings.get(name) != want[name]:
            found.append('version block %s: %r' % (name, strings.get(name)))
    contact = pe_resources.table_string(pe_resources.resource(setup, pe_resources.RT_STRING, 256 // 16 + 1), 256)
    if contact != TEXTS['ProductContact']:
        found.append('Contact string: %r' % contact)
    with open(setup, 'rb') as f:
        if TEXTS['ProductHomePage'].encode() + b'\0' not in f.read():
            found.append('the home page is not in setup.exe as given')
    return found


def building_rows():
    tree = os.path.join(WORK, 'building')
    sound = os.path.join(WORK, 'inputs', 'fmod.dll')
    payloads = {}
    for setting, sample in SAMPLES.items():
        payloads[setting] = os.path.join(WORK, 'inputs', os.path.basename(sample))
        shutil.copyfile(sample, payloads[setting])
    restore = lambda: shutil.copyfile(SAMPLES['PayloadSoundLibrary'], sound)  # noqa: E731

    def first_build():
        status, out = configure(tree, dict(TEXTS, **payloads))
        return (status, out) if status else build(tree)

    def packing_names(outcome):
        names = ['Packing payload 1: Veridane.scr', 'Packing payload 2: fmod.dll',
                 'Packing payload 3: Veridane UnInstaller.exe']
        return ['no "%s"' % n for n in names if n not in outcome[1]] + expect_resources(tree, TEXTS['CompanyName'])

    def emptied():
        open(sound, 'wb').close()
        return build(tree)

    # (what, action, (refused, message), further check of the outcome)
    return [
        ('builds with UTF-8 texts, quotation marks and a backslash', first_build, (False, None), packing_names),
        ('a payload deleted after configuring', lambda: (os.remove(sound), build(tree))[1],
         (True, "payload '%s' (PayloadSoundLibrary): file not found" % sound), None),
        ('the payload back', lambda: (restore(), build(tree))[1], (False, None), None),
        ('a payload emptied after building', emptied,
         (True, "payload '%s' (PayloadSoundLibrary): an empty file" % sound), None),
        ('a text too long', lambda: (restore(), configure(tree, {'CompanyName': 'x' * 300}))[1],
         (True, 'CompanyName is 300 characters long'), None),
        ('the refused text, kept by the cache', lambda: build(tree),
         (True, 'CompanyName is 300 characters long'), None),
        ('an empty value returns to the sample', lambda: (configure(tree, {'CompanyName': ''}), build(tree))[1],
         (False, None), lambda outcome: expect_resources(tree, SAMPLE_COMPANY)),
    ]


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(WORK, 'inputs'))
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, min(8, os.cpu_count() or 2))) as pool:
        configured = [pool.submit(configure_row, n, row) for n, row in enumerate(configure_rows())]
        for what, action, want, check in building_rows():
            outcome = action()
            found = problems(os.path.join(WORK, 'building'), outcome, want)
            if not found and check:
                found = check(outcome)
            results.append((what, found))
        results += [f.result() for f in configured]
    return report(results, WORK)


if __name__ == '__main__':
    sys.exit(main())
