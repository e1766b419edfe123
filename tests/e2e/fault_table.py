#!/usr/bin/env python3
"""Faults during real installations, one row each: the page the installer ends
on, its exit code, and the state of every place it touches afterwards, byte for
byte. A failure must leave the machine exactly as it was, the files that were
there before included; a success must be complete.

    fault_table.py SETUP_EXE PROBE_EXE WORK_DIR DAMAGED1_EXE DAMAGED2_EXE DAMAGED3_EXE

WINEPREFIX names the prefix, DISPLAY the X server; QCI_PAYLOAD1..3 the payload
files. Rows that need mounts (a full disk, a read-only folder) run as root only.
"""
import os
import re
import shutil
import subprocess
import sys
import threading
import time

from installer_driver import (COMMON_SHELL_FOLDERS, ENGLISH, EXIT, FILES, LEFTOVER_SUFFIXES, PAGES_EN, Installer, Machine, Skip,
                              differences, ended, expect, move_pointer, run_all, xdo)

ACCESS, SPACE, PACKAGE, SUCCESS = 'access rights', 'free space', 'corrupted', 'succeeded'
# DisplayName, DisplayIcon, UninstallString, QuietUninstallString, DisplayVersion,
# Publisher, URLInfoAbout, Contact, URLUpdateInfo, EstimatedSize, InstallDate,
# NoModify, NoRepair, VersionMajor, VersionMinor, SoundLibraryUseCounted.
ENTRY_VALUES = 16
# A run that ends before any page: an argument it does not understand.
ARGUMENT = 'argument'
CODES = {SUCCESS: EXIT['installed'], ACCESS: EXIT['access'], SPACE: EXIT['space'], PACKAGE: EXIT['package'],
         ARGUMENT: EXIT['argument']}
# What an earlier version left: the installation must put these back after a failure.
PREVIOUS = {f: ('the %s that worked\n' % os.path.basename(f)).encode() * 50 for f in FILES}


class Row:
    def __init__(self, name, ends, state, before=(), program=None, drive=None, prefixes=('win64', 'win32'), args=(),
                 code=None):
        self.name, self.ends, self.state, self.before = name, ends, state, before
        self.program, self.drive, self.prefixes, self.args = program, drive, prefixes, args
        self.code = CODES[ends] if code is None else code


