#!/usr/bin/env python3
"""Faults during a real installation: each case must end on the page the design
says, with exit code 0, and never claim success for a missing or partial file.

    fault_matrix.py SETUP_EXE PROBE_EXE WORK_DIR DAMAGED_SETUP_EXE

Cases that need mounts (a read-only folder, a full disk) run as root only.
"""
import os
import shutil
import subprocess
import sys
import time

DAMAGED = sys.argv[4]
sys.argv = sys.argv[:4]
import installer_e2e as e2e  # noqa: E402  (reads SETUP, PROBE and WORK from the arguments)

INSTALLER_DIR = os.path.join(e2e.WINDOWS, 'Installer')
SHELL_FOLDERS = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'


class Skip(Exception):
    pass


def run_to_result(program=None, env=e2e.ENGLISH):
    app = e2e.Installer(env, program)
    try:
        for _ in range(3):
            app.click('forward')
        deadline = time.time() + 20
        while time.time() < deadline:
            title = app.state()['title']['text']
            if title not in ('Installing...', 'About to install'):
                break
            time.sleep(0.1)
        s = app.state()
        result = (s['title']['text'], s['body']['text'])
        app.click('forward')  # Finish
        e2e.expect('exit code after Finish', app.exit_code(), 0)
        return result
    finally:
        app.kill()


def mounted(kind, options):
    if os.geteuid() != 0:
        raise Skip('needs root for a mount')
    os.makedirs(INSTALLER_DIR, exist_ok=True)
    if kind == 'tmpfs':
        args = ['mount', '-t', 'tmpfs', '-o', options, 'tmpfs', INSTALLER_DIR]
    else:
        args = ['mount', '--bind', '-o', options, INSTALLER_DIR, INSTALLER_DIR]
    if subprocess.run(args, stderr=subprocess.DEVNULL).returncode != 0:
        raise Skip('mount refused')
    if kind == 'bind' and subprocess.run(['mount', '-o', 'remount,bind,ro', INSTALLER_DIR]).returncode != 0:
        subprocess.run(['umount', INSTALLER_DIR])
        raise Skip('read-only remount refused')


def unmount():
    subprocess.run(['umount', INSTALLER_DIR], stderr=subprocess.DEVNULL)


def read_only_installer_folder():
    e2e.clean_installation()
    mounted('bind', 'bind')
    try:
        title, body = run_to_result()
    finally:
        unmount()
    e2e.expect('page', title, 'Installation failed')
    e2e.expect('the access text', 'access rights' in body, True)
    e2e.expect('no uninstaller', os.path.exists(os.path.join(INSTALLER_DIR, 'Veridane UnInstaller.exe')), False)
    e2e.clean_installation()


def disk_full_while_writing_the_uninstaller():
    e2e.clean_installation()
    mounted('tmpfs', 'size=4k')
    try:
        title, body = run_to_result()
        partial = os.path.join(INSTALLER_DIR, 'Veridane UnInstaller.exe')
        size = os.path.getsize(partial) if os.path.exists(partial) else 0
    finally:
        unmount()
    e2e.expect('page', title, 'Installation failed')
    e2e.expect('the free space text', 'not enough free space' in body, True)
    e2e.expect('the uninstaller is incomplete', size < 8192, True)
    e2e.clean_installation()


def damaged_payload():
    e2e.clean_installation()
    title, body = run_to_result(DAMAGED)
    e2e.expect('page', title, 'Installation failed')
    e2e.expect('the damaged package text', 'corrupted' in body, True)
    e2e.expect('no screensaver', os.path.exists(os.path.join(e2e.WINDOWS, 'system32', 'Veridane.scr')), False)
    e2e.clean_installation()


