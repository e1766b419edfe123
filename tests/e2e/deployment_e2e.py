#!/usr/bin/env python3
"""Deployment without a person at the machine: setup.exe /S, then the sample
uninstaller's switches, exit codes, log, use counts and planted links.

    deployment_e2e.py SETUP_EXE PROBE_EXE WORK_DIR

WINEPREFIX names the prefix; DISPLAY the X server (for the one question asked).
"""
import os
import re
import shutil
import stat
import subprocess
import sys

from installer_driver import (FILES, PENDING_KEY, UNINSTALL_KEY, Machine, answer, differences, digest, expect, run_all,
                              window_named)


UNINSTALLER = r'C:\windows\Installer\Veridane UnInstaller.exe'
SHARED_DLLS = r'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs'
SOUND_LIBRARY = r'C:\windows\system32\fmod.dll'
COUNTED_VALUE = 'SoundLibraryUseCounted'
SHORTCUTS = ['Uninstall the screensaver.lnk', 'Veridane Screensaver.lnk']
ALL_USERS_PROGRAMS = ('ProgramData', 'Microsoft', 'Windows', 'Start Menu', 'Programs')
# No window may wait for an answer: a silent run that asks hangs until this.
SILENT_SECONDS = 60


def windows_path(unix):
    return 'Z:' + unix.replace('/', '\\')


def all_users_folder(m):
    return os.path.join(m.prefix, 'drive_c', *ALL_USERS_PROGRAMS, 'Veridane Screensaver')


def clean(m):
    m.clean()
    folder = all_users_folder(m)
    if os.path.islink(folder):
        os.remove(folder)
    else:
        shutil.rmtree(folder, ignore_errors=True)


def silent(m, program, *args):
    """The whole exit code (Wine's own exit status keeps only 8 bits); a run that
    waits for an answer fails when its time is up."""
    return m.run(program, *args, seconds=SILENT_SECONDS)


def install(m):
    expect('setup.exe /S', silent(m, m.setup, '/S'), 0)


def uninstall(m, *args):
    return silent(m, UNINSTALLER, *args)


def count(m):
    """The sound library's count as (type, data), or None."""
    out = m.wine(['reg', 'query', SHARED_DLLS, '/v', SOUND_LIBRARY, '/reg:32']).stdout.decode(errors='replace')
    for line in out.splitlines():
        m = re.match(r'\s+(.*?)\s{4}(REG_\w+)\s{4}(.*)$', line)
        if m and m.group(1).lower() == SOUND_LIBRARY.lower():
            return m.group(2), m.group(3).strip()
    return None


def set_count(m, kind, data):
    m.wine(['reg', 'add', SHARED_DLLS, '/v', SOUND_LIBRARY, '/t', kind, '/d', data, '/f', '/reg:32'])


def installed(m):
    return m.touched_places()['files'] == list(FILES)


def pending(m):
    return m.wine(['reg', 'query', PENDING_KEY, '/v', 'PendingFileRenameOperations']).stdout.decode(errors='replace')


def restart(m):
    m.wine(['wineboot', '-r'])


def silent_uninstallation_leaves_every_place_as_before(m):
    clean(m)
    # The platform's key of use counts, there on every Windows: not the installation's to remove.
    m.wine(['reg', 'add', SHARED_DLLS, '/f', '/reg:32'])
    before = m.snapshot()
    install(m)
    expect('installed', installed(m), True)
    log = os.path.join(m.work, 'uninstall.log')
    if os.path.exists(log):
        os.remove(log)
    expect('uninstaller /S', uninstall(m, '/S', '/LOG=' + windows_path(log)), 0)
    expect('its own deletion waits for the restart', 'Veridane UnInstaller.exe' in pending(m), True)
    restart(m)
    expect('every place as before', differences(before, m.snapshot()), [])
    with open(log, 'rb') as f:
        text = f.read()
    expect('the log is UTF-8 with its mark', text[:3], b'\xef\xbb\xbf')
    lines = text[3:].decode('utf-8').split('\r\n')
    expect('the log ends with the exit code', lines[-2].endswith('Exit code 0'), True)
    removed = [l for l in lines if 'Removed ' in l and 'Veridane.scr' in l]
    expect('the screensaver\'s removal logged', len(removed), 1)
    clean(m)


