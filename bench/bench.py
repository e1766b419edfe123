#!/usr/bin/env python3
"""Measures setup.exe beside a peer installer made by makensis for the same
payloads, and prints one table. Run by scripts/bench.sh, which sets up the
display, the prefix and the builds:

    bench.py ROOT BUILD_DIR SETUP_EXE HARNESS_EXE PAYLOAD... (three)
"""
import os
import statistics
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'tools'))
import code_data_bytes  # noqa: E402
import map_breakdown  # noqa: E402

ROOT, BUILD, SETUP, HARNESS = sys.argv[1:5]
PAYLOADS = sys.argv[5:8]
PREFIX = os.environ['WINEPREFIX']
# Start-ups under Wine vary by tens of milliseconds; fewer runs let one slow start decide.
RUNS = int(os.environ.get('QCI_BENCH_RUNS', '11'))
DESIGN_PAUSES_MS = 1040  # 22 progress steps of 20 ms and the final 600 ms


def wine_lines(*args):
    out = subprocess.run(['wine'] + list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return out.stdout.decode(errors='replace').splitlines()


def wine(*args):
    values = {}
    for line in wine_lines(*args):
        parts = line.split()
        if len(parts) == 2:
            values[parts[0]] = float(parts[1])
    return values


def redraw(*args):
    """The median full repaint, and the lines of the window-by-window repaints."""
    lines = wine_lines(HARNESS, 'redraw', *args)
    full = [float(l.split()[1]) for l in lines if l.startswith('redraw ')]
    return (full[0] if full else float('nan')), [l[5:] for l in lines if l.startswith('part ')]


def sections(path):
    """{section: file bytes}."""
    return {name: raw for name, (raw, used) in code_data_bytes.sections(path).items()}


def code_data_breakdown(code_data):
    """Where the code and data go, by group of inputs, from the map of the layout
    link: the same objects linked without the optimization across files, which
    mixes the files' code, so the groups are told apart there."""
    map_path = os.path.join(BUILD, 'setup-layout.map')
    layout_exe = os.path.join(BUILD, 'layout', 'setup_layout.exe')
    if not os.path.exists(map_path) or not os.path.exists(layout_exe):
        return 'code and data: no layout link at %s' % map_path
    unpadded = lambda exe: sum(used for name, (raw, used) in code_data_bytes.sections(exe).items() if name != '.rsrc')
    shipped, layout = unpadded(SETUP), unpadded(layout_exe)
    groups, _ = map_breakdown.breakdown(map_path, map_breakdown.folders_of(ROOT))
    listed = sum(sum(v.values()) for v in groups.values())
    parts = map_breakdown.describe(groups)
    parts.append("alignment and the linker's own lists %d" % (layout - listed))
    parts.append('less what the optimization across files saves: %d' % (shipped - layout))
    parts.append('padding to the 512-byte file alignment %d' % (code_data - shipped))
    return ('code and data %d B, by group of inputs from the map of the same objects linked without the '
            'optimization across files (%d B before the padding there, %d B in setup.exe):\n  '
            % (code_data, layout, shipped) + '\n  '.join(parts))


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

    notes = []

    def row(name, ours, peer, unit, target, met):
        """met None: a figure for information, with no target."""
        ratio = ours / peer if peer else float('nan')
        rows.append((name, ours, peer, ratio, unit, target, '' if met is None else 'met' if met else 'MISSED'))
        return met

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
    row('non-payload bytes', total - stream_bytes, None, 'B', '<= 81920', total - stream_bytes <= 81920)
    # The peer's figure is its stub, which holds its own resources too.
    row('code and data bytes (all but resources)', code_data, 38912, 'B', '<= 36864 (aim 32768)', code_data <= 36864)
    notes.append('sections (file bytes): ' + ', '.join('%s %d' % (k, v) for k, v in secs.items()) +
                 '; code and data aim 32768: %s' % ('met' if code_data <= 32768 else 'missed by %d B' % (code_data - 32768)))
    if code_data > 32768:  # the target, or the aim, missed: what remains
        notes.append(code_data_breakdown(code_data))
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
    row('install: work above the 1040 ms of pauses', real, peer_real, 'ms', '<= 0.5 x peer silent', real <= 0.5 * peer_real)
    row('start-up to first complete paint', ours_start, peer_start, 'ms', '<= peer', ours_start <= peer_start)
    scratch = os.path.join(PREFIX, 'drive_c', 'bench')
    os.makedirs(scratch, exist_ok=True)
    # Each pass pauses five times by design; more passes steady the difference.
    ext = wine(HARNESS, 'extract', win(SETUP), 'C:\\bench', str(RUNS * 4))
    if not row('extraction: ExtractPayload vs uncompress+fwrite', ext.get('extract_ours', float('nan')),
               ext.get('extract_bare', float('nan')), 'ms', '<= 1.10 x bare',
               ext.get('extract_ours', 1e9) <= 1.10 * ext.get('extract_bare', 0)):
        e = lambda name: ext.get('extract_' + name, float('nan'))
        notes.append('extraction %.1f ms (target %.1f): inflating %.1f ms (the same call as bare), writing %.1f ms '
                     '(bare fopen+fwrite+fclose %.1f), flushing to the disk %.1f ms (FlushFileBuffers: a file is '
                     'complete on the disk before it replaces a working one), moving into place %.1f ms (MoveFileExA, '
                     'write-through), the rest (creating and closing, the size check, the undo entry, the commit) %.1f ms'
                     % (e('ours'), 1.10 * e('bare'), e('inflate'), e('write'), e('bare_write'), e('flush'), e('move'),
                        e('ours') - e('inflate') - e('write') - e('flush') - e('move')))
    if real > 0.5 * peer_real:
        tick = ext.get('tick', float('nan'))
        extract = ext.get('extract_ours', float('nan'))
        step = wine(HARNESS, 'steps', str(RUNS * 4)).get('step', float('nan'))
        notes.append('install work %.1f ms (target %.1f): the three files %.1f ms (bare uncompress+fwrite %.1f), '
                     '22 progress steps sent to the window %.2f ms each (%.1f ms), the 22 pauses of 20 ms overshoot '
                     'by %.2f ms each (%.1f ms), the rest (folder, shortcuts, registry, page changes) %.1f ms'
                     % (real, 0.5 * peer_real, extract, ext.get('extract_bare', float('nan')), step, 22 * step,
                        tick - 20, 22 * (tick - 20), real - extract - 22 * step - 22 * (tick - 20)))

    # Full repaints from outside each process, the same way for both: setup.exe on its
    # first page, the peer on its installation page once the work is done.
    redraws = RUNS * 20
    clean_prefix()
    ours_redraw, ours_parts = redraw(win(SETUP), 'Veridane Screensaver Installer', str(redraws))
    clean_prefix()
    peer_redraw, peer_parts = redraw(win(os.path.join(BUILD, 'peer-zlib.exe')), 'Veridane Screensaver Setup',
                                     str(redraws), 'install')
    if not row('full repaint of the page, from outside', ours_redraw, peer_redraw, 'ms', '<= 1.0 x peer',
               ours_redraw <= peer_redraw):
        notes.append('repaint, each visible window repainted alone from outside (a panel repaint includes its '
                     'children, which it invalidates):\n  setup.exe\n    ' + '\n    '.join(ours_parts) +
                     '\n  peer\n    ' + '\n    '.join(peer_parts))
    rep = wine(HARNESS, 'repaint', str(RUNS * 20))
    row('full repaint in the process vs bare blit (info)', rep.get('repaint_full', float('nan')),
        rep.get('repaint_blit', float('nan')), 'ms', 'information', None)

    print('payloads: ' + ', '.join('%s (%d B)' % (os.path.basename(p), os.path.getsize(p)) for p in PAYLOADS))
    print('medians of %d runs; peer: makensis %s' % (RUNS, subprocess.run(['makensis', '-VERSION'], stdout=subprocess.PIPE).stdout.decode().strip()))
    print('%-48s %14s %14s %8s  %-28s %s' % ('measure', 'ours', 'peer', 'ratio', 'target', ''))
    for name, ours, peer, ratio, unit, target, met in rows:
        fmt = lambda v: ('%.1f %s' % (v, unit)) if isinstance(v, float) else ('%d %s' % (v, unit) if v is not None else '-')
        print('%-48s %14s %14s %8s  %-28s %s' % (name, fmt(ours), fmt(peer),
                                                  ('%.3f' % ratio) if peer else '-', target, met))
    for n in notes:
        print('note: ' + n)


if __name__ == '__main__':
    main()
