#!/usr/bin/env python3
"""A full installation and uninstallation in each language case, through the
real setup.exe and the real uninstaller, leaving every place as it was:

- Czech on a Czech system (code page 1250): the Czech pages and shortcut names;
- a Czech user on an English system locale (code page 1252): the English pages
  and shortcut names, exact, since the code page cannot show the Czech ones.

    languages_e2e.py SETUP_EXE PROBE_EXE WORK_DIR

It drives the installer with the shared harness, installer_driver.py.
"""
import os
import sys

from installer_driver import CZECH, PAGES_CS, PAGES_EN, PENDING_KEY, Installer, Machine, expect, run_all

CZECH_UI_ENGLISH_SYSTEM = {'LANG': 'en_US.UTF-8', 'LC_ALL': '', 'LC_MESSAGES': 'cs_CZ.UTF-8'}
UNINSTALLER_CS = {'title': 'Spořič obrazovky Veridane', 'confirm': 'a', 'yes': 'a'}

CASES = [
    # (name, environment, pages 0 to 2, the success page's title, shortcut names, the uninstaller's question)
    ('czech_on_1250', CZECH, PAGES_CS, 'Dokončeno', ['Odinstalovat.lnk', 'Spustit spořič Veridane.lnk'],
     UNINSTALLER_CS),
    ('czech_user_on_1252', CZECH_UI_ENGLISH_SYSTEM, PAGES_EN[:3], 'Finished',
     ['Uninstall the screensaver.lnk', 'Veridane Screensaver.lnk'], UNINSTALLER_CS),
]


def install_and_uninstall(m, env, pages, finished, shortcuts, uninstaller):
    m.clean()
    m.wine(['reg', 'delete', PENDING_KEY, '/v', 'PendingFileRenameOperations', '/f'])
    before = m.touched_places()
    with Installer(m, env) as app:
        for number, page in enumerate(pages):
            expect('page %d' % number, app.page(), page)
            app.click('forward')
        app.wait_for_title(finished)
        app.click('forward')
        expect('installer exit code', app.exit_code(), 0)
    expect('shortcut names', sorted(os.listdir(m.shortcut_folder())), shortcuts)
    expect('uninstaller exit code', m.run_uninstaller(env, **uninstaller), 0)
    m.wine(['wineboot', '-r'])  # the uninstaller itself goes at the next start
    expect('every place as before', m.touched_places(), before)


def main():
    machine = Machine(*sys.argv[1:4])
    cases = [(name, lambda case=case: install_and_uninstall(machine, *case)) for name, *case in CASES]
    sys.exit(run_all(cases, finally_each=machine.clean))


if __name__ == '__main__':
    main()
