#!/usr/bin/env python3
"""The real setup.exe under Wine on the X display, driven by real input through
the X server (xdotool), its state read through the platform (probe.exe) and its
results read from the prefix.

    installer_e2e.py SETUP_EXE PROBE_EXE WORK_DIR

WINEPREFIX names the prefix; DISPLAY the X server.
"""
import os
import shutil
import subprocess
import sys
import time

SETUP, PROBE, WORK = sys.argv[1:4]
PREFIX = os.environ['WINEPREFIX']
WINDOWS = os.path.join(PREFIX, 'drive_c', 'windows')
ENGLISH = {'LANG': 'en_US.UTF-8', 'LC_ALL': 'en_US.UTF-8'}
CZECH = {'LANG': 'cs_CZ.UTF-8', 'LC_ALL': 'cs_CZ.UTF-8'}
UNINSTALL_KEY = r'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Veridane'

PAGES_EN = [
    ('About the screensaver', 'Close', 'Continue'),
    ('Freeware license', 'Decline', 'Accept'),
    ('About to install', 'Back', 'Install'),
    ('Installing...', '', 'Please wait...'),
    ('Finished', '', 'Finish'),
    ('Installation failed', '', 'Finish'),
]
PAGES_CS = [
    ('O tomto spořiči', 'Zavřít', 'Pokračovat'),
    ('Freeware licence', 'Odmítnout', 'Přijmout'),
    ('Instalace', 'Zpět', 'Instalovat'),
]


def wine(args, env=None, **kw):
    e = dict(os.environ, **(env or {}))
    return subprocess.run(['wine'] + args, env=e, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw)


