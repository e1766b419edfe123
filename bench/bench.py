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

PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(PROJECT, 'tools'), os.path.join(PROJECT, 'tests')]
import code_data_bytes  # noqa: E402
import map_breakdown  # noqa: E402
import pe_resources  # noqa: E402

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


# Resource types by number, as the resource script names them.
RESOURCE_KINDS = ((3, 'icon images'), (14, 'icon group'), (2, 'bitmaps'), (6, 'string tables'), (24, 'manifest'),
                  (16, 'version block'))


def non_payload_breakdown(total, stream_bytes):
    """Where the bytes besides the payload streams go: the headers, code and data, and
    the resources by kind, with the resource section's directory and padding."""
    secs = code_data_bytes.sections(SETUP)
    found = pe_resources.resources(SETUP)
    kinds = {}
    for (kind, _, _), value in found.items():
        kinds[kind] = kinds.get(kind, 0) + len(value)
    parts = ['headers %d' % (total - sum(raw for raw, _ in secs.values())),
             'code and data %d' % sum(raw for name, (raw, _) in secs.items() if name != '.rsrc')]
    parts += ['%s %d' % (name, kinds.pop(kind, 0)) for kind, name in RESOURCE_KINDS]
    data = kinds.pop('DATA', 0)
    if data != stream_bytes:
        parts.append('payload resources beyond their streams %d' % (data - stream_bytes))
    parts += ['other resources %d' % sum(kinds.values())] if kinds else []
    raw, used = secs['.rsrc']
    parts.append('the resource directory and alignment %d' % (used - sum(len(v) for v in found.values())))
    parts.append('padding of the resource section %d' % (raw - used))
    return 'non-payload bytes %d, by part: ' % (total - stream_bytes) + ', '.join(parts)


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


def interleaved(runs, programs):
    """{name: [value per round]} for programs {name: (key, args...)}, run in turn in
    each round, so that a change in the machine's load between rounds falls on all
    alike; a difference is taken round by round."""
    values = {name: [] for name in programs}
    for _ in range(runs):
        for name, (key, *args) in programs.items():
            clean_prefix()
            values[name].append(wine(HARNESS, *args).get(key, float('nan')))
    return values