def uninstalling_twice_keeps_another_products_library(m):
    clean(m)
    fmod = m.path('system32/fmod.dll')
    with open(fmod, 'wb') as f:
        f.write(b'another product\'s sound library')
    set_count(m, 'REG_DWORD', '1')
    install(m)
    expect('uses after installing', count(m), ('REG_DWORD', '0x2'))
    expect('first uninstallation', uninstall(m, '/S'), 0)
    expect('uses after the first', count(m), ('REG_DWORD', '0x1'))
    expect('second uninstallation', uninstall(m, '/S'), 0)
    expect('uses after the second', count(m), ('REG_DWORD', '0x1'))
    expect('the library stays for the other product', os.path.exists(fmod), True)
    clean(m)


def the_count_decides_by_what_it_says(m):
    """Whatever another installer left in the count: the library goes only with a count of exactly one."""
    rows = [
        # written after installing, then what the uninstallation leaves, and whether fmod.dll stays
        ('REG_DWORD', '1', None, False),
        ('REG_DWORD', '3', ('REG_DWORD', '0x2'), True),
        ('REG_DWORD', '0xFFFFFFFF', ('REG_DWORD', '0xffffffff'), True),
        ('REG_SZ', '3', ('REG_SZ', '2'), True),
        ('REG_SZ', '1', None, False),
        ('REG_BINARY', 'deadbeef', ('REG_BINARY', 'DEADBEEF'), True),
        ('REG_SZ', 'many', ('REG_SZ', 'many'), True),
    ]
    failures = []
    for kind, data, after, stays in rows:
        clean(m)
        install(m)
        set_count(m, kind, data)
        code = uninstall(m, '/S')
        left = count(m)
        # reg prints a value's bytes in either case.
        got = (code, left and (left[0], left[1].lower()), os.path.exists(m.path('system32/fmod.dll')))
        after = after and (after[0], after[1].lower())
        if got != (0, after, stays):
            failures.append('%s %s: got %r, want %r' % (kind, data, got, (0, after, stays)))
    clean(m)
    expect('counts', failures, [])


def no_planted_link_is_followed(m):
    """Links at the leftover names, in the system folder and in the Start-menu folder, point at
    a read-only file outside: it stays byte for byte, read-only, and still there."""
    clean(m)
    install(m)
    target = os.path.join(m.work, 'somebody else\'s file')
    if os.path.exists(target):
        os.chmod(target, 0o644)
        os.remove(target)
    with open(target, 'wb') as f:
        f.write(b'not the installer\'s')
    os.chmod(target, 0o444)
    before = (digest(target), stat.S_IMODE(os.stat(target).st_mode))
    plants = [os.path.join(m.shortcut_folder(), 'Uninstall the screensaver.lnk.qci-old'),
              m.path('system32/Veridane.scr.qci-old'), m.path('system32/fmod.dll.qci-new')]
    for p in plants:
        os.symlink(target, p)
    uninstall(m, '/S')
    expect('the target', (digest(target), stat.S_IMODE(os.stat(target).st_mode)), before)
    for p in plants:
        if os.path.lexists(p):
            os.remove(p)
    os.chmod(target, 0o644)
    os.remove(target)
    clean(m)


