#!/usr/bin/env python3
"""A whole installation by the real setup.exe, copied into a folder of planted DLLs
(every name of its preload list and every name it loads at run time), under Wine's
loader trace. Every DLL the installer loads must come from the system directory
(comctl32 from the side-by-side store) and be on the list below; no planted DLL's
code may run.

    loader_trace.py SETUP_EXE PROBE_EXE PLANTS_DIR WORK_DIR

WINEPREFIX names the prefix, QCI_REPORTED_WINDOWS the version it reports (win7 or
vista), DISPLAY the X server; WINEDLLOVERRIDES makes Wine load the planted names
native first, as Windows loads whatever file its search finds.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import time

from installer_driver import ended

SETUP, PROBE, PLANTS, WORK = (os.path.abspath(a) for a in sys.argv[1:5])
PREFIX = os.environ['WINEPREFIX']
WINDOWS = os.path.join(PREFIX, 'drive_c', 'windows')
ENGLISH = {'LANG': 'en_US.UTF-8', 'LC_ALL': 'en_US.UTF-8'}

# Loaded by full path before anything else where the search cannot be restricted (Vista,
# Windows 7 without the loader update); the same list as the installer's (app/dll_search.cpp).
PRELOADED = ['version', 'cryptbase', 'ntmarta', 'userenv', 'dwmapi', 'apphelp', 'setupapi', 'propsys', 'uxtheme',
             'oleacc', 'clbcatq']
# Every other DLL that the installer may load once it runs, and why it is safe.
OTHERS = {
    'comctl32.dll': 'by name, after the restriction: the manifest redirects it to the side-by-side version 6',
    'oleaut32.dll': 'a known DLL, imported by propsys and oleacc',
    'ole32.dll': 'a known DLL, loaded by full path when the installation starts',
    'shell32.dll': 'a known DLL, loaded by full path when the installation starts',
    'rpcrt4.dll': 'a known DLL, imported by ole32',
    'shlwapi.dll': 'a known DLL, imported by shell32',
    'combase.dll': "imported by Wine's ole32; a known DLL on Windows 8 and later, whose ole32 imports it",
    'shcore.dll': "imported by Wine's shell32; a known DLL on Windows 8 and later, whose shell32 imports it",
    'winex11.drv': "Wine's display driver, which Wine's user32 loads; not part of Windows",
}
COMMON_CONTROLS_6 = re.compile(r'\\winsxs\\x86_microsoft\.windows\.common-controls_6595b64144ccf1df_6\.0\.[^\\]*\\comctl32\.dll$',
                               re.I)
SYSTEM = 'c:\\windows\\system32\\'  # as Wine's loader names it for a 32-bit process, which sees syswow64 there

failures = []
passes = []


def ok(message):
    passes.append(message)
    print('ok ' + message)


def fail(message, line=''):
    failures.append(message)
    print('FAIL ' + message + ('\n     ' + line if line else ''))


def note(message, line=''):
    print('note ' + message + ('\n     ' + line if line else ''))


def wine(args, env=None, **kw):
    return subprocess.run(['wine'] + args, env=dict(os.environ, WINEDEBUG='-all', **(env or {})),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw)


def title():
    out = wine([PROBE], ENGLISH)
    if out.returncode != 0:
        return None
    for line in out.stdout.decode('utf-8', 'replace').splitlines():
        if line.startswith('control Ctrl_GroupTitle|'):
            return line.rsplit('|', 1)[1]
    return None


def wait_for_title(text, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if title() == text:
            return True
        time.sleep(0.2)
    return False


def install(folder, trace_path):
    """The whole installation, pressing the forward button on every page as a user would."""
    os.makedirs(os.path.join(WINDOWS, 'Installer'), exist_ok=True)
    env = dict(os.environ, WINEDEBUG='+pid,+loaddll,+module', **ENGLISH)
    with open(trace_path, 'wb') as trace, ended(subprocess.Popen(
            ['wine', os.path.join(folder, 'setup.exe')], cwd=folder, env=env, stdout=subprocess.DEVNULL,
            stderr=trace)) as proc:
        pages = ['About the screensaver', 'Freeware license', 'About to install', 'Finished']
        for i, page in enumerate(pages):
            if not wait_for_title(page, 30 if i == 0 else 15):
                fail('the installer did not reach the page "%s" (at "%s")' % (page, title()))
                return
            wine([PROBE, 'forward'])
        code = proc.wait(timeout=20)
        if code != 0:
            fail('the installer ended with exit code %d' % code)
        else:
            ok('a whole installation, ended by Finish with exit code 0')


def own_lines(trace_path):
    """The trace lines of setup.exe's process, without the pid."""
    lines = open(trace_path, 'rb').read().decode('utf-8', 'replace').splitlines()
    pid = None
    for line in lines:
        if 'trace:loaddll' in line and line.lower().endswith(': native') and '\\setup.exe"' in line.lower():
            pid = line.split(':', 1)[0]
            break
    if pid is None:
        fail('the trace shows no setup.exe')
        return []
    return [line.split(':', 1)[1] for line in lines if line.startswith(pid + ':')]


