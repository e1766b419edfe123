"""Scratch builds for the tests of the build itself: configure and build setup.exe
alone in a tree of the test's own, and report a table of checks.
"""
import os
import shutil
import subprocess


def run(args, env=None):
    """Exit status and output (both streams); env holds variables to set, None unsets one."""
    full = dict(os.environ)
    for name, value in (env or {}).items():
        if value is None:
            full.pop(name, None)
        else:
            full[name] = value
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=full)
    return result.returncode, result.stdout.decode('utf-8', 'replace')


def configure(source, tree, settings=None, env=None):
    """settings: cache values, texts or bytes (a value that is not UTF-8 as it stands)."""
    args = ['cmake', '-S', source, '-B', tree, '-G', 'Ninja', '-DQCI_BUILD_TESTS=OFF']
    for name, value in (settings or {}).items():
        args.append(b'-D%s=%s' % (name.encode(), value if isinstance(value, bytes) else value.encode()))
    return run(args, env)


def build(tree, env=None, verbose=False):
    return run(['cmake', '--build', tree, '--target', 'setup'] + (['-v'] if verbose else []), env)


def joined(text):
    """CMake wraps long messages: compare with every run of white space as one space."""
    return ' '.join(text.split())


def report(results, work):
    """Prints one line a check and the count; results are (what, problems found).
    The work tree goes when everything passed, and stays to be looked at when not."""
    failed = 0
    for what, found in results:
        print(('FAIL: %s: %s' % (what, '; '.join(str(f) for f in found))) if found else 'ok: ' + what)
        failed += bool(found)
    print('%d passed, %d failed' % (len(results) - failed, failed))
    if not failed:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0
