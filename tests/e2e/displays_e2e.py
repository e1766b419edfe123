#!/usr/bin/env python3
"""The window at every display setting: the pages 0, 1, 2 and the success page,
captured from the X server at 96, 120, 144 and 192 DPI, are identical pixel for
pixel. Wine reports the DPI of its registry (LogPixels, read at each program's
start) to every program, as Windows XP and the XP-style scaling of Vista and 7
do; the system's own scaling of Windows 8 and later does not exist under Wine.

    displays_e2e.py SETUP_EXE PROBE_EXE WORK_DIR

It needs a prefix of its own (WINEPREFIX), whose DPI it changes.
"""
import sys
import time

from installer_driver import ENGLISH, PAGES_EN, Installer, Machine, expect, run_all, screenshot

M = None  # the Machine of this run, made by main()
DPIS = (96, 120, 144, 192)
DESKTOP = r'HKCU\Control Panel\Desktop'


def set_dpi(dpi):
    M.wine(['reg', 'add', DESKTOP, '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', str(dpi), '/f'])
    seen = M.wine([M.probe, 'dpi']).stdout.decode().strip()
    expect('DPI a program sees', seen, 'dpi %d' % dpi)


def capture(app):
    """The window's client area as rows of pixels, once two captures in a row agree."""
    left, top, right, bottom = app.state()['window']
    last = None
    for attempt in range(5):
        try:
            pixel = screenshot(app)
        except Exception:  # xwd reads window by window, and one may go meanwhile
            time.sleep(0.3)
            continue
        now = [[pixel(x, y) for x in range(right - left - 2)] for y in range(bottom - top - 2)]
        if now == last:
            return now
        last = now
        time.sleep(0.2)
    raise AssertionError('no steady capture of the window')


def forward(app):
    M.wine([M.probe, 'forward'])  # the button's command without the pointer, which would light it


def pages_at(dpi):
    """The four pictures at one DPI."""
    set_dpi(dpi)
    M.clean()
    app = Installer(M, ENGLISH)
    pictures = []
    try:
        for number in range(3):
            app.wait_for_title(PAGES_EN[number][0])
            time.sleep(0.5)
            pictures.append(capture(app))
            forward(app)
        app.wait_for_result()
        time.sleep(0.5)
        pictures.append(capture(app))
        forward(app)
        expect('installer exit code', app.exit_code(), 0)
    finally:
        app.kill()
    return pictures


def difference(a, b):
    """None, or where and how many pixels differ."""
    if len(a) != len(b) or len(a[0]) != len(b[0]):
        return 'size %dx%d, not %dx%d' % (len(b[0]), len(b), len(a[0]), len(a))
    differing = [(x, y) for y, (ra, rb) in enumerate(zip(a, b)) for x, (pa, pb) in enumerate(zip(ra, rb)) if pa != pb]
    if not differing:
        return None
    x, y = differing[0]
    return '%d pixels differ, the first at (%d, %d): %s, not %s' % (len(differing), x, y, b[y][x], a[y][x])


def same_window_at_every_dpi():
    reference = pages_at(DPIS[0])
    for dpi in DPIS[1:]:
        for number, (want, got) in enumerate(zip(reference, pages_at(dpi))):
            d = difference(want, got)
            if d:
                raise AssertionError('page %d at %d DPI: %s' % (number, dpi, d))


def main():
    global M
    M = Machine(*sys.argv[1:4])
    try:
        status = run_all([same_window_at_every_dpi], finally_each=M.clean)
    finally:
        set_dpi(DPIS[0])
    sys.exit(status)


if __name__ == '__main__':
    main()