class Run:
    """One row's machine, with everything the row set up, to be undone after it."""

    def __init__(self, machine, damaged):
        self.machine, self.damaged = machine, damaged
        self.undo = []

    # --- what a row sets up before the installation ---
    def previous(self):
        for f, data in PREVIOUS.items():
            with open(self.machine.path(f), 'wb') as out:
                out.write(data)

    def read_only(self, below):
        os.chmod(self.machine.path(below), 0o444)

    def held(self, below):
        holder = self.machine.hold(below)
        self.undo.append(lambda: (holder.stdin.close(), holder.wait()))

    def mount(self, args, target):
        if os.geteuid() != 0:
            raise Skip('needs root for a mount')
        if subprocess.run(args, stderr=subprocess.DEVNULL).returncode != 0:
            raise Skip('mount refused: ' + ' '.join(args))
        self.undo.append(lambda: subprocess.run(['umount', '-l', target]))

    def full_disk(self, below, room):
        """The folder on a file system of its own with `room` bytes free, over what it holds."""
        folder = self.machine.path(below)
        upper = os.path.join(self.machine.work, 'upper-' + below)
        os.makedirs(upper, exist_ok=True)
        self.mount(['mount', '-t', 'tmpfs', '-o', 'size=2m', 'tmpfs', upper], upper)
        os.makedirs(os.path.join(upper, 'u'))
        os.makedirs(os.path.join(upper, 'w'))
        self.mount(['mount', '-t', 'overlay', 'overlay', '-o',
                    'lowerdir=%s,upperdir=%s/u,workdir=%s/w' % (folder, upper, upper), folder], folder)
        # What stands in the folder now stands on the small file system.
        for f, data in PREVIOUS.items():
            if f.startswith(below + '/'):
                with open(self.machine.path(f), 'wb') as out:
                    out.write(data)
        free = os.statvfs(folder)
        filler = free.f_bavail * free.f_frsize - room
        with open(os.path.join(folder, 'filler.bin'), 'wb') as f:
            f.truncate(0)
            f.write(b'\0' * filler)
        self.undo.append(lambda: os.path.exists(os.path.join(folder, 'filler.bin')) and
                         os.remove(os.path.join(folder, 'filler.bin')))

    def read_only_folder(self, below):
        folder = self.machine.path(below)
        self.mount(['mount', '--bind', folder, folder], folder)
        if subprocess.run(['mount', '-o', 'remount,bind,ro', folder]).returncode != 0:
            raise Skip('read-only remount refused')

    def programs_at(self, windows_path):
        """The all-users Programs folder, where setup.exe makes the shortcuts, at another path."""
        name = 'Common Programs'
        saved = self.machine.wine(['reg', 'query', COMMON_SHELL_FOLDERS, '/v', name]).stdout.decode(errors='replace')
        original = [l.split('REG_EXPAND_SZ')[-1].strip() for l in saved.splitlines() if 'REG_EXPAND_SZ' in l]
        # Both views of the registry: a 32-bit program's shell may read either.
        views = ['/reg:32', '/reg:64'] if self.machine.wow64 else ['/reg:32']
        for view in views:
            # In UTF-8, so that a path beyond the code page reaches the registry whole.
            self.machine.wine(['reg', 'add', COMMON_SHELL_FOLDERS, '/v', name, '/t', 'REG_EXPAND_SZ', '/d',
                               windows_path, '/f', view], env=ENGLISH)
            restore = (['reg', 'add', COMMON_SHELL_FOLDERS, '/v', name, '/t', 'REG_EXPAND_SZ', '/d', original[0],
                        '/f', view] if original else ['reg', 'delete', COMMON_SHELL_FOLDERS, '/v', name, '/f', view])
            self.undo.append(lambda restore=restore: self.machine.wine(restore, env=ENGLISH))

    def programs_outside_the_code_page(self):
        """The all-users Programs folder at a path that the ANSI code page cannot spell."""
        self.unicode_base = os.path.join(self.machine.prefix, 'drive_c', 'Jiří Čermák')
        os.makedirs(os.path.join(self.unicode_base, 'Programs'))
        self.undo.append(lambda: shutil.rmtree(self.unicode_base, ignore_errors=True))
        self.programs_at('C:\\Jiří Čermák\\Programs')

    def programs_unreachable(self):
        self.programs_at(r'Q:\Start Menu\Programs')  # a drive the prefix does not have

    def programs_too_long(self):
        # The programs folder fits, "\Veridane Screensaver" after it does not.
        self.long_base = os.path.join(self.machine.prefix, 'drive_c', 'long')
        name = 'p' * (245 - len('C:\\long\\'))
        os.makedirs(os.path.join(self.long_base, name))
        self.undo.append(lambda: shutil.rmtree(self.long_base, ignore_errors=True))
        self.programs_at('C:\\long\\' + name)

    def shortcut_folder_is_a_link(self):
        self.elsewhere = os.path.join(self.machine.work, 'elsewhere')
        shutil.rmtree(self.elsewhere, ignore_errors=True)
        os.makedirs(self.elsewhere)
        os.symlink(self.elsewhere, self.machine.shortcut_folder())

    def finish(self):
        for undo in reversed(self.undo):
            undo()
        self.undo = []


# --- how a row drives the installer ---
def to_install_page(app):
    app.click('forward')
    app.click('forward')


def install(app):
    to_install_page(app)
    app.click('forward')
    return app.wait_for_result()


def install_asking_to_end_the_session(app):
    to_install_page(app)
    move_pointer(*app.centre('forward'))
    xdo('click', '1')
    answer = app.machine.wine([app.machine.probe, 'endsession']).stdout.decode().strip()
    expect('the window while installing', app.state()['title']['text'], PAGES_EN[3][0])
    expect('a logoff or shutdown while installing', answer, 'endsession 0')
    result = app.wait_for_result()
    answer = app.machine.wine([app.machine.probe, 'endsession']).stdout.decode().strip()
    expect('a logoff or shutdown after the installation', answer, 'endsession 1')
    return result


def install_pressing_keys_all_along(app):
    """Enter and Alt+F4 again and again from the Install click on, the moment the
    result arrives included: the window may close only from the result page."""
    to_install_page(app)
    move_pointer(*app.centre('forward'))
    xdo('click', '1')
    pages = []
    stop = threading.Event()

    def watch():
        while not stop.is_set():
            s = app.state()
            # A window taken down as it is looked at shows no title, or no title control.
            title = s.get('title', {}).get('text') if s else None
            if title:
                pages.append(title)
            time.sleep(0.05)

    watcher = threading.Thread(target=watch)
    watcher.start()
    deadline = time.time() + 20
    while app.proc.poll() is None and time.time() < deadline:
        xdo('key', 'Return', 'alt+F4')
        time.sleep(0.03)
    stop.set()
    watcher.join()
    results = [p for p in pages if p not in (PAGES_EN[2][0], PAGES_EN[3][0])]
    if app.proc.poll() is None:
        raise AssertionError('the keys never closed the window')
    return (results[-1] if results else None), None