def programs_folder_path_too_long():
    e2e.clean_installation()
    # 245 characters: the programs folder fits, "\Veridane Screensaver" after it does not.
    base = os.path.join(e2e.PREFIX, 'drive_c', 'long')
    shutil.rmtree(base, ignore_errors=True)
    name = 'p' * (245 - len('C:\\long\\'))
    os.makedirs(os.path.join(base, name))
    windows_path = 'C:\\long\\' + name
    saved = e2e.wine(['reg', 'query', SHELL_FOLDERS, '/v', 'Programs']).stdout.decode(errors='replace')
    e2e.wine(['reg', 'add', SHELL_FOLDERS, '/v', 'Programs', '/t', 'REG_EXPAND_SZ', '/d', windows_path, '/f'])
    try:
        title, _ = run_to_result()
    finally:
        original = [l for l in saved.splitlines() if 'Programs' in l and 'REG_' in l]
        if original:
            value = original[0].split('REG_EXPAND_SZ')[-1].strip()
            e2e.wine(['reg', 'add', SHELL_FOLDERS, '/v', 'Programs', '/t', 'REG_EXPAND_SZ', '/d', value, '/f'])
    e2e.expect('page', title, 'Finished')
    made = [os.path.join(d, f) for d, _, files in os.walk(base) for f in files] + \
           [d for d, dirs, _ in os.walk(base) if d != os.path.join(base, name) and d != base]
    e2e.expect('nothing at a cut-off path', made, [])
    shutil.rmtree(base, ignore_errors=True)
    e2e.clean_installation()


def rapid_clicks_on_every_button():
    e2e.clean_installation()
    # On the forward button: through every page to the installation; later clicks meet a disabled button.
    app = e2e.Installer()
    try:
        s = app.state()
        x, y, w, h = s['buttons'][2]['rect']
        e2e.xdo('mousemove', x + w // 2, y + h // 2)
        e2e.xdo('click', '--repeat', '8', '--delay', '40', '1')
        app.wait_for_title('Finished')
        e2e.expect('still running after the clicks', app.proc.poll(), None)
        app.click('forward')
        e2e.expect('exit code', app.exit_code(), 0)
    finally:
        app.kill()
    e2e.clean_installation()
    # On the back button from the ready page: back, back, then Close.
    app = e2e.Installer()
    try:
        app.click('forward')
        app.click('forward')
        s = app.state()
        x, y, w, h = s['buttons'][1]['rect']
        e2e.xdo('mousemove', x + w // 2, y + h // 2)
        e2e.xdo('click', '--repeat', '6', '--delay', '40', '1')
        e2e.expect('exit code after Back, Decline and Close', app.exit_code(), 0)
    finally:
        app.kill()
    # On the WWW button: the wizard stays where it is.
    app = e2e.Installer()
    try:
        s = app.state()
        x, y, w, h = s['buttons'][0]['rect']
        e2e.wine(['reg', 'add', r'HKCU\Software\Wine\WineBrowser', '/v', 'Browsers', '/d', '/bin/true', '/f'])
        e2e.xdo('mousemove', x + w // 2, y + h // 2)
        e2e.xdo('click', '--repeat', '5', '--delay', '40', '1')
        time.sleep(1)
        e2e.expect('page after clicks on WWW', app.page(), e2e.PAGES_EN[0])
        app.key('Escape')
        e2e.expect('exit code', app.exit_code(), 0)
    finally:
        app.kill()
        e2e.wine(['reg', 'delete', r'HKCU\Software\Wine\WineBrowser', '/v', 'Browsers', '/f'])


CASES = [read_only_installer_folder, disk_full_while_writing_the_uninstaller, damaged_payload,
         programs_folder_path_too_long, rapid_clicks_on_every_button]


def main():
    os.makedirs(e2e.WORK, exist_ok=True)
    only = os.environ.get('QCI_E2E_ONLY')
    passed = failed = skipped = 0
    for case in CASES:
        if only and case.__name__ != only:
            continue
        try:
            case()
            print('ok: ' + case.__name__)
            passed += 1
        except Skip as s:
            print('skipped: %s: %s' % (case.__name__, s))
            skipped += 1
        except Exception as e:
            print('FAIL: %s: %s' % (case.__name__, e))
            failed += 1
        finally:
            unmount()
    print('%d passed, %d failed, %d skipped' % (passed, failed, skipped))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
