"""Drives the real setup.exe under Wine on the X display: real input through the
X server (xdotool), the window's state read through the platform (probe.exe),
and every place an installation touches read from the prefix.

A Machine stands for one prefix (WINEPREFIX) with the programs of one build; the
end-to-end scenarios and the fault table share it. An Installer is one started
setup.exe; `with Installer(machine) as app:` ends it on the way out, whatever
happens in the block.

The driver waits on what it waits for (a window appears, a page changes, a process
ends), each with a time limit; the few fixed pauses left are part of the input
itself (the double-click time between two clicks, the pace of a drag) or give a
fault the time to show (a second page move after a double-click).
"""
import contextlib
import hashlib
import os
import stat
import struct
import subprocess
import sys
import time

ENGLISH = {'LANG': 'en_US.UTF-8', 'LC_ALL': 'en_US.UTF-8'}
CZECH = {'LANG': 'cs_CZ.UTF-8', 'LC_ALL': 'cs_CZ.UTF-8'}
UNINSTALL_KEY = r'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Veridane'
PENDING_KEY = r'HKLM\System\CurrentControlSet\Control\Session Manager'
COMMON_SHELL_FOLDERS = r'HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
SHELL_FOLDERS = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
FOLDER = 'Veridane Screensaver'
# The files as the installer names them, below the Windows folder of the prefix.
FILES = ('system32/Veridane.scr', 'system32/fmod.dll', 'Installer/Veridane UnInstaller.exe')
LEFTOVER_SUFFIXES = ('.qci-new', '.qci-old')
# Below the Windows folder: the plan of an installation under way.
JOURNAL = 'Installer/Veridane Screensaver Setup.qci-journal'
ALL_USERS_PROGRAMS = ('ProgramData', 'Microsoft', 'Windows', 'Start Menu', 'Programs')
UNINSTALLER = r'C:\windows\Installer\Veridane UnInstaller.exe'
# Windows' exit codes, as deployment tools read them.
EXIT = {'installed': 0, 'restart': 3010, 'closed': 1602, 'running': 1618, 'access': 5, 'space': 112,
        'package': 1392, 'memory': 8, 'argument': 87, 'no log': 110}

# Longer than the platform's double-click time (500 ms): two clicks this far apart
# are two single clicks.
DOUBLE_CLICK_PAUSE = 0.6
# How long a key that changes nothing visible is given before the driver goes on.
KEY_SETTLE = 0.3
# How long a key that changes the page is given to show it.
PAGE_SETTLE = 5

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


def wait_until(get, done, seconds=5, interval=0.05):
    """Calls get() until done(value) holds or the time is up; returns the last value."""
    deadline = time.time() + seconds
    while True:
        value = get()
        if done(value) or time.time() >= deadline:
            return value
        time.sleep(interval)


