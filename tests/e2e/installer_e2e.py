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

from installer_driver import (CZECH, DOUBLE_CLICK_PAUSE, ENGLISH, EXIT, FILES, KEY_SETTLE, PAGES_CS, PAGES_EN,
                              PENDING_KEY, UNINSTALL_KEY, UNINSTALLER, Installer, Machine, answer, ended, expect,
                              move_pointer, run_all, screenshot, wait_until, window_named, xdo)

# Each scenario takes the Machine of the run.


def walk_forward_and_back(m):
    m.clean()
    with Installer(m) as app:
        expect('page 0', app.page(), PAGES_EN[0])
        shot = screenshot(app)
        # The page picture's band behind the buttons, between them; the title's accent corner.
        expect('band row 170 of the page', shot(100, 45 + 170), (0, 132, 0))
        expect('band row 171 of the page', shot(100, 45 + 171) != (0, 132, 0), True)
        expect('the title ornament corner', shot(12, 45 + 12), (0, 255, 0))
        app.focus()
        app.key('Return', changes=True)  # the dialog keys: Enter forwards, Escape goes back
        expect('page 1 by Enter', app.page(), PAGES_EN[1])
        app.key('Escape', changes=True)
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
        expect('exit code after Close', app.exit_code(), EXIT['closed'])


def a_held_key_moves_one_page(m):
    """The key-downs that a held key repeats move no further page: no licence accepted
    and no installation started by one long press."""
    m.clean()
    with Installer(m) as app:
        app.focus()
        for key, want in (('Return', PAGES_EN[1]), ('Escape', PAGES_EN[0])):
            xdo('keydown', key)
            time.sleep(1.5)  # well past the X server's repeat delay
            xdo('keyup', key)
            time.sleep(KEY_SETTLE)
            expect('page after %s held' % key, app.page(), want)
    expect('nothing installed', m.touched_places(), {'files': [], 'folder': None, 'key': False})


def leave_by_a_window_in_front(m, app):
    front = subprocess.Popen(['wine', m.probe, 'front', '1'], stdout=subprocess.DEVNULL)
    wait_until(lambda: app.shown()[1], lambda fg: not fg, seconds=5)
    front.wait()
    x0, y0, _, _ = app.state()['window']
    move_pointer(x0 + 250, y0 + 20)  # the header band: no control under it
    xdo('click', '1')


def leave_by_a_minimize(m, app):
    window = window_named('^Veridane Screensaver Installer$')
    xdo('windowminimize', window)
    time.sleep(KEY_SETTLE)
    xdo('windowactivate', window)


def the_focus_comes_back_to_its_button(m):
    """Another window in front, then the installer's again, or a minimize and a
    restore: the button that had the focus has it again and takes Space."""
    m.clean()
    for leave in (leave_by_a_window_in_front, leave_by_a_minimize):
        with Installer(m) as app:
            app.focus()
            app.key('Return', changes=True)
            app.key('shift+Tab')  # from Accept to Decline
            leave(m, app)
            wait_until(lambda: app.shown()[1], bool, seconds=2)
            app.key('space', changes=True)
            expect('page after Space on Decline, %s' % leave.__name__, app.page(), PAGES_EN[0])


def install_ignoring_keys_during_the_installation(m):
    m.clean()
    with Installer(m) as app:
        app.click('forward')
        app.click('forward')
        app.focus()
        x, y = app.centre('forward')
        move_pointer(x, y)
        with app.watch() as seen:
            # The keys go in the same burst as the Install click, behind it in the
            # queue: the installation lasts about a second, far longer.
            xdo('click', '1', 'key', 'Escape', 'alt+F4', 'Return')
            s = app.wait_for_title('Finished')
            expect('the installer still runs after Escape, Alt+F4 and Enter', app.proc.poll(), None)
            expect('progress bar hidden', s['progress']['visible'], False)
            expect('page 4', app.page(), PAGES_EN[4])
            xdo('key', 'Return')  # Finish
            expect('exit code after Enter on Finish', app.exit_code(), 0)
    titles = seen.titles()
    expect('pages seen', [t for i, t in enumerate(titles) if i == 0 or titles[i - 1] != t],
           ['About to install', 'Installing...', 'Finished'])
    # The probe reads the controls while the page changes: of the installing page's
    # states, the one it keeps for a second is the one laid out.
    installing = [(s['progress']['visible'], s['buttons'][2]['enabled'], s['body']['rect'][3])
                  for s in seen.states if s['title']['text'] == 'Installing...']
    expect('progress bar shown, forward disabled, body text box 64 high, while installing',
           (True, False, 64) in installing, True)
    for f in FILES:
        expect(f + ' installed', os.path.exists(m.path(f)), True)
    folder = m.shortcut_folder()
    expect('shortcuts', sorted(os.listdir(folder)), ['Uninstall the screensaver.lnk', 'Veridane Screensaver.lnk'])
    expect('uninstall entry', m.wine(['reg', 'query', UNINSTALL_KEY]).returncode, 0)