def both_programs_folders(m):
    """The folder goes from the all-users Programs folder and from the user's own."""
    clean(m)
    install(m)
    common, own = m.shortcut_folder(), m.user_shortcut_folder()
    # What an earlier installation made in the user's own Programs folder.
    os.makedirs(own)
    for name in SHORTCUTS:
        shutil.copy(os.path.join(common, name), own)
    expect('uninstaller /S', uninstall(m, '/S'), 0)
    expect('the user\'s folder', os.path.lexists(own), False)
    expect('the all-users folder', os.path.lexists(common), False)
    # A linked all-users folder is not entered.
    install(m)
    shutil.rmtree(common)
    elsewhere = os.path.join(m.work, 'elsewhere')
    shutil.rmtree(elsewhere, ignore_errors=True)
    os.makedirs(elsewhere)
    for name in SHORTCUTS:
        open(os.path.join(elsewhere, name), 'w').close()
    os.symlink(elsewhere, common)
    uninstall(m, '/S')
    expect('files behind the link', sorted(os.listdir(elsewhere)), SHORTCUTS)
    os.remove(common)
    shutil.rmtree(elsewhere)
    clean(m)


def command_lines(m):
    taken = os.path.join(m.work, 'taken.log')
    with open(taken, 'wb') as f:
        f.write(b'somebody\'s log')
    # A folder on the way to the log that leads elsewhere.
    linked, elsewhere = os.path.join(m.work, 'linked logs'), os.path.join(m.work, 'elsewhere logs')
    for p in (linked, elsewhere):
        if os.path.islink(p):
            os.remove(p)
        shutil.rmtree(p, ignore_errors=True)
    os.makedirs(elsewhere)
    os.symlink(elsewhere, linked)
    # The system directory: a plain name that the handle of a 32-bit program gives
    # as the 32-bit folder's.
    logs = [os.path.join(m.prefix, 'drive_c', 'windows', 'system32', 'u.log')]
    for log in logs:
        if os.path.exists(log):
            os.remove(log)
    rows = [
        # arguments, exit code, still installed afterwards
        (['/s'], 0, False),
        (['-VERYSILENT'], 0, False),
        (['/qn', '/NORESTART', '/SuppressMsgBoxes'], 0, False),
        (['/passive'], 0, False),
        (['/S', '/x'], 87, True),
        (['/S', '/?'], 0, True),
        (['/S', '/LOG=' + windows_path(taken)], 110, True),
        (['/S', '/LOG=' + windows_path(os.path.join(m.work, 'no such folder', 'a.log'))], 110, True),
        (['/S', '/LOG=' + windows_path(os.path.join(linked, 'a.log'))], 110, True),
        (['/S', r'/LOG=C:\windows\system32\u.log'], 0, False),
    ]
    failures = []
    for args, code, stays in rows:
        clean(m)
        install(m)
        got = (uninstall(m, *args), installed(m))
        if got != (code, stays):
            failures.append('%s: got %r, want %r' % (' '.join(args), got, (code, stays)))
    with open(taken, 'rb') as f:
        expect('the log that was there', f.read(), b'somebody\'s log')
    os.remove(taken)
    expect('the folder behind the link', os.listdir(elsewhere), [])
    os.remove(linked)
    os.rmdir(elsewhere)
    for log in logs:
        expect('the log at ' + log, os.path.exists(log), True)
        if os.path.exists(log):
            os.remove(log)
    clean(m)
    expect('command lines', failures, [])


def default_log_takes_the_next_number(m):
    clean(m)
    install(m)
    temp = [os.path.join(dirpath, d) for dirpath, dirs, _ in os.walk(os.path.join(m.prefix, 'drive_c', 'users'))
            for d in dirs if d == 'Temp']
    expect('one temp folder', len(temp), 1)
    logs = lambda: sorted(n for n in os.listdir(temp[0]) if n.startswith('Veridane Screensaver Uninstall '))
    old = logs()
    expect('uninstaller /S /LOG', uninstall(m, '/S', '/LOG'), 0)
    new = [n for n in logs() if n not in old]
    expect('one new log', len(new), 1)
    expect('its name', re.match(r'Veridane Screensaver Uninstall \d{4}-\d\d-\d\d #\d{3}\.log$', new[0]) is not None,
           True)
    os.remove(os.path.join(temp[0], new[0]))
    clean(m)


