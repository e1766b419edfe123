#!/usr/bin/env python3
"""A full installation and uninstallation in each language case, through the
real setup.exe and the real uninstaller, leaving every place as it was:

- Czech on a Czech system (code page 1250): the Czech pages and shortcut names;
- a Czech user on an English system locale (code page 1252): the English pages
  and shortcut names, exact, since the code page cannot show the Czech ones.

    languages_e2e.py SETUP_EXE PROBE_EXE WORK_DIR

It drives the installer with the harness of installer_e2e.py.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import installer_e2e as e2e  # noqa: E402

CZECH_UI_ENGLISH_SYSTEM = {'LANG': 'en_US.UTF-8', 'LC_ALL': '', 'LC_MESSAGES': 'cs_CZ.UTF-8'}
UNINSTALLER_CS = {'title': 'Spořič obrazovky Veridane', 'confirm': 'a', 'yes': 'a'}

CASES = [
    # (name, environment, pages 0 to 2, the success page's title, shortcut names, the uninstaller's question)
    ('czech_on_1250', e2e.CZECH, e2e.PAGES_CS, 'Dokončeno', ['Odinstalovat.lnk', 'Spustit spořič Veridane.lnk'],
     UNINSTALLER_CS),
    ('czech_user_on_1252', CZECH_UI_ENGLISH_SYSTEM, e2e.PAGES_EN[:3], 'Finished',
     ['Uninstall the screensaver.lnk', 'Veridane Screensaver.lnk'], UNINSTALLER_CS),
]


def install_and_uninstall(env, pages, finished, shortcuts, uninstaller):
    e2e.clean_installation()
    e2e.wine(['reg', 'delete', e2e.PENDING_KEY, '/v', 'PendingFileRenameOperations', '/f'])
    before = e2e.touched_places()
    app = e2e.Installer(env)
    try:
        for number, page in enumerate(pages):
            e2e.expect('page %d' % number, app.page(), page)
            app.click('forward')
        app.wait_for_title(finished)
        app.click('forward')
        e2e.expect('installer exit code', app.exit_code(), 0)
    finally:
        app.kill()
    e2e.expect('shortcut names', sorted(os.listdir(e2e.start_menu_folder())), shortcuts)
    e2e.expect('uninstaller exit code', e2e.run_uninstaller(env, **uninstaller), 0)
    e2e.wine(['wineboot', '-r'])  # the uninstaller itself goes at the next start
    e2e.expect('every place as before', e2e.touched_places(), before)


def main():
    os.makedirs(e2e.WORK, exist_ok=True)
    failed = 0
    for name, *case in CASES:
        try:
            install_and_uninstall(*case)
            print('ok: ' + name)
        except Exception as e:  # report and go on with the next
            print('FAIL: %s: %s' % (name, e))
            failed += 1
        finally:
            e2e.clean_installation()
    print('%d passed, %d failed' % (len(CASES) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