def failure_page_finishes(m):
    """The access page, for an uninstaller that another program holds open."""
    m.clean()
    with open(m.path('Installer/Veridane UnInstaller.exe'), 'wb') as f:
        f.write(b'an uninstaller in use\n')
    holder = m.hold('Installer/Veridane UnInstaller.exe')
    try:
        with Installer(m) as app:
            for _ in range(3):
                app.click('forward')
            s = app.wait_for_title('Installation failed')
            expect('page 5 text',
                   s['body']['text'].startswith('The installation process has failed.~~You have probably'), True)
            app.click('forward')
            expect('exit code after Finish on page 5: the failure code', app.exit_code(), EXIT['access'])
    finally:
        holder.stdin.close()
        holder.wait()
        m.clean()


def drag_moves_the_window(m):
    m.clean()
    with Installer(m) as app:
        # A press soon after a click on the header comes as a double-click.
        for name, y, clicked in (('header band', 20, False), ('page panel', 47, False),
                                 ('header band after a click', 20, True)):
            time.sleep(DOUBLE_CLICK_PAUSE)
            x0, y0, _, _ = app.state()['window']
            move_pointer(x0 + 150, y0 + 1 + y)
            if clicked:
                xdo('click', '1')
            xdo('mousedown', '1')
            # The drag at a hand's pace: a press, then four steps.
            time.sleep(0.1)
            for step in range(1, 5):
                move_pointer(x0 + 150 + 10 * step, y0 + 1 + y + 7 * step)
                time.sleep(0.05)
            xdo('mouseup', '1')
            x1, y1, _, _ = wait_until(lambda: app.state()['window'],
                                      lambda w: (w[0] - x0, w[1] - y0) == (40, 28), seconds=3)
            expect('moved by a drag on the ' + name, (x1 - x0, y1 - y0), (40, 28))
        app.key('Escape')
        app.exit_code()


SW_SHOWMAXIMIZED = 3


def a_maximized_start_keeps_its_size(m):
    """Started maximized, as a shortcut set to "Maximized" or start /max starts it, the
    window stays the one size it is laid out for (on Windows a maximized popup fills
    the screen, its controls left where they were)."""
    m.clean()
    env = dict(ENGLISH, QCI_PROBE_SHOW=str(SW_SHOWMAXIMIZED))
    with Installer(m, env=env) as app:
        zoomed = wait_until(lambda: m.wine([m.probe, 'zoomed']).stdout.decode().split(), lambda z: z == ['zoomed', '0'],
                            seconds=3)
        expect('maximized after a maximized start', zoomed, ['zoomed', '0'])
        x0, y0, x1, y1 = app.state()['window']
        expect('size after a maximized start', (x1 - x0, y1 - y0), (502, 262))
        app.key('Escape')
        app.exit_code()


def www_opens_the_home_page(m):
    m.clean()
    record = os.path.join(m.work, 'browser-record.txt')
    browser = os.path.join(m.work, 'stand-in-browser')
    if os.path.exists(record):
        os.remove(record)
    with open(browser, 'w') as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\n' % record)
    os.chmod(browser, 0o755)
    m.wine(['reg', 'add', r'HKCU\Software\Wine\WineBrowser', '/v', 'Browsers', '/d', browser, '/f'])
    try:
        with Installer(m) as app:
            before = app.page()
            app.click('www')
            wait_until(lambda: os.path.exists(record), bool, seconds=15, interval=0.2)
            expect('the browser was started', os.path.exists(record), True)
            # The stand-in writes its one line at once, once the file is made.
            address = wait_until(lambda: read_text(record), lambda text: text.endswith('\n'), seconds=5)
            expect('address given to the browser', address.strip(), os.environ['QCI_HOME_PAGE'])
            expect('the wizard stays where it is', app.page(), before)
            app.key('Escape')
            app.exit_code()
    finally:
        m.wine(['reg', 'delete', r'HKCU\Software\Wine\WineBrowser', '/v', 'Browsers', '/f'])


def read_text(path):
    with open(path) as f:
        return f.read()