def declined_changes_nothing(m):
    clean(m)
    install(m)
    before = m.snapshot()
    with m.start(UNINSTALLER) as started:
        answer(window_named('^Veridane Screensaver$'), 'n')
        expect('uninstaller exit code on No', started.exit_code(20), 1602)
    expect('every place as it was', differences(before, m.snapshot()), [])
    clean(m)


def closing_message(m, program):
    """Runs the uninstaller shown, answers Yes, and returns its closing message and exit code."""
    with m.start(program) as started:
        question = window_named('^Veridane Screensaver$')
        answer(question, 'y')
        box = window_named('^Veridane Screensaver$', besides=question)
        said = m.box_text('Veridane Screensaver', until=lambda text: 'removed from' in text)
        answer(box, 'Return')
        return said, started.exit_code(20)


def a_held_screensaver_goes_at_the_restart(m):
    """Silent, the exit code says so; shown, the closing message too: the
    screensaver stays, and can run, until then."""
    for shown in (False, True):
        clean(m)
        install(m)
        holder = m.hold(m.system_alias + '/Veridane.scr')
        try:
            if shown:
                said, code = closing_message(m, UNINSTALLER)
                # The probe shows each line break as "~".
                expect('the closing message', said,
                       'Veridane Screensaver has been removed from your computer.~'
                       'Some of its files are in use and go when Windows starts again.~'
                       'This uninstaller itself goes when Windows starts again.')
            else:
                code = uninstall(m, '/S')
        finally:
            holder.stdin.close()
            holder.wait()
        expect('uninstaller exit code', code, 3010)
        expect('the screensaver waits for the restart', 'Veridane.scr' in pending(m), True)
        restart(m)
        expect('gone after the restart', os.path.exists(m.path('system32/Veridane.scr')), False)
    clean(m)


def a_copy_removes_the_installed_uninstaller(m):
    """A copy of the uninstaller run from elsewhere under another name (an
    administrator's tools folder) removes the installed one, at once since nothing
    runs it, and leaves itself alone: it is not the product's, and nothing waits
    for the restart. Its closing message says nothing goes then."""
    installed_uninstaller = m.path('Installer/Veridane UnInstaller.exe')
    tools = os.path.join(m.work, 'tools')
    os.makedirs(tools, exist_ok=True)
    copy = os.path.join(tools, 'remove veridane.exe')
    for shown in (False, True):
        clean(m)
        install(m)
        shutil.copyfile(installed_uninstaller, copy)
        if shown:
            said, code = closing_message(m, windows_path(copy))
            expect('the closing message', said, 'Veridane Screensaver has been removed from your computer.')
            expect('the copy\'s exit code', code, 0)
        else:
            expect('the copy /S', silent(m, windows_path(copy), '/S'), 0)
        expect('the installed uninstaller removed at once', os.path.exists(installed_uninstaller), False)
        expect('nothing waits for the restart', 'PendingFileRenameOperations' in pending(m), False)
        restart(m)
        expect('the copy stays', os.path.exists(copy), True)
        os.remove(copy)
    clean(m)


SCENARIOS = [silent_uninstallation_leaves_every_place_as_before, uninstalling_twice_keeps_another_products_library,
             the_count_decides_by_what_it_says, no_planted_link_is_followed, both_programs_folders, command_lines,
             default_log_takes_the_next_number, declined_changes_nothing, a_held_screensaver_goes_at_the_restart,
             a_copy_removes_the_installed_uninstaller]


def main():
    machine = Machine(*sys.argv[1:4])
    sys.exit(run_all([(s.__name__, lambda s=s: s(machine)) for s in SCENARIOS],
                     finally_each=lambda: clean(machine)))


if __name__ == '__main__':
    main()