def first_instruction(lines):
    """Index of the first line after the loader's initial attach of the imports: the
    program's own code runs from there. The initial attach passes a non-null context."""
    last = 0
    for i, line in enumerate(lines):
        m = re.search(r'process_attach \(L"[^"]*",([0-9A-Fa-f]+)\) - END', line)
        if m and int(m.group(1), 16) != 0:
            last = i + 1
    return last


def unquote(path):
    return path.replace('\\\\', '\\')


def check_trace(lines, folder, restricted):
    start = first_instruction(lines)
    here = 'z:' + folder.replace('/', '\\').lower() + '\\'
    loaded = []
    for i, line in enumerate(lines):
        m = re.search(r'trace:loaddll:build_module Loaded L"([^"]*)" at [0-9A-Fa-f]+: (\w+)', line)
        if m:
            loaded.append((i, unquote(m.group(1)), m.group(2), line))
    ran_before = set()
    for i, path, kind, line in loaded[1:]:
        low = path.lower()
        name = low.rsplit('\\', 1)[1]
        if i < start:
            if name == 'comctl32.dll':
                fail('comctl32 is loaded before the program\'s first instruction: a static import, which the '
                     'loader resolves outside the restriction', line)
            if low.startswith(here):
                note("loaded from the program's folder before the program's first instruction, as an import of "
                     "Wine's own DLLs (Wine has no known DLLs; Windows resolves their imports from the system "
                     "directory)" + ('; the plant\'s code ran' if kind == 'native' else ''), line)
                if kind == 'native':
                    ran_before.add(name)
            continue
        if low.startswith(here):
            fail("a DLL from the program's folder after the program started", line)
        elif name == 'comctl32.dll':
            if not COMMON_CONTROLS_6.search(low):
                fail('comctl32 is not the side-by-side version 6', line)
        elif not low.startswith(SYSTEM):
            fail('a DLL from outside the system directory', line)
        elif name[:-4] not in PRELOADED and name not in OTHERS:
            fail('a DLL that is neither on the preload list nor known to this test: on Vista it would be looked up '
                 'in the program\'s folder; preload it, or name it here if it is a known DLL', line)
    if any(COMMON_CONTROLS_6.search(path) for _, path, _, _ in loaded):
        ok('the common controls 6 are loaded from the side-by-side store')
    else:
        fail('the common controls 6 were not loaded')

    # The contract, as Wine's loader shows it: with the restriction, a load by name searches
    # the system directory alone; without it, the folder is searched first, so each name of
    # the list that the system has is loaded by full path before anything asks for it by name.
    lookups = []
    for i, line in enumerate(lines[start:], start):
        m = re.search(r'load_dll looking for L"([^"]*)" in L"([^"]*)"', line)
        if m:
            lookups.append((unquote(m.group(1)).lower(), unquote(m.group(2)).lower(), line))
    if restricted:
        wide = [line for name, path, line in lookups if '\\' not in name and path.rstrip('\\') != SYSTEM.rstrip('\\')]
        for line in wide[:5]:
            fail('a load by name searches more than the system directory', line)
        if lookups and not wide:
            ok('every load by name after the start searches the system directory only')
    else:
        system = os.path.join(WINDOWS, 'syswow64' if os.path.isdir(os.path.join(WINDOWS, 'syswow64')) else 'system32')
        for dll in PRELOADED:
            first = next(((n, line) for n, _, line in lookups if n.endswith(dll + '.dll') or n.endswith('\\' + dll)), None)
            if not os.path.exists(os.path.join(system, dll + '.dll')):
                by_name = [line for n, _, line in lookups if n == dll + '.dll']
                if by_name:
                    fail('%s.dll, missing from this system, is looked up by name in the program\'s folder' % dll,
                         by_name[0])
                else:
                    note('%s.dll is not part of this system: it cannot be preloaded, and nothing asks for it' % dll)
                continue
            if not first or not first[0].startswith(SYSTEM):
                fail('%s.dll is not loaded by full path before it is asked for by name' % dll, first[1] if first else '')
            else:
                ok('%s.dll is loaded by full path before anything asks for it by name' % dll)
    return ran_before


def main():
    restricted = os.environ['QCI_REPORTED_WINDOWS'] != 'vista'
    name = os.path.basename(PREFIX.rstrip('/'))
    folder = os.path.join(WORK, 'loader-trace-' + name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy(SETUP, folder)
    for plant in glob.glob(os.path.join(PLANTS, '*.dll')):
        shutil.copy(plant, folder)
    print('note %s prefix, %s: %s' % (name, 'search restricted' if restricted else 'Vista, no restriction',
                                      ' '.join(sorted(os.path.basename(p) for p in glob.glob(folder + '/*.dll')))))
    trace_path = os.path.join(WORK, 'loader-trace-%s.txt' % name)
    install(folder, trace_path)
    ran_before = check_trace(own_lines(trace_path), folder, restricted)
    ran = [os.path.basename(m)[:-4].lower() for m in glob.glob(os.path.join(folder, '*.ran'))]
    for plant in ran:
        if plant not in ran_before:
            fail("a planted DLL's code ran: " + plant)
    if not [p for p in ran if p not in ran_before]:
        ok("no planted DLL's code ran once the program started")
    print('%d passed, %d failed' % (len(passes), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