def czech_texts_and_shortcut_names(m):
    m.clean()
    with Installer(m, CZECH) as app:
        expect('Czech page 0', app.page(), PAGES_CS[0])
        app.click('forward')
        expect('Czech page 1', app.page(), PAGES_CS[1])
        app.click('forward')
        expect('Czech page 2', app.page(), PAGES_CS[2])
        app.click('forward')
        app.wait_for_title('Dokončeno')
        app.click('forward')
        expect('exit code', app.exit_code(), 0)
    names = sorted(os.listdir(m.shortcut_folder()))
    expect('Czech shortcut names', names, sorted(['Spustit spořič Veridane.lnk', 'Odinstalovat.lnk']))
    m.clean()


def install_by_the_wizard(m, env=ENGLISH):
    with Installer(m, env) as app:
        for _ in range(3):
            app.click('forward')
        app.wait_for_result()
        app.click('forward')  # Finish
        expect('installer exit code', app.exit_code(), 0)


def uninstall_restores_every_place(m):
    m.clean()
    m.wine(['reg', 'delete', PENDING_KEY, '/v', 'PendingFileRenameOperations', '/f'])
    before = m.touched_places()
    install_by_the_wizard(m)
    expect('installed', m.touched_places()['key'], True)
    expect('uninstaller exit code', m.run_uninstaller(), 0)
    after = m.touched_places()
    expect('system files and shortcuts after uninstalling', (after['files'], after['folder'], after['key']),
           (['Installer/Veridane UnInstaller.exe'], before['folder'], before['key']))
    pending = m.wine(['reg', 'query', PENDING_KEY, '/v', 'PendingFileRenameOperations']).stdout.decode('utf-8',
                                                                                                     'replace')
    expect('the uninstaller goes at the next start', 'Veridane UnInstaller.exe' in pending, True)
    m.wine(['wineboot', '-r'])  # a restart of the prefix
    expect('every place as before', m.touched_places(), before)


def uninstall_with_parts_already_gone(m):
    m.clean()
    install_by_the_wizard(m, CZECH)
    os.remove(m.path('system32/fmod.dll'))
    os.remove(os.path.join(m.shortcut_folder(), 'Odinstalovat.lnk'))
    # The Czech message box says "&Ano" for yes.
    expect('uninstaller exit code', m.run_uninstaller(CZECH, confirm='a', title='Spořič obrazovky Veridane', yes='a'),
           0)
    after = m.touched_places()
    expect('the rest removed', (after['files'], after['folder'], after['key']),
           (['Installer/Veridane UnInstaller.exe'], None, False))
    m.clean()


def uninstall_declined_changes_nothing(m):
    m.clean()
    install_by_the_wizard(m)
    before = m.touched_places()
    expect('uninstaller exit code when declined', m.run_uninstaller(confirm='n'), EXIT['closed'])
    expect('nothing removed', m.touched_places(), before)
    m.clean()


def uninstall_waits_for_an_unfinished_rollback(m):
    """A journal that cannot be undone yet (here a folder at its name, which cannot be
    removed) stops the uninstaller before it removes anything, and its closing message
    says so: nothing was removed, and nothing goes at the next restart."""
    m.clean()
    install_by_the_wizard(m)
    before = m.touched_places()
    journal = m.path('Installer/Veridane Screensaver Setup.qci-journal')
    os.makedirs(journal)
    with open(os.path.join(journal, 'somebody\'s'), 'w') as f:
        f.write('x')
    try:
        with m.start(UNINSTALLER, (), ENGLISH) as started:
            question = window_named('^Veridane Screensaver$')
            answer(question, 'y')
            box = window_named('^Veridane Screensaver$', besides=question)
            said = m.box_text('Veridane Screensaver')
            expect('the closing message says nothing was removed', said.startswith('Nothing has been removed'), True)
            answer(box, 'Return')
            expect('uninstaller exit code', started.exit_code(20), EXIT['access'])
        expect('nothing removed', m.touched_places(), before)
    finally:
        shutil.rmtree(journal)
    m.clean()


def installed_screensaver_runs_and_loads_its_library(m):
    m.clean()
    install_by_the_wizard(m)
    # Started by Wine's launcher the path is the native one; a 32-bit program sees it by its alias.
    with ended(subprocess.Popen(['wine', r'C:\windows\system32\Veridane.scr', '/s'], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)) as proc:
        modules = wait_until(lambda: m.wine([m.probe, 'saver']).stdout.decode('utf-8', 'replace'),
                             lambda text: 'fmod.dll' in text.lower(), seconds=15, interval=0.3)
        expect('the full-screen saver loaded fmod.dll', 'fmod.dll' in modules.lower(), True)
        xdo('key', 'space')
        expect('the saver ends on a key, exit code', proc.wait(timeout=10), 0)
    out = m.wine([m.probe, 'preview', r'C:\windows\%s\Veridane.scr' % m.system_alias]).stdout.decode().split()
    expect('the preview', out, ['preview', 'VeridaneSaver', '0'])
    m.clean()