# After a burst of clicks there is nothing to wait for: the fault would be a
# second move, so the burst is given this long to make one.
AFTER_A_BURST = 0.8


def double_click_on_continue(app):
    for button, clicks, delay, what, page in (
            ('forward', 2, 80, 'after a double-click on Continue', PAGES_EN[1]),
            ('forward', 8, 40, 'after a burst of clicks on Accept', PAGES_EN[2]),
            ('back', 6, 40, 'after a burst of clicks on Back', PAGES_EN[1])):
        move_pointer(*app.centre(button))
        xdo('click', '--repeat', clicks, '--delay', delay, '1')
        time.sleep(AFTER_A_BURST)
        expect(what, app.page(), page)
    app.click('forward')
    app.click('forward')
    return app.wait_for_result()


def passive_run(app):
    """/SILENT: the installing page from the start, then the result, and the window
    closes by itself; nobody clicks."""
    with app.watch() as seen:
        app.proc.exit_code(seconds=20)
    titles = [t for i, t in enumerate(seen.titles()) if i == 0 or seen.titles()[i - 1] != t]
    expect('pages a passive installation shows', titles[0] in (PAGES_EN[3][0], PAGES_EN[4][0]) and
           titles[-1] == PAGES_EN[4][0] and PAGES_EN[0][0] not in titles, True)
    return titles[-1], None


def run_silently(machine, program, args):
    """setup.exe /S: no window may show at any time; the exit code tells the result."""
    with machine.start(program, args) as started:
        shown = []
        while started.poll() is None:
            found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', 'Veridane'],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.split()
            shown += found
            time.sleep(0.05)
        code = started.exit_code()
    if shown:
        raise AssertionError('a silent installation showed a window')
    return code


# --- what a row expects afterwards: a list of problems, empty when all is well ---
def unchanged(run, before, after):
    return differences(before, after)


def payload(i):
    return read(os.environ['QCI_PAYLOAD%d' % i])


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def installed(run, before, after, shortcuts=True, sound_library=True, uses=1):
    m = run.machine
    problems = []
    for i, f in enumerate(FILES, start=1):
        if i == 2 and not sound_library:
            continue
        if not os.path.exists(m.path(f)) or read(m.path(f)) != payload(i):
            problems.append(f + ' is not the payload')
        problems += [f + s + ' is left' for s in LEFTOVER_SUFFIXES if os.path.exists(m.path(f + s))]
    if m.wow64:
        problems += [f + ' in the 32-bit folder' for f in ('syswow64/Veridane.scr', 'syswow64/fmod.dll')
                     if os.path.exists(m.path(f))]
    folder = m.shortcut_folder()
    links = sorted(os.listdir(folder)) if os.path.isdir(folder) and not os.path.islink(folder) else None
    want = ['Uninstall the screensaver.lnk', 'Veridane Screensaver.lnk'] if shortcuts else None
    if links != want:
        problems.append('shortcuts %s, want %s' % (links, want))
    registry = m.registry()
    if len([l for l in registry if l.startswith('uninstall ') and 'absent' not in l]) != ENTRY_VALUES:
        problems.append('uninstall entry: %s' % [l for l in registry if l.startswith('uninstall')])
    count = 'shared c:\\windows\\system32\\fmod.dll 4 %02x000000' % uses
    if not any(l.lower().startswith(count) for l in registry):
        problems.append('the sound library use count: %s' % [l for l in registry if l.startswith('shared')])
    problems += ['a folder at the root ' + r for r in (os.path.join(m.prefix, 'drive_c'), '/')
                 if os.path.lexists(os.path.join(r, 'Veridane Screensaver'))]
    return problems


def without_shortcuts(run, before, after):
    return installed(run, before, after, shortcuts=False)


LOG = 'qci-setup.log'  # at the root of drive C:


def logged(run, lines):
    """The problems with the log at C:\\qci-setup.log: each of lines must be in it."""
    path = os.path.join(run.machine.prefix, 'drive_c', LOG)
    if not os.path.exists(path):
        return ['no log at ' + path]
    with open(path, encoding='utf-8-sig') as f:
        text = f.read()
    os.remove(path)
    stamp = r'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} '
    problems = ['a line without its time: %r' % l for l in text.splitlines() if not re.match(stamp, l)]
    return problems + ['not in the log: %r' % l for l in lines if l not in text]