@contextlib.contextmanager
def ended(proc):
    """`with ended(subprocess.Popen(...)) as proc:` kills the program on the way out if it still runs."""
    try:
        yield proc
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def pointer():
    """Where the X server's pointer is, as (x, y)."""
    out = subprocess.run(['xdotool', 'getmouselocation', '--shell'], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode()
    where = dict(line.split('=', 1) for line in out.split() if '=' in line)
    return int(where.get('X', -1)), int(where.get('Y', -1))


def move_pointer(x, y):
    """Moves the pointer and returns once the X server has it there. (xdotool's own
    --sync waits for a move away, for ever when the pointer is there already.)"""
    xdo('mousemove', x, y)
    wait_until(pointer, lambda at: at == (x, y), seconds=2, interval=0.01)


def viewable(window):
    """Whether the X server shows the window (it exists and is mapped)."""
    out = subprocess.run(['xwininfo', '-id', str(window)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return out.returncode == 0 and b'IsViewable' in out.stdout


def shown_window_names():
    """The titles of the windows the X server shows: what a program that does not end waits on."""
    out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '.', 'getwindowname', '%@'],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return out.stdout.decode(errors='replace').splitlines()


def focused(window):
    out = subprocess.run(['xdotool', 'getwindowfocus'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return out.stdout.decode().strip() == str(window)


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

    def start(self, program, args=(), env=None):
        """The program started through the probe, which reads its whole exit code."""
        return Started(self, program, args, env)

    def run(self, program, *args, env=None, seconds=60):
        """Runs the program to its end; its whole exit code (Wine's own exit status
        keeps only its low 8 bits: 1602 would come as 66, 1392 as 112)."""
        with self.start(program, args, env) as started:
            return started.exit_code(seconds)

    def box_text(self, title, env=None, until=lambda text: True, seconds=5):
        """The text of the message box of that title, once until(text) holds (a box of
        the same title may still be going), its line breaks shown as "~"; '' when none."""
        def read():
            words = self.wine([self.probe, 'box', title], env=env).stdout.decode('utf-8', 'replace').strip()
            return words[4:] if words.startswith('box ') else ''
        return wait_until(read, lambda text: text and until(text), seconds)

    def all_users_programs(self):
        return os.path.join(self.prefix, 'drive_c', *ALL_USERS_PROGRAMS)

    def programs(self):
        users = os.path.join(self.prefix, 'drive_c', 'users')
        for user in sorted(os.listdir(users)):
            if user != 'Public' and os.path.isdir(os.path.join(users, user, 'AppData')):
                return os.path.join(users, user, 'AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu',
                                    'Programs')
        raise AssertionError('no user folder in the prefix')

    def shortcut_folder(self):
        """Where setup.exe makes the shortcuts: the all-users Programs folder."""
        return os.path.join(self.all_users_programs(), FOLDER)

    def user_shortcut_folder(self):
        """Where an earlier installation made them: the user's own Programs folder."""
        return os.path.join(self.programs(), FOLDER)

    def clean(self, installer_folder=True):
        """Puts the prefix back as before any installation."""
        for f in FILES + ('syswow64/Veridane.scr', 'syswow64/fmod.dll'):
            for suffix in ('',) + LEFTOVER_SUFFIXES:
                p = self.path(f + suffix)
                if os.path.lexists(p):
                    os.chmod(p, 0o644)
                    os.remove(p)
        for folder in (self.shortcut_folder(), self.user_shortcut_folder()):
            if os.path.islink(folder):
                os.remove(folder)
            else:
                subprocess.run(['rm', '-rf', folder])
        journal = self.path(JOURNAL)
        if os.path.lexists(journal):
            os.remove(journal)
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
                 ('Programs', self.programs(), True), ('all users\' Programs', self.all_users_programs(), True)]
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
        with self.start(UNINSTALLER, (), env) as started:
            question = window_named('^%s$' % title)
            answer(question, confirm)
            if confirm == yes:
                # The closing message: not the question, which may linger a moment.
                answer(window_named('^%s$' % title, besides=question), 'Return')
            return started.exit_code(20)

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


class Started:
    """A program started through `probe run`; as a context manager it ends the
    program (not only the probe) on the way out."""

    def __init__(self, machine, program, args=(), env=None):
        self.machine, self.env = machine, env
        self.command = ' '.join([os.path.basename(program)] + list(args))
        e = dict(os.environ, **(env or {}))
        self.proc = subprocess.Popen(['wine', machine.probe, 'run', program] + list(args), env=e,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        first = self.proc.stdout.readline().decode(errors='replace').split()
        if first[:1] != ['pid']:
            self.proc.kill()
            raise AssertionError('the probe could not start %s: %r' % (program, first))
        self.pid = first[1]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        return False

    def poll(self):
        return self.proc.poll()

    def exit_code(self, seconds=10):
        try:
            out = self.proc.communicate(timeout=seconds)[0].decode(errors='replace').split()
        except subprocess.TimeoutExpired:
            raise AssertionError('%s did not end within %d s; windows shown: %s'
                                 % (self.command, seconds, shown_window_names()))
        if out[:1] != ['exit']:
            raise AssertionError('no exit code from the probe: %r' % out)
        return int(out[1])

    def kill(self):
        if self.proc.poll() is None:
            self.machine.wine([self.machine.probe, 'kill', self.pid], env=self.env)
            self.proc.kill()
            self.proc.wait()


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


def answer(window, key, attempts=3):
    """Clicks into the message box, then presses the key: real input through the X server.
    Returns once the box is gone. On a loaded machine the click may not have given the box
    the focus yet when the key goes, and the key is lost; then it tries again."""
    for _ in range(attempts):
        geometry = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', window],
                                  stdout=subprocess.PIPE).stdout.decode()
        g = dict(line.split('=') for line in geometry.split())
        move_pointer(int(g['X']) + 10, int(g['Y']) + 10)
        xdo('click', '1')
        # The key goes where the X server's focus is: to the box, once the click has given it the focus.
        wait_until(lambda: focused(window), bool, seconds=2)
        xdo('key', key)
        if not wait_until(lambda: viewable(window), lambda shown: not shown, seconds=5):
            return
    raise AssertionError('the box stayed after %d presses of %s' % (attempts, key))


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
            # Not a window that is closing: its controls already gone, or the heading
            # caught between its WM_NCDESTROY and its going, with no text left.
            if s.get('title', {}).get('text'):
                self.states.append(s)
        self.proc.wait()
        return False

    def titles(self):
        return [s['title']['text'] for s in self.states]


class Installer:
    """One started setup.exe, back once its window shows all three buttons, painted.
    As a context manager it ends the program on the way out (kill())."""

    def __init__(self, machine, env=ENGLISH, program=None, args=()):
        self.machine = machine
        self.proc = machine.start(program or machine.setup, args, env)
        self.env = env
        deadline = time.time() + 20
        while time.time() < deadline:
            s = self.state()
            if s and len(s['buttons']) == 3 and self.shown()[0]:
                return
            time.sleep(0.1)
        self.kill()
        raise AssertionError('the installer window did not appear')

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        return False

    def shown(self):
        """(painted, foreground): nothing of the window waits to be painted; it is the
        foreground window. (False, False) without a window."""
        out = self.machine.wine([self.machine.probe, 'shown'], env=self.env)
        words = out.stdout.decode().split() if out.returncode == 0 else []
        return (words[1:2] == ['1'], words[2:3] == ['1']) if words[:1] == ['shown'] else (False, False)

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
        move_pointer(*self.centre(which))
        xdo('click', '1')
        # Past the double-click time: the next click is a click of its own.
        time.sleep(DOUBLE_CLICK_PAUSE)

    def focus(self):
        x0, y0, _, _ = self.state()['window']
        move_pointer(x0 + 250, y0 + 150)  # on the page, below the band that moves the window
        xdo('click', '1')
        wait_until(lambda: self.shown()[1], bool, seconds=2)  # the keys that follow go to the foreground window

    def key(self, name, changes=False):
        """Presses the key; back once the window shows a change, or after a moment
        when the key changes nothing. A key that changes the page (changes) is
        waited for longer: a loaded machine may take a second to show it."""
        before = self.state()
        xdo('key', name)
        wait_until(self.state, lambda now: now != before, seconds=PAGE_SETTLE if changes else KEY_SETTLE)

    def wait_for_title(self, title, seconds=15):
        s = wait_until(self.state, lambda s: s and s['title']['text'] == title, seconds, interval=0.1)
        if s and s['title']['text'] == title:
            return s
        raise AssertionError('page "%s" did not come; at "%s"' % (title, self.state()['title']['text']))

    def wait_for_result(self, seconds=20):
        """The page after the installing page, as (title, body), in either language:
        the one page with Finish enabled and neither Back nor the progress bar shown."""
        waiting = (PAGES_EN[2][0], PAGES_EN[3][0])

        def result_page(s):
            if not s or s['title']['text'] in waiting:
                return False
            _, back, forward = s['buttons']
            return forward['enabled'] and not back['visible'] and not s['progress']['visible']

        s = wait_until(self.state, result_page, seconds, interval=0.1)
        if result_page(s):
            return s['title']['text'], s['body']['text']
        raise AssertionError('no result page; at "%s"' % self.state()['title']['text'])

    def exit_code(self, seconds=10):
        return self.proc.exit_code(seconds)

    def kill(self):
        self.proc.kill()


def complete_dump(data):
    """Whether an xwd dump holds its header and every row it announces."""
    if len(data) < 100:
        return False
    fields = struct.unpack('>25I', data[:100])
    header_size, height, bytes_per_line, ncolors = fields[0], fields[5], fields[12], fields[19]
    return len(data) >= header_size + ncolors * 12 + height * bytes_per_line


def capture_screen(attempts=5):
    """The X server's whole screen, as xwd dumps it. A capture can fail now and then
    while windows change (BadMatch on X_GetImage): it is taken again, a few times,
    before that counts as a failure."""
    error = ''
    for _ in range(attempts):
        out = subprocess.run(['xwd', '-silent', '-root'], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if out.returncode == 0 and complete_dump(out.stdout):
            return out.stdout
        error = out.stderr.decode(errors='replace').strip() or 'exit code %d, %d bytes' % (out.returncode,
                                                                                         len(out.stdout))
        time.sleep(0.2)
    raise AssertionError('the screen could not be captured (%d attempts): %s' % (attempts, error))


def screenshot(app):
    """The window as the X server shows it: rows of (r, g, b) in its client area. Taken
    once two captures in a row are alike, so that what Wine has painted has reached
    the X server."""
    x0, y0, _, _ = app.state()['window']
    dumps = []

    def steady(dump):
        dumps.append(dump)
        return len(dumps) > 1 and dumps[-2] == dump

    dump = wait_until(capture_screen, steady, seconds=5, interval=0)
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