SHARED_DLLS = r'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs'
SOUND_LIBRARY = r'C:\windows\system32\fmod.dll'


def sound_library_uses(m):
    out = m.wine(['reg', 'query', SHARED_DLLS, '/v', SOUND_LIBRARY, '/reg:32']).stdout.decode(errors='replace')
    values = [l.split()[-1] for l in out.splitlines() if 'REG_DWORD' in l]
    return int(values[0], 16) if values else None


def installing_again_after_an_uninstallation_survives_a_restart(m):
    """The first uninstallation's pending deletion of itself must not take the new uninstaller."""
    m.clean()
    install_by_the_wizard(m)
    expect('uninstaller exit code', m.run_uninstaller(), 0)
    install_by_the_wizard(m)
    m.wine(['wineboot', '-r'])
    places = m.touched_places()
    expect('after a restart', (places['files'], places['folder'], places['key']),
           (['system32/Veridane.scr', 'system32/fmod.dll', 'Installer/Veridane UnInstaller.exe'],
            ['Uninstall the screensaver.lnk', 'Veridane Screensaver.lnk'], True))
    m.clean()


def uninstalling_keeps_a_sound_library_that_others_use(m):
    m.clean()
    with open(m.path('system32/fmod.dll'), 'wb') as f:
        f.write(b'another product\'s sound library')
    m.wine(['reg', 'add', SHARED_DLLS, '/v', SOUND_LIBRARY, '/t', 'REG_DWORD', '/d', '1', '/f', '/reg:32'])
    install_by_the_wizard(m)
    expect('uses after installing', sound_library_uses(m), 2)
    # What an installation cut short leaves beside the files goes with them.
    for f in ('system32/Veridane.scr.qci-old', 'Installer/Veridane UnInstaller.exe.qci-new'):
        open(m.path(f), 'wb').close()
    expect('uninstaller exit code', m.run_uninstaller(), 0)
    expect('uses after uninstalling', sound_library_uses(m), 1)
    expect('the library stays for the other product', os.path.exists(m.path('system32/fmod.dll')), True)
    left = [f for f in ('system32/Veridane.scr', 'system32/Veridane.scr.qci-old',
                        'Installer/Veridane UnInstaller.exe.qci-new') if os.path.exists(m.path(f))]
    expect('the rest removed', left, [])
    m.clean()


def uninstalling_follows_no_link(m):
    """A Start-menu folder that became a link leads elsewhere: nothing there is removed."""
    m.clean()
    install_by_the_wizard(m)
    folder = m.shortcut_folder()
    elsewhere = os.path.join(m.work, 'somebody else')
    subprocess.run(['rm', '-rf', folder, elsewhere])
    os.makedirs(elsewhere)
    names = ['Uninstall the screensaver.lnk', 'Veridane Screensaver.lnk']
    for name in names:
        open(os.path.join(elsewhere, name), 'w').close()
    os.symlink(elsewhere, folder)
    expect('uninstaller exit code', m.run_uninstaller(), 0)
    expect('files behind the link', sorted(os.listdir(elsewhere)), names)
    os.remove(folder)
    subprocess.run(['rm', '-rf', elsewhere])
    m.clean()


