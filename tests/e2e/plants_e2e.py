#!/usr/bin/env python3
"""Links planted where setup.exe and the uninstaller create, replace, rename or
delete, each pointing at a file or folder of the system: whatever a link points
at must stay byte for byte as it was, and still be there, and the run must say
truthfully what it did.

    plants_e2e.py SETUP_EXE PROBE_EXE WORK_DIR

WINEPREFIX names the prefix; DISPLAY the X server.

Wine opens through a file link whatever a program asks, and cannot remove one:
where Windows removes a planted link as a name, these runs refuse it (the access
page's exit code) and touch nothing.
"""
import os
import shutil
import subprocess
import sys

from installer_driver import Machine, digest, expect, run_all

UNINSTALLER = r'C:\windows\Installer\Veridane UnInstaller.exe'
SILENT_SECONDS = 60
ACCESS_DENIED = 5


class Plants:
    def __init__(self, machine):
        self.m = machine
        self.victim = machine.path('system32/qci-victim.dll')
        self.victim_folder = machine.path('qci-victimdir')
        self.planted = []

    def all_users_folder(self):
        return self.m.shortcut_folder()

    def user_folder(self):
        return self.m.user_shortcut_folder()

    def clean(self):
        for p in self.planted:
            if os.path.lexists(p) and os.path.islink(p):
                os.remove(p)
        self.planted = []
        self.m.clean()
        for folder in (self.all_users_folder(), self.user_folder()):
            if os.path.islink(folder):
                os.remove(folder)
            else:
                shutil.rmtree(folder, ignore_errors=True)
        for p in (self.victim,):
            if os.path.exists(p):
                os.chmod(p, 0o644)
                os.remove(p)
        shutil.rmtree(self.victim_folder, ignore_errors=True)
        # The victims: a read-only system file, and a folder with a file in it.
        with open(self.victim, 'wb') as f:
            f.write(b'a system file that must stay\n' * 20)
        os.chmod(self.victim, 0o444)
        os.makedirs(self.victim_folder)
        with open(os.path.join(self.victim_folder, 'inside.txt'), 'w') as f:
            f.write('inside\n')

    def victims(self):
        inside = os.path.join(self.victim_folder, 'inside.txt')
        return (digest(self.victim), os.stat(self.victim).st_mode & 0o777, sorted(os.listdir(self.victim_folder)),
                digest(inside))

    def plant(self, where, to_folder):
        os.makedirs(os.path.dirname(where), exist_ok=True)
        os.symlink(self.victim_folder if to_folder else self.victim, where)
        self.planted.append(where)

    def run(self, program, *args):
        return self.m.run(program, *args, seconds=SILENT_SECONDS)


# Each row: a name, where the link stands (a function of the Plants), whether it
# points at the folder (else the read-only file), the program, and its exit code.
def rows(p):
    sys32 = lambda name: p.m.path('system32/' + name)
    installer = lambda name: p.m.path('Installer/' + name)
    all_users = lambda name: os.path.join(p.all_users_folder(), name)
    user = lambda name: os.path.join(p.user_folder(), name)
    return [
        ('the screensaver\'s temporary name', lambda: sys32('Veridane.scr.qci-new'), False, 'setup', ACCESS_DENIED),
        ('the screensaver\'s kept-aside name', lambda: sys32('Veridane.scr.qci-old'), False, 'setup', ACCESS_DENIED),
        ('the sound library itself', lambda: sys32('fmod.dll'), False, 'setup', ACCESS_DENIED),
        ('the uninstaller\'s temporary name', lambda: installer('Veridane UnInstaller.exe.qci-new'), False, 'setup',
         ACCESS_DENIED),
        ('the shortcut folder', lambda: p.all_users_folder(), True, 'setup', 0),
        ('a shortcut\'s temporary name', lambda: all_users('Veridane Screensaver.lnk.qci-new'), False, 'setup', 0),
        ('a shortcut itself', lambda: all_users('Uninstall the screensaver.lnk'), False, 'setup', 0),
        ('a leftover in the all-users folder', lambda: all_users('Uninstall the screensaver.lnk.qci-old'), False,
         'uninstaller', ACCESS_DENIED),
        ('a leftover in the user\'s own folder', lambda: user('Uninstall the screensaver.lnk.qci-old'), False,
         'uninstaller', ACCESS_DENIED),
        ('the user\'s own shortcut folder', lambda: p.user_folder(), True, 'uninstaller', 0),
        ('a leftover beside the screensaver', lambda: sys32('Veridane.scr.qci-old'), False, 'uninstaller',
         ACCESS_DENIED),
    ]


def check(p, name, where, to_folder, program, code):
    p.clean()
    if program == 'uninstaller':
        expect('setup.exe /S before the plant', p.run(p.m.setup, '/S'), 0)
    before = p.victims()
    p.plant(where(), to_folder)
    got = p.run(p.m.setup if program == 'setup' else UNINSTALLER, '/S')
    expect('what the link points at, after %s' % program, p.victims(), before)
    expect('%s\'s exit code' % program, got, code)
    if program == 'setup' and code != 0:
        # A refused installation leaves nothing of itself: no entry, no files of ours.
        expect('no uninstall entry', p.m.touched_places()['key'], False)


def main():
    machine = Machine(*sys.argv[1:4])
    p = Plants(machine)
    cases = [(name, lambda r=(name, where, folder, program, code): check(p, *r))
             for name, where, folder, program, code in rows(p)]
    status = run_all(cases, finally_each=p.clean)
    p.clean()
    for path in (p.victim,):
        os.chmod(path, 0o644)
        os.remove(path)
    shutil.rmtree(p.victim_folder, ignore_errors=True)
    sys.exit(status)


if __name__ == '__main__':
    main()
