#!/usr/bin/env python3
"""Two builds of the same sources and inputs, in two build directories at two
different times, give the same setup.exe byte for byte; the build prints its
SHA-256 and keeps it beside it; the time stamps are fixed (0, or the build's
SOURCE_DATE_EPOCH), setup.exe's and those of the payload programs inside it.

    reproducible_build_test.py SOURCE_DIR WORK_DIR
"""
import hashlib
import os
import shutil
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources  # noqa: E402
from scratch_builds import build, configure, report  # noqa: E402

SOURCE, WORK = (os.path.abspath(p) for p in sys.argv[1:3])
EPOCH = 1700000000


def make(tree, epoch=None):
    env = {'SOURCE_DATE_EPOCH': None if epoch is None else str(epoch)}
    out = ''
    for step in (lambda: configure(SOURCE, tree, env=env), lambda: build(tree, env)):
        status, text = step()
        out += text
        if status:
            raise AssertionError('the build failed:\n' + text[-2000:])
    return out


def time_stamp(data):
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    return struct.unpack_from('<I', data, pe + 8)[0]


def stamps(setup):
    """The header time stamps of setup.exe and of its three payloads."""
    with open(setup, 'rb') as f:
        found = [time_stamp(f.read())]
    return found + [time_stamp(zlib.decompress(pe_resources.resource(setup, 'DATA', i))) for i in (1, 2, 3)]


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    first, second = os.path.join(WORK, 'one'), os.path.join(WORK, 'a-second-build-tree')
    checks = []
    out = make(first)
    make(second)  # seconds later: a link time would differ
    a, b = (open(os.path.join(t, 'setup.exe'), 'rb').read() for t in (first, second))
    checks.append(('two build trees give the same setup.exe', a == b,
                   '%d of %d bytes differ' % (sum(x != y for x, y in zip(a, b)), len(a))))
    digest = hashlib.sha256(a).hexdigest()
    checks.append(('the build prints the SHA-256', 'setup.exe SHA-256: ' + digest in out, out[-500:]))
    packed = [line.split('Packing ', 1)[1] for line in out.splitlines() if 'Packing payload' in line]
    checks.append(('the build names the samples it packs', sorted(packed) == [
        'payload 1: Veridane.scr (the sample)', 'payload 2: fmod.dll (the sample)',
        'payload 3: Veridane UnInstaller.exe (the sample)'], packed))
    with open(os.path.join(first, 'setup.exe.sha256')) as f:
        kept = f.read()
    checks.append(('the SHA-256 is kept beside setup.exe', kept == digest + '  setup.exe\n', kept))
    checks.append(('fixed time stamps without SOURCE_DATE_EPOCH', stamps(os.path.join(first, 'setup.exe')) == [0] * 4,
                   stamps(os.path.join(first, 'setup.exe'))))
    # Relinked with the vendor's own time: setup.exe and the payload programs.
    for product in ('setup.exe', 'payloads/Veridane.scr', 'payloads/fmod.dll', 'payloads/Veridane UnInstaller.exe'):
        os.remove(os.path.join(second, product))
    make(second, EPOCH)
    checks.append(('time stamps of SOURCE_DATE_EPOCH', stamps(os.path.join(second, 'setup.exe')) == [EPOCH] * 4,
                   stamps(os.path.join(second, 'setup.exe'))))
    return report([(what, [] if ok else [detail]) for what, ok, detail in checks], WORK)


if __name__ == '__main__':
    sys.exit(main())
