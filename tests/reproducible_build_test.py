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
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources  # noqa: E402

SOURCE, WORK = (os.path.abspath(p) for p in sys.argv[1:3])
EPOCH = 1700000000


def build(tree, epoch=None):
    env = dict(os.environ)
    env.pop('SOURCE_DATE_EPOCH', None)
    if epoch is not None:
        env['SOURCE_DATE_EPOCH'] = str(epoch)
    out = b''
    for args in (['cmake', '-S', SOURCE, '-B', tree, '-G', 'Ninja', '-DQCI_BUILD_TESTS=OFF'],
                 ['cmake', '--build', tree, '--target', 'setup']):
        run = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        out += run.stdout
        if run.returncode:
            raise AssertionError('%s failed:\n%s' % (' '.join(args), run.stdout.decode(errors='replace')[-2000:]))
    return out.decode(errors='replace')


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
    out = build(first)
    build(second)  # seconds later: a link time would differ
    a, b = (open(os.path.join(t, 'setup.exe'), 'rb').read() for t in (first, second))
    checks.append(('two build trees give the same setup.exe', a == b,
                   '%d of %d bytes differ' % (sum(x != y for x, y in zip(a, b)), len(a))))
    digest = hashlib.sha256(a).hexdigest()
    checks.append(('the build prints the SHA-256', 'setup.exe SHA-256: ' + digest in out, out[-500:]))
    with open(os.path.join(first, 'setup.exe.sha256')) as f:
        kept = f.read()
    checks.append(('the SHA-256 is kept beside setup.exe', kept == digest + '  setup.exe\n', kept))
    checks.append(('fixed time stamps without SOURCE_DATE_EPOCH', stamps(os.path.join(first, 'setup.exe')) == [0] * 4,
                   stamps(os.path.join(first, 'setup.exe'))))
    # Relinked with the vendor's own time: setup.exe and the payload programs.
    for product in ('setup.exe', 'payloads/Veridane.scr', 'payloads/fmod.dll', 'payloads/Veridane UnInstaller.exe'):
        os.remove(os.path.join(second, product))
    build(second, EPOCH)
    checks.append(('time stamps of SOURCE_DATE_EPOCH', stamps(os.path.join(second, 'setup.exe')) == [EPOCH] * 4,
                   stamps(os.path.join(second, 'setup.exe'))))
    failed = 0
    for what, ok, detail in checks:
        print('ok: ' + what if ok else 'FAIL: %s: %s' % (what, detail))
        failed += not ok
    print('%d passed, %d failed' % (len(checks) - failed, failed))
    if not failed:
        shutil.rmtree(WORK, ignore_errors=True)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