def xdo(*args):
    subprocess.run(['xdotool'] + [str(a) for a in args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_menu_folder():
    users = os.path.join(PREFIX, 'drive_c', 'users')
    for user in os.listdir(users):
        p = os.path.join(users, user, 'AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu', 'Programs',
                         'Veridane Screensaver')
        if os.path.isdir(os.path.join(users, user, 'AppData')) and user != 'Public':
            return p
    raise AssertionError('no user folder in the prefix')


def clean_installation(installer_folder=True):
    for f in ('system32/Veridane.scr', 'system32/fmod.dll', 'syswow64/Veridane.scr', 'syswow64/fmod.dll',
              'Installer/Veridane UnInstaller.exe'):
        p = os.path.join(WINDOWS, f)
        if os.path.exists(p):
            os.remove(p)
    shutil.rmtree(start_menu_folder(), ignore_errors=True)
    wine(['reg', 'delete', UNINSTALL_KEY, '/f'])
    folder = os.path.join(WINDOWS, 'Installer')
    if installer_folder:
        os.makedirs(folder, exist_ok=True)
    elif os.path.isdir(folder):
        os.rmdir(folder)


class Installer:
    def __init__(self, env=ENGLISH, program=None):
        e = dict(os.environ, **env)
        self.proc = subprocess.Popen(['wine', program or SETUP], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = env
        deadline = time.time() + 20
        while time.time() < deadline:
            s = self.state()
            if s and len(s['buttons']) == 3:
                time.sleep(0.3)
                return
            time.sleep(0.1)
        raise AssertionError('the installer window did not appear')

    def state(self):
        out = wine([PROBE], env=self.env)
        if out.returncode != 0:
            return None
        s = {'controls': [], 'buttons': []}
        for line in out.stdout.decode('utf-8', 'replace').splitlines():
            kind, _, rest = line.partition(' ')
            if kind == 'window':
                s['window'] = [int(v) for v in rest.split()]
            elif kind == 'control':
                cls, visible, enabled, rect, text = rest.split('|', 4)
                c = {'class': cls, 'visible': visible == '1', 'enabled': enabled == '1',
                     'rect': [int(v) for v in rect.split(',')], 'text': text}
                s['controls'].append(c)
                if cls.lower() == 'button':
                    s['buttons'].append(c)
                if cls == 'Ctrl_GroupTitle':
                    s['title'] = c
                if cls == 'SimpleLink_Class':
                    s['progress'] = c
                if cls.lower() == 'static' and 'body' not in s:
                    s['body'] = c
        return s if 'window' in s else None

    def page(self):
        s = self.state()
        www, back, forward = s['buttons']
        return (s['title']['text'], back['text'] if back['visible'] else '', forward['text'])

    def click(self, which):
        s = self.state()
        c = s['buttons'][{'www': 0, 'back': 1, 'forward': 2}[which]]
        x, y, w, h = c['rect']
        xdo('mousemove', x + w // 2, y + h // 2)
        time.sleep(0.05)
        xdo('click', '1')
        time.sleep(0.4)

    def focus(self):
        x0, y0, _, _ = self.state()['window']
        xdo('mousemove', x0 + 250, y0 + 150)  # on the page, below the band that moves the window
        xdo('click', '1')
        time.sleep(0.2)

    def key(self, name):
        xdo('key', name)
        time.sleep(0.3)

    def wait_for_title(self, title, seconds=15):
        deadline = time.time() + seconds
        while time.time() < deadline:
            s = self.state()
            if s and s['title']['text'] == title:
                return s
            time.sleep(0.1)
        raise AssertionError('page "%s" did not come; at "%s"' % (title, self.state()['title']['text']))

    def exit_code(self, seconds=10):
        return self.proc.wait(timeout=seconds)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def expect(what, got, want):
    if got != want:
        raise AssertionError('%s: got %r, want %r' % (what, got, want))


def screenshot(app):
    """The window as the X server shows it: rows of (r, g, b) in its client area."""
    x0, y0, _, _ = app.state()['window']
    dump = subprocess.run(['xwd', '-silent', '-root'], stdout=subprocess.PIPE).stdout
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
    import xwd_to_png
    width, height, rows = xwd_to_png.read_xwd(dump)
    return lambda x, y: tuple(rows[y0 + 1 + y][(x0 + 1 + x) * 3:(x0 + 1 + x) * 3 + 3])


def walk_forward_and_back():
    clean_installation()
    app = Installer()
    try:
        expect('page 0', app.page(), PAGES_EN[0])
        shot = screenshot(app)
        # The page picture's band behind the buttons, between them; the title's accent corner.
        expect('band row 170 of the page', shot(100, 45 + 170), (0, 132, 0))
        expect('band row 171 of the page', shot(100, 45 + 171) != (0, 132, 0), True)
        expect('the title ornament corner', shot(12, 45 + 12), (0, 255, 0))
        app.focus()
        app.key('Return')  # the dialog keys: Enter forwards, Escape goes back
        expect('page 1 by Enter', app.page(), PAGES_EN[1])
        app.key('Escape')
        expect('page 0 by Escape', app.page(), PAGES_EN[0])
        app.click('forward')
        expect('page 1', app.page(), PAGES_EN[1])
        app.click('back')  # Decline returns to the first page
        expect('after Decline', app.page(), PAGES_EN[0])
        app.click('forward')
        app.click('forward')
        expect('page 2', app.page(), PAGES_EN[2])
        app.click('back')
        expect('back to page 1', app.page(), PAGES_EN[1])
        app.click('back')
        app.click('back')  # Close
        expect('exit code after Close', app.exit_code(), 0)
    finally:
        app.kill()


def install_ignoring_keys_during_the_installation():
    clean_installation()
    app = Installer()
    try:
        app.click('forward')
        app.click('forward')
        app.focus()
        app.click('forward')  # Install
        s = app.state()
        expect('title while installing', s['title']['text'], 'Installing...')
        expect('progress bar shown', s['progress']['visible'], True)
        expect('forward disabled', s['buttons'][2]['enabled'], False)
        expect('body text box', s['body']['rect'][3], 64)
        # The installation lasts about a second: the keys go in one burst.
        xdo('key', 'Escape', 'alt+F4', 'Return')
        time.sleep(0.1)
        expect('after Escape, Alt+F4 and Enter', app.state()['title']['text'], 'Installing...')
        s = app.wait_for_title('Finished')
        expect('the installer still runs', app.proc.poll(), None)
        expect('progress bar hidden', s['progress']['visible'], False)
        expect('page 4', app.page(), PAGES_EN[4])
        app.click('forward')  # Finish
        expect('exit code after Finish', app.exit_code(), 0)
    finally:
        app.kill()
    for f in ('system32/Veridane.scr', 'system32/fmod.dll', 'Installer/Veridane UnInstaller.exe'):
        expect(f + ' installed', os.path.exists(os.path.join(WINDOWS, f)), True)
    folder = start_menu_folder()
    expect('shortcuts', sorted(os.listdir(folder)), ['Uninstall the screensaver.lnk', 'Veridane Screensaver.lnk'])
    expect('uninstall entry', wine(['reg', 'query', UNINSTALL_KEY]).returncode, 0)


def failure_page_finishes():
    clean_installation(installer_folder=False)
    app = Installer()
    try:
        for _ in range(3):
            app.click('forward')
        s = app.wait_for_title('Installation failed')
        expect('page 5 text', s['body']['text'].startswith('The installation process has failed.~~You have probably'), True)
        app.click('forward')
        expect('exit code after Finish on page 5', app.exit_code(), 0)
    finally:
        app.kill()
        clean_installation()


def drag_moves_the_window():
    clean_installation()
    app = Installer()
    try:
        for name, y in (('header band', 20), ('page panel', 47)):
            x0, y0, _, _ = app.state()['window']
            xdo('mousemove', x0 + 150, y0 + 1 + y)
            time.sleep(0.1)
            xdo('mousedown', '1')
            time.sleep(0.1)
            for step in range(1, 5):
                xdo('mousemove', x0 + 150 + 10 * step, y0 + 1 + y + 7 * step)
                time.sleep(0.05)
            xdo('mouseup', '1')
            time.sleep(0.3)
            x1, y1, _, _ = app.state()['window']
            expect('moved by a drag on the ' + name, (x1 - x0, y1 - y0), (40, 28))
        app.key('Escape')
        app.exit_code()
    finally:
        app.kill()


def www_opens_the_home_page():
    clean_installation()
    record = os.path.join(WORK, 'browser-record.txt')
    browser = os.path.join(WORK, 'stand-in-browser')
    if os.path.exists(record):
        os.remove(record)
    with open(browser, 'w') as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\n' % record)
    os.chmod(browser, 0o755)
    wine(['reg', 'add', r'HKCU\Software\Wine\WineBrowser', '/v', 'Browsers', '/d', browser, '/f'])
    app = Installer()
    try:
        before = app.page()
        app.click('www')
        deadline = time.time() + 15
        while time.time() < deadline and not os.path.exists(record):
            time.sleep(0.2)
        expect('the browser was started', os.path.exists(record), True)
        time.sleep(0.2)
        with open(record) as f:
            expect('address given to the browser', f.read().strip(), os.environ['QCI_HOME_PAGE'])
        expect('the wizard stays where it is', app.page(), before)
        app.key('Escape')
        app.exit_code()
    finally:
        app.kill()
        wine(['reg', 'delete', r'HKCU\Software\Wine\WineBrowser', '/v', 'Browsers', '/f'])


def czech_texts_and_shortcut_names():
    clean_installation()
    app = Installer(CZECH)
    try:
        expect('Czech page 0', app.page(), PAGES_CS[0])
        app.click('forward')
        expect('Czech page 1', app.page(), PAGES_CS[1])
        app.click('forward')
        expect('Czech page 2', app.page(), PAGES_CS[2])
        app.click('forward')
        app.wait_for_title('Dokončeno')
        app.click('forward')
        expect('exit code', app.exit_code(), 0)
    finally:
        app.kill()
    names = sorted(os.listdir(start_menu_folder()))
    expect('Czech shortcut names', names, sorted(['Spustit spořič Veridane.lnk', 'Odinstalovat.lnk']))
    clean_installation()


PENDING_KEY = r'HKLM\System\CurrentControlSet\Control\Session Manager'
SYSTEM = 'Sysnative' if os.path.isdir(os.path.join(WINDOWS, 'syswow64')) else 'system32'  # as a 32-bit program sees it


def touched_places():
    """What the installer touches, as it stands now."""
    folder = start_menu_folder()
    return {
        'files': [f for f in ('system32/Veridane.scr', 'system32/fmod.dll', 'Installer/Veridane UnInstaller.exe')
                  if os.path.exists(os.path.join(WINDOWS, f))],
        'folder': sorted(os.listdir(folder)) if os.path.isdir(folder) else None,
        'key': wine(['reg', 'query', UNINSTALL_KEY]).returncode == 0,
    }


def install_by_the_wizard(env=ENGLISH):
    app = Installer(env)
    try:
        for _ in range(3):
            app.click('forward')
        time.sleep(2.5)
        app.click('forward')  # Finish
        expect('installer exit code', app.exit_code(), 0)
    finally:
        app.kill()


def window_named(title, seconds=15, besides=None):
    """The newest window of that title; with besides, one that is not that window."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        out = subprocess.run(['xdotool', 'search', '--name', title], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ids = [i.decode() for i in out.stdout.split() if i.decode() != besides]
        if ids:
            return ids[-1]
        time.sleep(0.2)
    raise AssertionError('no window "%s"' % title)


def answer(window, key):
    """Clicks into the message box, then presses the key: real input through the X server."""
    geometry = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', window], stdout=subprocess.PIPE).stdout.decode()
    g = dict(line.split('=') for line in geometry.split())
    xdo('mousemove', int(g['X']) + 10, int(g['Y']) + 10)
    xdo('click', '1')
    time.sleep(0.2)
    xdo('key', key)
    time.sleep(0.5)


def run_uninstaller(env=ENGLISH, confirm='y', title='Veridane Screensaver', yes='y'):
    e = dict(os.environ, **env)
    proc = subprocess.Popen(['wine', r'C:\windows\Installer\Veridane UnInstaller.exe'], env=e,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        question = window_named('^%s$' % title)
        answer(question, confirm)
        if confirm == yes:
            # The closing message: not the question, which may linger a moment.
            answer(window_named('^%s$' % title, besides=question), 'Return')
        return proc.wait(timeout=20)
    finally:
        if proc.poll() is None:
            proc.kill()


def uninstall_restores_every_place():
    clean_installation()
    wine(['reg', 'delete', PENDING_KEY, '/v', 'PendingFileRenameOperations', '/f'])
    before = touched_places()
    install_by_the_wizard()
    expect('installed', touched_places()['key'], True)
    expect('uninstaller exit code', run_uninstaller(), 0)
    after = touched_places()
    expect('system files and shortcuts after uninstalling', (after['files'], after['folder'], after['key']),
           (['Installer/Veridane UnInstaller.exe'], before['folder'], before['key']))
    pending = wine(['reg', 'query', PENDING_KEY, '/v', 'PendingFileRenameOperations']).stdout.decode('utf-8', 'replace')
    expect('the uninstaller goes at the next start', 'Veridane UnInstaller.exe' in pending, True)
    wine(['wineboot', '-r'])  # a restart of the prefix
    expect('every place as before', touched_places(), before)


def uninstall_with_parts_already_gone():
    clean_installation()
    install_by_the_wizard(CZECH)
    os.remove(os.path.join(WINDOWS, 'system32', 'fmod.dll'))
    os.remove(os.path.join(start_menu_folder(), 'Odinstalovat.lnk'))
    # The Czech message box says "&Ano" for yes.
    expect('uninstaller exit code', run_uninstaller(CZECH, confirm='a', title='Spořič obrazovky Veridane', yes='a'), 0)
    after = touched_places()
    expect('the rest removed', (after['files'], after['folder'], after['key']),
           (['Installer/Veridane UnInstaller.exe'], None, False))
    clean_installation()


def uninstall_declined_changes_nothing():
    clean_installation()
    install_by_the_wizard()
    before = touched_places()
    expect('uninstaller exit code when declined', run_uninstaller(confirm='n'), 1)
    expect('nothing removed', touched_places(), before)
    clean_installation()


def installed_screensaver_runs_and_loads_its_library():
    clean_installation()
    install_by_the_wizard()
    # Started by Wine's launcher the path is the native one; a 32-bit program sees it as SYSTEM.
    proc = subprocess.Popen(['wine', r'C:\windows\system32\Veridane.scr', '/s'], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 15
        modules = ''
        while time.time() < deadline and 'fmod.dll' not in modules.lower():
            time.sleep(0.3)
            modules = wine([PROBE, 'saver']).stdout.decode('utf-8', 'replace')
        expect('the full-screen saver loaded fmod.dll', 'fmod.dll' in modules.lower(), True)
        xdo('key', 'space')
        expect('the saver ends on a key, exit code', proc.wait(timeout=10), 0)
    finally:
        if proc.poll() is None:
            proc.kill()
    out = wine([PROBE, 'preview', r'C:\windows\%s\Veridane.scr' % SYSTEM]).stdout.decode().split()
    expect('the preview', out, ['preview', 'VeridaneSaver', '0'])
    clean_installation()


SCENARIOS = [walk_forward_and_back, install_ignoring_keys_during_the_installation, failure_page_finishes,
             drag_moves_the_window, www_opens_the_home_page, czech_texts_and_shortcut_names,
             uninstall_restores_every_place, uninstall_with_parts_already_gone, uninstall_declined_changes_nothing,
             installed_screensaver_runs_and_loads_its_library]


def main():
    os.makedirs(WORK, exist_ok=True)
    only = os.environ.get('QCI_E2E_ONLY')
    passed = failed = 0
    for scenario in SCENARIOS:
        if only and scenario.__name__ != only:
            continue
        try:
            scenario()
            print('ok: ' + scenario.__name__)
            passed += 1
        except Exception as e:  # report and go on with the next
            print('FAIL: %s: %s' % (scenario.__name__, e))
            failed += 1
    print('%d passed, %d failed' % (passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