def installed_with_a_log(run, before, after):
    return installed(run, before, after) + logged(run, [
        'Placed: C:\\windows\\system32\\Veridane.scr', 'Placed: C:\\windows\\system32\\fmod.dll',
        'Placed: C:\\windows\\Installer\\Veridane UnInstaller.exe', 'Veridane Screensaver.lnk',
        'Value written: SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veridane\\DisplayName',
        'Journal written', 'Committed', 'Exit code 0'])


def failure_logged(run, before, after):
    return unchanged(run, before, after) + logged(run, [
        'Cannot place C:\\windows\\system32\\Veridane.scr: error 32: ', 'Rolled back', 'Exit code 5'])


def shortcuts_outside_the_code_page(run, before, after):
    """Both shortcuts at the path outside the code page, each naming its file; the
    uninstaller removes them and their folder."""
    m = run.machine
    problems = installed(run, before, after, shortcuts=False)
    folder = os.path.join(run.unicode_base, 'Programs', 'Veridane Screensaver')
    links = sorted(os.listdir(folder)) if os.path.isdir(folder) else None
    if links != ['Uninstall the screensaver.lnk', 'Veridane Screensaver.lnk']:
        problems.append('shortcuts at %s: %s' % (folder, links))
        return problems
    for name, target in (('Veridane Screensaver.lnk', 'Veridane.scr'), ('Uninstall the screensaver.lnk',
                                                                         'Veridane UnInstaller.exe')):
        data = read(os.path.join(folder, name))
        if target.encode() not in data and target.encode('utf-16-le') not in data:
            problems.append('%s does not name %s' % (name, target))
    code = m.run(r'C:\windows\Installer\Veridane UnInstaller.exe', '/S')
    if code != EXIT['installed'] or os.path.lexists(folder):
        problems.append('the uninstaller: exit %d, the folder %s' % (code, 'left' if os.path.lexists(folder) else 'gone'))
    return problems


def nothing_through_the_link(run, before, after):
    problems = installed(run, before, after, shortcuts=False)
    if os.listdir(run.elsewhere):
        problems.append('written through the link: %s' % os.listdir(run.elsewhere))
    return problems


def nothing_at_the_cut_off_path(run, before, after):
    problems = installed(run, before, after, shortcuts=False)
    made = [os.path.join(d, f) for d, dirs, files in os.walk(run.long_base) for f in files + dirs]
    if len(made) != 1:  # the programs folder itself
        problems.append('made at a cut-off path: %s' % made)
    return problems


def sound_library_after_a_restart(run, before, after):
    """In use, the old library stays and the complete new one waits beside it until
    the next start, which puts it in place."""
    m = run.machine
    # The copy that was there without a count is somebody's: two uses.
    problems = installed(run, before, after, sound_library=False, uses=2)
    fmod = m.path('system32/fmod.dll')
    if read(fmod) != PREVIOUS['system32/fmod.dll']:
        problems.append('the library in use was changed')
    waiting = fmod + '.qci-new'
    if not os.path.exists(waiting) or read(waiting) != payload(2):
        problems.append('no complete replacement waits')
    pending = [l for l in m.registry() if l.startswith('pending ')]
    if not pending or 'fmod.dll.qci-new'.encode('utf-16-le').hex() not in pending[0]:
        problems.append('the replacement is not scheduled: %s' % pending)
    run.finish()  # the program lets go of the library
    m.wine(['wineboot', '-r'])
    if read(fmod) != payload(2) or os.path.exists(waiting):
        problems.append('after the restart the library is not the new one')
    return problems