def median_difference(values, a, b):
    return statistics.median(x - y for x, y in zip(values[a], values[b]))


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
    notes.append(non_payload_breakdown(total, stream_bytes))
    # The peer's figure is its stub, which holds its own resources too.
    row('code and data bytes (all but resources)', code_data, 38912, 'B', '<= 36864 (aim 32768)', code_data <= 36864)
    notes.append('sections (file bytes): ' + ', '.join('%s %d' % (k, v) for k, v in secs.items()) +
                 '; code and data aim 32768: %s' % ('met' if code_data <= 32768 else 'missed by %d B' % (code_data - 32768)))
    if code_data > 32768:  # the target, or the aim, missed: what remains
        notes.append(code_data_breakdown(code_data))
    notes.append('512-byte steps, each section: ' + ', '.join(
        '%s %d B into its last step (%d fewer saves 512; %d more costs nothing)'
        % (name, used - (raw - 512), used - (raw - 512), raw - used)
        for name, (raw, used) in code_data_bytes.sections(SETUP).items() if name != '.rsrc' and raw))
    saving = 1 - stream_bytes / level9_bytes
    row('payload streams: zopfli vs zlib -9', stream_bytes, level9_bytes, 'B',
        '>= 4%% smaller (%.1f%%)' % (saving * 100), saving >= 0.04)

    # Times, under Wine.
    win = lambda p: 'Z:' + p.replace('/', '\\')
    exe = lambda name: win(os.path.join(BUILD, name))
    silent = lambda path: ('silent', 'silent', path)
    # The silent run's parts are differences between seven programs' runs: twice the
    # rounds steady them.
    runs = interleaved(RUNS * 2, {'empty': silent(exe('bench/bench_empty.exe')),
                              'window': silent(exe('bench/bench_empty_window.exe')),
                              'ours': silent(win(SETUP)), 'peer': silent(exe('peer-zlib.exe')),
                              'peer_empty': silent(exe('peer-empty.exe')),
                              'hidden': silent(exe('bench/bench_hidden_window.exe')),
                              'beside': silent(exe('bench/bench_hidden_window_planned.exe'))})
    med = lambda name: statistics.median(runs[name])
    # setup.exe imports only what any window does (the shell and COM come when used).
    empty, empty_imports = med('empty'), med('window')
    ours_silent, peer_silent, peer_silent_empty = med('ours'), med('peer'), med('peer_empty')

    # Silent, as a deployment tool sees it: the wall time of "/S" less that of a program
    # that does nothing, for both in the same prefix, round by round.
    ours_work, peer_work = median_difference(runs, 'ours', 'empty'), median_difference(runs, 'peer', 'empty')
    row('silent install: /S less an empty program', ours_work, peer_work, 'ms', '<= 0.5 x peer /S',
        ours_work <= 0.5 * peer_work)

    scratch = os.path.join(PREFIX, 'drive_c', 'bench')
    os.makedirs(scratch, exist_ok=True)
    # Each pass pauses five times by design; more passes steady the difference.
    ext = wine(HARNESS, 'extract', win(SETUP), 'C:\\bench', str(RUNS * 4))
    e = lambda name: ext.get('extract_' + name, float('nan'))
    tick = ext.get('tick', float('nan'))
    # The silent run's work once it changes the machine, made again in the harness.
    work = wine(HARNESS, 'work', win(SETUP), str(RUNS * 2))
    wk = lambda name: work.get('work_' + name, float('nan'))
    step = wine(HARNESS, 'steps', str(RUNS * 4)).get('step', float('nan'))
    # setup.exe's own code making its silent window, and nothing else: what the platform
    # charges for a process's first window.
    imports_cost, window_cost = median_difference(runs, 'window', 'empty'), median_difference(runs, 'hidden', 'window')
    # The same window with the worker planning beside it, as in the silent run, then let
    # go without a change: what that work costs the run while the window is made.
    beside_cost = median_difference(runs, 'beside', 'hidden')
    notes.append('silent install %.1f ms (target %.1f; the whole run %.1f, an empty program %.1f, one with '
                 "setup.exe's imports %.1f, one that makes setup.exe's silent window alone %.1f): "
                 "setup.exe's imports %.1f ms, its window %.1f (as any first window: under Wine, registering the "
                 'first class loads the display driver and the theme library, which reads the whole theme, and '
                 'waits for the desktop process '
                 'where none runs), the worker beside it %.1f more (planning, which inflates the three files, and '
                 "starting COM, both done before the window is: under Wine they hardly overlap the window's making, "
                 "which keeps Wine's server and the X server busy, so the window comes that much later, with two "
                 'processors or fifteen), '
                 'the work after it %.1f (from the first change to the end, made in the '
                 "bench's own process once COM has started; the plan, %.1f with the three files' inflating, is made "
                 "while the window is): the files' calls %.1f and their flushes %.1f, the registry %.1f, waiting for "
                 "the shortcut thread %.1f (it makes the uninstaller's shortcut once that file is in place, then "
                 "writes both: its file calls %.1f), the rest of it %.1f; the rest of the run (the checks before the "
                 "window, the window's end and the exit, less what the parts, each measured in a run of its own, "
                 "overlap in setup.exe's) %.1f; "
                 'peer: the whole run %.1f, the same run without files %.1f, so its files, shortcuts and registry '
                 '%.1f ms'
                 % (ours_work, 0.5 * peer_work, ours_silent, empty, empty_imports, med('hidden'), imports_cost,
                    window_cost, beside_cost, wk('changes'), wk('plan'), wk('files'), wk('flushes'), wk('registry'),
                    wk('waits'), wk('shortcut_files'),
                    wk('changes') - wk('files') - wk('flushes') - wk('registry') - wk('waits'),
                    ours_work - imports_cost - window_cost - beside_cost - wk('changes'),
                    peer_silent, peer_silent_empty, median_difference(runs, 'peer', 'peer_empty')))

    # Interactive: from the Install button to the finished page, against the design.
    install = median_of(RUNS, 'install', 'install', win(SETUP))
    row('interactive install vs its designed time', install, DESIGN_PAUSES_MS, 'ms', '<= 1.05 x design',
        install <= 1.05 * DESIGN_PAUSES_MS)
    notes.append('interactive install %.1f ms (target %.1f): the designed pauses %d ms, each counted from the step '
                 'before, so the work of a step (the files %.1f ms in all, 22 progress steps sent to the window %.2f '
                 'ms each) waits inside its pause; over the design %.1f ms: the pauses\' overshoot %.2f ms each '
                 '(%.1f ms over 22), the rest (work longer than its pause, the page changes) %.1f ms'
                 % (install, 1.05 * DESIGN_PAUSES_MS, DESIGN_PAUSES_MS, e('ours'), step, install - DESIGN_PAUSES_MS,
                    tick - 20, 22 * (tick - 20), install - DESIGN_PAUSES_MS - 22 * (tick - 20)))

    row('extraction: ExtractPayload vs inflate+write+flush', e('ours'), e('bare'), 'ms', '<= 1.10 x bare',
        e('ours') <= 1.10 * e('bare'))
    notes.append('extraction %.1f ms (target %.1f): inflating %.1f ms (our decoder; zlib\'s uncompress in bare %.1f, '
                 'ours %.2f x), writing %.1f ms '
                 '(bare fopen+fwrite+fclose %.1f), flushing to the disk %.1f ms (bare %.1f; a file is complete on the '
                 'disk before it replaces a working one), moving into place %.1f ms (through the handles already open: '
                 'the working copy aside, the new file in, and the working copy marked for deletion at the commit), '
                 'the rest (the looks at each name that follow no link, creating, the size check, and the closing, '
                 'which deletes the copy kept aside, as bare\'s fopen truncates the old file) %.1f ms'
                 % (e('ours'), 1.10 * e('bare'), e('inflate'), e('bare_inflate'), e('inflate') / e('bare_inflate'),
                    e('write'), e('bare_write'), e('flush'),
                    e('bare_flush'), e('move'), e('ours') - e('inflate') - e('write') - e('flush') - e('move')))

    # Start-up to the first complete paint, and where it goes.
    starts = interleaved(RUNS, {'ours': ('startup', 'startup', win(SETUP), 'Veridane Screensaver Installer'),
                                'peer': ('startup', 'startup', exe('peer-zlib.exe'), 'Veridane Screensaver Setup')})
    ours_start, peer_start = statistics.median(starts['ours']), statistics.median(starts['peer'])
    row('start-up to first complete paint', ours_start, peer_start, 'ms', '<= 0.8 x peer', ours_start <= 0.8 * peer_start)
    phases, made = {}, {}
    for _ in range(RUNS):
        lines = wine_lines(HARNESS, 'startparts')
        for line in lines:
            parts = line.split()
            if len(parts) == 2:
                phases.setdefault(parts[0], []).append(float(parts[1]))
        for i, line in enumerate(l for l in lines if l.startswith('made ')):
            name, ms = line[5:].rsplit(' ', 1)
            made.setdefault((i, name), []).append(float(ms))
    ph = {k: statistics.median(v) for k, v in phases.items()}
    p = lambda name: ph.get('start_' + name, float('nan'))
    notes.append("start-up %.1f ms (target %.1f): an empty program's whole run %.1f ms; importing user32, gdi32 and "
                 'advapi32 as any window does (all that setup.exe imports) %.1f more; '
                 "in a process of the same code: the desktop and the system's fonts at the first text (under Wine the "
                 "first device context waits for the desktop process as the first window does) %.1f ms, the display "
                 "driver at "
                 "the first window %.1f; setup.exe's own: the common controls' version 6, which its manifest asks "
                 "for, loaded %.1f, the system's button and static of that version at their first use (their theme "
                 "among it) %.1f, the classes %.1f, the window and its controls "
                 "%.1f, showing it %.1f (the activation, and the first frame paint and erase of each of its windows, "
                 'which the system sends before it returns; the frameless controls end the frame paint at once), '
                 'the first complete paint after that %.1f; '
                 "the rest (setup.exe's image and resources, its checks before the window, the polling) %.1f ms"
                 % (ours_start, 0.8 * peer_start, empty, empty_imports - empty,
                    p('fonts'), p('driver'), p('comctl'), p('system_controls'), p('classes'), p('window'), p('show'),
                    p('paint'),
                    ours_start - empty_imports - sum(ph.values())))

    notes.append('the window and its controls, each window made (the first includes those made in its WM_CREATE, '
                 'and the pictures loaded there):\n  ' +
                 '\n  '.join('%s %.2f ms' % (name, statistics.median(v)) for (i, name), v in sorted(made.items())))

    # Full repaints from outside each process, the same way for both: setup.exe on its
    # first page, the peer on its installation page once the work is done.
    redraws = RUNS * 20
    clean_prefix()
    ours_redraw, ours_parts = redraw(win(SETUP), 'Veridane Screensaver Installer', str(redraws))
    clean_prefix()
    peer_redraw, peer_parts = redraw(win(os.path.join(BUILD, 'peer-zlib.exe')), 'Veridane Screensaver Setup',
                                     str(redraws), 'install')
    row('full repaint of the page, from outside', ours_redraw, peer_redraw, 'ms', '<= 1.0 x peer',
        ours_redraw <= peer_redraw)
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