def in_front(m, seconds=30):
    """Another program's window in the foreground while the block runs."""
    front = subprocess.Popen(['wine', m.probe, 'front', str(seconds)], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    expect('the probe\'s window in front', front.stdout.readline().decode().strip(), 'front')
    return ended(front)


def one_installer_at_a_time(m):
    """While one installer runs, another gives way with 1618: shown, it says so in a
    box and then brings the first to the front; silent, it shows nothing, leaves
    the foreground where it is and changes nothing. Once the first has ended, one
    may run. The guard fails closed: its name held by an object of another kind is
    an installation running."""
    m.clean()
    squatter = subprocess.Popen(['wine', m.probe, 'squat'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
    with ended(squatter):
        expect('the guard\'s name taken', squatter.stdout.readline().decode().strip(), 'squatting')
        expect('the guard\'s name taken: exit code', m.run(m.setup, '/S', seconds=20), EXIT['running'])
        # Passive, nobody presses a box's button: the exit code at once.
        expect('passive: exit code', m.run(m.setup, '/passive', seconds=20), EXIT['running'])
        # The uninstaller takes the same guard: it would take a running installation's
        # journal for one that a run cut short left.
        uninstaller = os.path.join(os.path.dirname(m.setup), 'payloads', 'Veridane UnInstaller.exe')
        expect('the uninstaller: exit code', m.run(uninstaller, '/S', seconds=20), EXIT['running'])
        squatter.stdin.close()
        squatter.wait()
    expect('nothing installed while the name was taken', m.touched_places()['files'], [])
    with Installer(m) as first:
        first.click('forward')
        first_window = window_named('^Veridane Screensaver Installer$')
        with in_front(m):
            wait_until(first.shown, lambda s: not s[1], seconds=5)
            expect('silent: exit code', m.run(m.setup, '/S', seconds=20), EXIT['running'])
            expect('silent: the first one stays behind the window in front', first.shown()[1], False)
            with m.start(m.setup) as second:
                box = window_named('^Veridane Screensaver Installer$', besides=first_window)
                answer(box, 'Return')
                expect('shown: exit code', second.exit_code(20), EXIT['running'])
            expect('shown: the first one comes to the front', wait_until(first.shown, lambda s: s[1])[1], True)
        expect('nothing installed by either', m.touched_places(), {'files': [], 'folder': None, 'key': False})
        expect('the first one where it was', first.page(), PAGES_EN[1])
        first.click('back')  # Decline
        first.click('back')  # Close
        expect('the first one closes, before installing', first.exit_code(), EXIT['closed'])
    expect('a silent installation once the first has ended', m.run(m.setup, '/S'), EXIT['installed'])
    expect('installed', m.touched_places()['files'], list(FILES))
    m.clean()


# (environment, the uninstaller's title, its no key, what setup.exe's box says of it)
REMOVAL_RUNNING_MESSAGES = [
    (ENGLISH, 'Veridane Screensaver', 'n', 'being installed or removed on this computer'),
    (CZECH, 'Spořič obrazovky Veridane', 'n', 'právě instaluje nebo odstraňuje'),
]


def a_removal_running_is_named_as_one(m):
    """The uninstaller takes the same guard: setup.exe started while its question is
    open gives way with 1618, and its box, in each language, and its log say that a
    removal may be what runs."""
    log = os.path.join(m.prefix, 'drive_c', 'gives-way.log')
    for env, title, no, says in REMOVAL_RUNNING_MESSAGES:
        m.clean()
        m.run(m.setup, '/S', env=env)
        with m.start(UNINSTALLER, (), env) as uninstaller:
            question = window_named('^%s$' % title)
            if os.path.exists(log):
                os.remove(log)
            expect('silent: exit code', m.run(m.setup, '/S', r'/LOG=C:\gives-way.log', env=env), EXIT['running'])
            expect('the log names a removal as what may run', 'installation or removal is running' in read_text(log),
                   True)
            os.remove(log)
            with m.start(m.setup, (), env) as second:
                box = window_named('^Veridane Screensaver Installer$')
                said = m.box_text('Veridane Screensaver Installer', env)
                expect('the box names a removal as what may run', says in said, True)
                answer(box, 'Return')
                expect('setup.exe exit code', second.exit_code(20), EXIT['running'])
            answer(question, no)
            expect('uninstaller exit code', uninstaller.exit_code(20), EXIT['closed'])
    m.clean()


SCENARIOS = [walk_forward_and_back, a_held_key_moves_one_page, the_focus_comes_back_to_its_button,
             install_ignoring_keys_during_the_installation, failure_page_finishes,
             drag_moves_the_window, a_maximized_start_keeps_its_size, www_opens_the_home_page,
             czech_texts_and_shortcut_names,
             uninstall_restores_every_place, uninstall_with_parts_already_gone, uninstall_declined_changes_nothing,
             uninstall_waits_for_an_unfinished_rollback,
             installed_screensaver_runs_and_loads_its_library,
             installing_again_after_an_uninstallation_survives_a_restart,
             uninstalling_keeps_a_sound_library_that_others_use, uninstalling_follows_no_link,
             one_installer_at_a_time, a_removal_running_is_named_as_one]


def main():
    machine = Machine(*sys.argv[1:4])
    sys.exit(run_all([(scenario.__name__, lambda scenario=scenario: scenario(machine)) for scenario in SCENARIOS]))


if __name__ == '__main__':
    main()