def rows():
    return [
        Row('damaged stream 1', PACKAGE, unchanged, ['previous'], program=1),
        Row('damaged stream 2', PACKAGE, unchanged, ['previous'], program=2),
        Row('damaged stream 3', PACKAGE, unchanged, ['previous'], program=3),
        Row('full disk while writing the screensaver', SPACE, unchanged, [('full_disk', 'system32', 8192)]),
        Row('full disk while writing the sound library', SPACE, unchanged, [('full_disk', 'system32', 28672)]),
        Row('full disk while writing the uninstaller', SPACE, unchanged,
            ['previous', ('full_disk', 'Installer', 8192)]),
        Row('read-only Installer folder', ACCESS, unchanged, ['previous', ('read_only_folder', 'Installer')],
            prefixes=('win64',)),
        Row('read-only sound library', ACCESS, unchanged, ['previous', ('read_only', 'system32/fmod.dll')]),
        Row('sound library in use', SUCCESS, sound_library_after_a_restart,
            ['previous', ('held', 'system32/fmod.dll')], code=EXIT['restart']),
        Row('screensaver in use', ACCESS, unchanged, ['previous', ('held', 'system32/Veridane.scr')]),
        Row('uninstaller in use', ACCESS, unchanged, ['previous', ('held', 'Installer/Veridane UnInstaller.exe')],
            prefixes=('win64',)),
        Row('programs folder unreachable', SUCCESS, without_shortcuts, ['programs_unreachable']),
        Row('programs folder outside the code page', SUCCESS, shortcuts_outside_the_code_page,
            ['programs_outside_the_code_page'], args=('/S',)),
        Row('programs folder path too long', SUCCESS, nothing_at_the_cut_off_path, ['programs_too_long'],
            prefixes=('win64',)),
        Row('start-menu folder is a symbolic link', SUCCESS, nothing_through_the_link,
            ['shortcut_folder_is_a_link']),
        Row('logoff or shutdown asked while installing', SUCCESS, installed, [],
            drive=install_asking_to_end_the_session),
        Row('Enter and Alt+F4 all along a good installation', SUCCESS, installed, [],
            drive=install_pressing_keys_all_along),
        Row('Enter and Alt+F4 all along a failing installation', PACKAGE, unchanged, ['previous'], program=1,
            drive=install_pressing_keys_all_along),
        Row('double-click and bursts of clicks', SUCCESS, installed, [], drive=double_click_on_continue,
            prefixes=('win64',)),
        Row('silent installation', SUCCESS, installed, [], args=('/S',)),
        Row('silent installation, the switches administrators type', SUCCESS, installed, [],
            args=('/VERYSILENT', '/NORESTART', '/S', '/SUPPRESSMSGBOXES')),
        Row('silent installation, damaged stream 2', PACKAGE, unchanged, ['previous'], program=2, args=('/S',)),
        Row('silent installation, full disk', SPACE, unchanged, [('full_disk', 'system32', 8192)], args=('/S',)),
        Row('an argument not understood changes nothing', ARGUMENT, unchanged, ['previous'], args=('/S', '/bogus')),
        Row('passive installation', SUCCESS, installed, [], args=('/SILENT',), drive=passive_run),
        Row('the log of an installation', SUCCESS, installed_with_a_log, [], args=('/S', '/LOG=C:\\' + LOG)),
        Row('the log of a failure: the path and the error', ACCESS, failure_logged,
            ['previous', ('held', 'system32/Veridane.scr')], args=('/S', '/LOG=C:\\' + LOG)),
        Row('lowercase and dash switches are silent', SUCCESS, installed, [], args=('-s', '/qn', '/S')),
    ]


def check_row(machine, damaged, row):
    machine.clean()
    run = Run(machine, damaged)
    try:
        for step in row.before:
            name, args = (step, ()) if isinstance(step, str) else (step[0], step[1:])
            getattr(run, name)(*args)
        before = machine.snapshot()
        program = damaged[row.program - 1] if row.program else machine.setup
        if '/S' in row.args:
            title = body = None
            code = run_silently(machine, program, row.args)
        else:
            with Installer(machine, program=program, args=row.args) as app:
                title, body = (row.drive or install)(app)
                if body is not None:  # the page is still shown: leave it by Finish
                    app.click('forward')
                code = app.exit_code(seconds=20)
        after = machine.snapshot()
        want_title = PAGES_EN[4][0] if row.ends == SUCCESS else PAGES_EN[5][0]
        if title is not None:  # seen: a window closed by keys may go before it is looked at
            expect('result page', title, want_title)
        if body is not None:
            expect('the text of the result page', row.ends in body, True)
        expect('exit code', code, row.code)
        problems = row.state(run, before, after)
        if problems:
            raise AssertionError('the machine afterwards:\n    ' + '\n    '.join(problems))
    finally:
        run.finish()
        machine.clean()


def main():
    setup, probe, work = sys.argv[1:4]
    damaged = sys.argv[4:7]
    machine = Machine(setup, probe, work)
    prefix = 'win64' if machine.wow64 else 'win32'
    cases = [(row.name, lambda row=row: check_row(machine, damaged, row)) for row in rows() if prefix in row.prefixes]
    sys.exit(run_all(cases))


if __name__ == '__main__':
    main()
