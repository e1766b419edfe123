#!/usr/bin/env python3
"""Measures setup.exe beside a peer installer made by makensis for the same
payloads, and prints one table. Run by scripts/bench.sh, which sets up the
display, the prefix and the builds:

    bench.py ROOT BUILD_DIR SETUP_EXE HARNESS_EXE PAYLOAD... (three)
"""
import os
import statistics
import struct
import subprocess
import sys
import zlib

ROOT, BUILD, SETUP, HARNESS = sys.argv[1:5]
PAYLOADS = sys.argv[5:8]
PREFIX = os.environ['WINEPREFIX']
# Start-ups under Wine vary by tens of milliseconds; fewer runs let one slow start decide.
RUNS = int(os.environ.get('QCI_BENCH_RUNS', '11'))
DESIGN_PAUSES_MS = 1040  # 22 progress steps of 20 ms and the final 600 ms


def wine(*args):
    out = subprocess.run(['wine'] + list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    values = {}
    for line in out.stdout.decode(errors='replace').splitlines():
        parts = line.split()
        if len(parts) == 2:
            values[parts[0]] = float(parts[1])
    return values


def sections(path):
    data = open(path, 'rb').read()
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    count, optsize = struct.unpack_from('<H', data, pe + 6)[0], struct.unpack_from('<H', data, pe + 20)[0]
    out = {}
    for i in range(count):
        off = pe + 24 + optsize + 40 * i
        name = data[off:off + 8].rstrip(b'\0').decode()
        out[name] = struct.unpack_from('<I', data, off + 16)[0]  # raw size
    return out


def makensis(compressor, out, empty=False):
    args = ['makensis', '-V1', '-DCOMPRESSOR=' + compressor, '-DOUTFILE=' + out] + (['-DEMPTY'] if empty else []) + [
            '-DSCREENSAVER=' + PAYLOADS[0], '-DSOUND=' + PAYLOADS[1], '-DUNINSTALLER=' + PAYLOADS[2],
            os.path.join(ROOT, 'bench', 'peer.nsi')]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    return out


def clean_prefix():
    windows = os.path.join(PREFIX, 'drive_c', 'windows')
    for f in ('system32/Veridane.scr', 'system32/fmod.dll', 'syswow64/Veridane.scr', 'syswow64/fmod.dll',
              'Installer/Veridane UnInstaller.exe'):
        p = os.path.join(windows, f)
        if os.path.exists(p):
            os.remove(p)
    os.makedirs(os.path.join(windows, 'Installer'), exist_ok=True)


def median_of(runs, key, *args):
    values = []
    for _ in range(runs):
        clean_prefix()
        v = wine(HARNESS, *args).get(key)
        if v is not None:
            values.append(v)
    return statistics.median(values) if values else float('nan')


def main():
    rows = []

    def row(name, ours, peer, unit, target, met):
        ratio = ours / peer if peer else float('nan')
        rows.append((name, ours, peer, ratio, unit, target, 'met' if met else 'MISSED'))

    # Sizes.
    streams = [os.path.join(BUILD, 'generated', 'payload%d.z' % i) for i in (1, 2, 3)]
    stream_bytes = sum(os.path.getsize(s) for s in streams)
    level9_bytes = 0
    for p in PAYLOADS:
        c = zlib.compressobj(9, zlib.DEFLATED, 15, 9)
        level9_bytes += len(c.compress(open(p, 'rb').read()) + c.flush())
    total = os.path.getsize(SETUP)
    secs = sections(SETUP)
    code_data = sum(v for k, v in secs.items() if k != '.rsrc')
    peer_zlib = os.path.getsize(makensis('zlib', os.path.join(BUILD, 'peer-zlib.exe')))
    peer_lzma = os.path.getsize(makensis('lzma', os.path.join(BUILD, 'peer-lzma.exe')))
    makensis('zlib', os.path.join(BUILD, 'peer-empty.exe'), empty=True)
    row('setup.exe bytes (peer: zlib)', total, peer_zlib, 'B', '< peer zlib', total < peer_zlib)
    row('setup.exe bytes (peer: lzma)', total, peer_lzma, 'B', 'report', True)
    row('non-payload bytes', total - stream_bytes, None, 'B', '<= 61440', total - stream_bytes <= 61440)
    row('code and data bytes', code_data, 38912, 'B', '<= 32768 (peer stub 38912)', code_data <= 32768)
    saving = 1 - stream_bytes / level9_bytes
    row('payload streams: zopfli vs zlib -9', stream_bytes, level9_bytes, 'B',
        '>= 4%% smaller (%.1f%%)' % (saving * 100), saving >= 0.04)

    # Times, under Wine.
    win = lambda p: 'Z:' + p.replace('/', '\\')
    install = median_of(RUNS, 'install', 'install', win(SETUP))
    silent = median_of(RUNS, 'silent', 'silent', win(os.path.join(BUILD, 'peer-zlib.exe')))
    silent_empty = median_of(RUNS, 'silent', 'silent', win(os.path.join(BUILD, 'peer-empty.exe')))
    peer_start = median_of(RUNS, 'startup', 'startup', win(os.path.join(BUILD, 'peer-zlib.exe')),
                           'Veridane Screensaver Setup')
    ours_start = median_of(RUNS, 'startup', 'startup', win(SETUP), 'Veridane Screensaver Installer')
    real = install - DESIGN_PAUSES_MS
    peer_real = silent - silent_empty  # the peer's silent run less the same run without the work
    row('install: real work (less 1040 ms pauses)', real, peer_real, 'ms', '<= 25 ms', real <= 25)
    row('start-up to first complete paint', ours_start, peer_start, 'ms', '<= peer', ours_start <= peer_start)
    scratch = os.path.join(PREFIX, 'drive_c', 'bench')
    os.makedirs(scratch, exist_ok=True)
    # Each pass pauses five times by design; more passes steady the difference.
    ext = wine(HARNESS, 'extract', win(SETUP), 'C:\\bench', str(RUNS * 4))
    row('extraction: ExtractPayload vs uncompress+fwrite', ext.get('extract_ours', float('nan')),
        ext.get('extract_bare', float('nan')), 'ms', '<= 1.10 x bare',
        ext.get('extract_ours', 1e9) <= 1.10 * ext.get('extract_bare', 0))
    rep = wine(HARNESS, 'repaint', str(RUNS * 20))
    row('full repaint vs bare blit of the pictures', rep.get('repaint_full', float('nan')),
        rep.get('repaint_blit', float('nan')), 'ms', '<= 3 x blit',
        rep.get('repaint_full', 1e9) <= 3 * rep.get('repaint_blit', 0))

    print('payloads: ' + ', '.join('%s (%d B)' % (os.path.basename(p), os.path.getsize(p)) for p in PAYLOADS))
    print('medians of %d runs; peer: makensis %s' % (RUNS, subprocess.run(['makensis', '-VERSION'], stdout=subprocess.PIPE).stdout.decode().strip()))
    print('%-48s %14s %14s %8s  %-28s %s' % ('measure', 'ours', 'peer', 'ratio', 'target', ''))
    for name, ours, peer, ratio, unit, target, met in rows:
        fmt = lambda v: ('%.1f %s' % (v, unit)) if isinstance(v, float) else ('%d %s' % (v, unit) if v is not None else '-')
        print('%-48s %14s %14s %8s  %-28s %s' % (name, fmt(ours), fmt(peer),
                                                  ('%.3f' % ratio) if peer else '-', target, met))


if __name__ == '__main__':
    main()
