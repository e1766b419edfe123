"""Drives the real setup.exe under Wine on the X display: real input through the
X server (xdotool), the window's state read through the platform (probe.exe),
and every place an installation touches read from the prefix.

A Machine stands for one prefix (WINEPREFIX) with the programs of one build; the
end-to-end scenarios and the fault table share it.
"""
import hashlib
import os
import stat
import subprocess
import sys
import time

ENGLISH = {'LANG': 'en_US.UTF-8', 'LC_ALL': 'en_US.UTF-8'}
CZECH = {'LANG': 'cs_CZ.UTF-8', 'LC_ALL': 'cs_CZ.UTF-8'}
UNINSTALL_KEY = r'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Veridane'
PENDING_KEY = r'HKLM\System\CurrentControlSet\Control\Session Manager'
SHELL_FOLDERS = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
FOLDER = 'Veridane Screensaver'
# The files as the installer names them, below the Windows folder of the prefix.
FILES = ('system32/Veridane.scr', 'system32/fmod.dll', 'Installer/Veridane UnInstaller.exe')
LEFTOVER_SUFFIXES = ('.qci-new', '.qci-old')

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


def xdo(*args):
    subprocess.run(['xdotool'] + [str(a) for a in args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def expect(what, got, want):
    if got != want:
        raise AssertionError('%s: got %r, want %r' % (what, got, want))


class Skip(Exception):
    pass


def digest(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


class Machine:
    def __init__(self, setup, probe, work, prefix=None):
        self.setup, self.probe, self.work = setup, probe, work
        self.prefix = prefix or os.environ['WINEPREFIX']
        self.windows = os.path.join(self.prefix, 'drive_c', 'windows')
        # On a 64-bit system a 32-bit program reaches the native folder by this name.
        self.wow64 = os.path.isdir(os.path.join(self.windows, 'syswow64'))
        self.system_alias = 'Sysnative' if self.wow64 else 'system32'
        os.makedirs(work, exist_ok=True)

    def wine(self, args, env=None, **kw):
        e = dict(os.environ, **(env or {}))
        return subprocess.run(['wine'] + args, env=e, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw)

    def path(self, below):
        return os.path.join(self.windows, below)

    def programs(self):
        users = os.path.join(self.prefix, 'drive_c', 'users')
        for user in sorted(os.listdir(users)):
            if user != 'Public' and os.path.isdir(os.path.join(users, user, 'AppData')):
                return os.path.join(users, user, 'AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu',
                                    'Programs')
        raise AssertionError('no user folder in the prefix')

    def shortcut_folder(self):
        return os.path.join(self.programs(), FOLDER)

    def clean(self, installer_folder=True):
        """Puts the prefix back as before any installation."""
        for f in FILES + ('syswow64/Veridane.scr', 'syswow64/fmod.dll'):
            for suffix in ('',) + LEFTOVER_SUFFIXES:
                p = self.path(f + suffix)
                if os.path.lexists(p):
                    os.chmod(p, 0o644)
                    os.remove(p)
        folder = self.shortcut_folder()
        if os.path.islink(folder):
            os.remove(folder)
        else:
            subprocess.run(['rm', '-rf', folder])
        self.wine(['reg', 'delete', UNINSTALL_KEY, '/f', '/reg:32'])
        self.wine(['reg', 'delete', PENDING_KEY, '/v', 'PendingFileRenameOperations', '/f'])
        fmod = r'C:\windows\system32\fmod.dll'
        self.wine(['reg', 'delete', r'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs', '/v', fmod, '/f',
                   '/reg:32'])
        folder = self.path('Installer')
        if installer_folder:
            os.makedirs(folder, exist_ok=True)
        elif os.path.isdir(folder):
            os.rmdir(folder)

    def registry(self):
        """The installation's registry values, as a 32-bit program sees them."""
        return self.wine([self.probe, 'registry']).stdout.decode('utf-8', 'replace').splitlines()

    def snapshot(self):
        """Every place an installation touches: each file's size and time (and its
        bytes, for the installer's own names and the folders it writes to), the
        Start menu, the drive roots and the registry values."""
        state = {}
        trees = [('system32', self.path('system32'), False), ('Installer', self.path('Installer'), True),
                 ('Programs', self.programs(), True)]
        if self.wow64:
            trees.append(('syswow64', self.path('syswow64'), False))
        for label, root, hash_all in trees:
            if not os.path.lexists(root):
                state[label] = 'absent'
                continue
            for folder, dirs, files in os.walk(root):
                for name in dirs + files:
                    p = os.path.join(folder, name)
                    key = label + '/' + os.path.relpath(p, root)
                    st = os.lstat(p)
                    if stat.S_ISLNK(st.st_mode):
                        state[key] = 'link to ' + os.readlink(p)
                    elif stat.S_ISDIR(st.st_mode):
                        state[key] = 'folder'
                    elif hash_all or name.lower().startswith(('veridane', 'fmod')) or '.qci-' in name:
                        state[key] = (st.st_size, st.st_mode & 0o777, digest(p))
                    else:
                        state[key] = (st.st_size, st.st_mtime_ns)
        for root in (os.path.join(self.prefix, 'drive_c'), '/'):
            state['root ' + root] = os.path.lexists(os.path.join(root, FOLDER))
        state['registry'] = self.registry()
        return state

    def touched_places(self):
        """What the installer touches, in short: its files, its Start-menu folder, its key."""
        folder = self.shortcut_folder()
        return {
            'files': [f for f in FILES if os.path.exists(self.path(f))],
            'folder': sorted(os.listdir(folder)) if os.path.isdir(folder) else None,
            'key': self.wine(['reg', 'query', UNINSTALL_KEY, '/reg:32']).returncode == 0,
        }

    def run_uninstaller(self, env=ENGLISH, confirm='y', title='Veridane Screensaver', yes='y'):
        """Runs the installed uninstaller and answers its question, then its closing message."""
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

    def hold(self, below):
        """A program that holds one of the installer's files open; close() lets go."""
        p = subprocess.Popen(['wine', self.probe, 'hold', r'C:\windows\%s' % below.replace('/', '\\')],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = p.stdout.readline().decode().strip()
        if line != 'held':
            p.stdin.close()
            p.wait()
            raise AssertionError('could not hold %s: %s' % (below, line))
        return p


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


def differences(before, after):
    out = []
    for key in sorted(set(before) | set(after)):
        if key == 'registry':
            if before[key] != after[key]:
                gone = [l for l in before[key] if l not in after[key]]
                new = [l for l in after[key] if l not in before[key]]
                out.append('registry: gone %s, new %s' % (gone, new))
        elif before.get(key) != after.get(key):
            out.append('%s: %s -> %s' % (key, before.get(key, 'absent'), after.get(key, 'absent')))
    return out


def parse_state(lines):
    """The probe's report of the window, or None when it saw no window."""
    s = {'controls': [], 'buttons': []}
    for line in lines:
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


class Watch:
    """`with app.watch() as seen:` ... `seen.states`: one probe that reports each change."""

    def __init__(self, app, seconds):
        self.app, self.seconds, self.states = app, seconds, []

    def __enter__(self):
        e = dict(os.environ, **self.app.env)
        self.proc = subprocess.Popen(['wine', self.app.machine.probe, 'watch', str(self.seconds)], env=e,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lines = []
        first = self._next()  # the window as it stands: the watch has begun
        if first is None:
            raise AssertionError('the watch saw no installer window')
        self.states.append(first)
        return self

    def _next(self):
        for line in self.proc.stdout:
            line = line.decode('utf-8', 'replace').rstrip('\r\n')  # a console program's lines end in CR LF
            if line == 'end':
                block, self.lines = self.lines, []
                return parse_state(block)
            self.lines.append(line)
        return None

    def __exit__(self, *exc):
        if exc[0] is not None:
            self.proc.kill()
        while True:
            s = self._next()
            if s is None:
                break
            if 'title' in s:  # not a window that is closing, its controls already gone
                self.states.append(s)
        self.proc.wait()
        return False

    def titles(self):
        return [s['title']['text'] for s in self.states]


class Installer:
    def __init__(self, machine, env=ENGLISH, program=None, args=()):
        self.machine = machine
        e = dict(os.environ, **env)
        self.proc = subprocess.Popen(['wine', program or machine.setup] + list(args), env=e,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = env
        deadline = time.time() + 20
        while time.time() < deadline:
            s = self.state()
            if s and len(s['buttons']) == 3:
                time.sleep(0.3)
                return
            time.sleep(0.1)
        self.kill()
        raise AssertionError('the installer window did not appear')

    def state(self):
        out = self.machine.wine([self.machine.probe], env=self.env)
        if out.returncode != 0:
            return None
        return parse_state(out.stdout.decode('utf-8', 'replace').splitlines())

    def watch(self, seconds=30):
        """Records every state the window goes through while the block runs, and until
        the window goes or the time is up: pages too short to catch with state()."""
        return Watch(self, seconds)

    def page(self):
        s = self.state()
        www, back, forward = s['buttons']
        return (s['title']['text'], back['text'] if back['visible'] else '', forward['text'])

    def centre(self, which):
        x, y, w, h = self.state()['buttons'][{'www': 0, 'back': 1, 'forward': 2}[which]]['rect']
        return x + w // 2, y + h // 2

    def click(self, which):
        xdo('mousemove', *self.centre(which))
        time.sleep(0.05)
        xdo('click', '1')
        # Past the double-click time: the next click is a click of its own.
        time.sleep(0.6)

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

    def wait_for_result(self, seconds=20):
        """The page after the installing page, as (title, body)."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            s = self.state()
            if s and s['title']['text'] not in (PAGES_EN[2][0], PAGES_EN[3][0]):
                return s['title']['text'], s['body']['text']
            time.sleep(0.1)
        raise AssertionError('no result page; at "%s"' % self.state()['title']['text'])

    def exit_code(self, seconds=10):
        return self.proc.wait(timeout=seconds)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def screenshot(app):
    """The window as the X server shows it: rows of (r, g, b) in its client area."""
    x0, y0, _, _ = app.state()['window']
    dump = subprocess.run(['xwd', '-silent', '-root'], stdout=subprocess.PIPE).stdout
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
    import xwd_to_png
    width, height, rows = xwd_to_png.read_xwd(dump)
    return lambda x, y: tuple(rows[y0 + 1 + y][(x0 + 1 + x) * 3:(x0 + 1 + x) * 3 + 3])


def run_all(cases, finally_each=None):
    """Runs each case (a function, or a (name, function) pair), reports each, and
    returns the exit status. QCI_E2E_ONLY names the one case to run."""
    only = os.environ.get('QCI_E2E_ONLY')
    passed = failed = skipped = 0
    for case in cases:
        name, run = case if isinstance(case, tuple) else (case.__name__, case)
        if only and name != only:
            continue
        try:
            run()
            print('ok: ' + name)
            passed += 1
        except Skip as s:
            print('skipped: %s: %s' % (name, s))
            skipped += 1
        except Exception as e:  # report and go on with the next
            print('FAIL: %s: %s' % (name, e))
            failed += 1
        finally:
            if finally_each:
                finally_each()
            xdo('mousemove', 0, 0)  # the pointer off every window, for what runs next on the display
        sys.stdout.flush()
    print('%d passed, %d failed, %d skipped' % (passed, failed, skipped))
    return 1 if failed else 0
