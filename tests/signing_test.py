#!/usr/bin/env python3
"""Authenticode signing in the build, with throw-away certificates made here by
openssl (no key is ever committed): setup.exe and the uninstaller packed inside
it are signed by the certificate and verify against it; the password is in no
file of the build tree and in no line of the build's output, commands included;
a wrong password, an expired or a missing certificate stop the build with a
message and leave no unsigned setup.exe.

    signing_test.py SOURCE_DIR WORK_DIR
"""
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources  # noqa: E402
from scratch_builds import joined, report, run  # noqa: E402
import scratch_builds  # noqa: E402

SOURCE, WORK = (os.path.abspath(p) for p in sys.argv[1:3])
PASSWORD = 'throw-away pass phrase 7f3e'
CERTS = os.path.join(WORK, 'certificates')
# A self-signed certificate signs for itself: -selfsign, with the dates given.
CA_CONFIG = '''[ca]
default_ca = signer
[signer]
database = %(dir)s/index.txt
new_certs_dir = %(dir)s
serial = %(dir)s/serial
default_md = sha256
policy = any
x509_extensions = code_signing
[any]
commonName = supplied
[code_signing]
extendedKeyUsage = codeSigning
keyUsage = digitalSignature
'''


def make_certificate(name, start, end):
    """A PKCS#12 file with a code-signing certificate valid from start to end (YYYYMMDDHHMMSSZ)."""
    key, request, cert, p12 = (os.path.join(CERTS, name + suffix) for suffix in ('.key', '.csr', '.pem', '.p12'))
    for args in (['openssl', 'req', '-new', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', request,
                  '-subj', '/CN=Veridane %s test signer' % name],
                 ['openssl', 'ca', '-batch', '-config', os.path.join(CERTS, 'ca.cnf'), '-selfsign', '-keyfile', key,
                  '-in', request, '-out', cert, '-startdate', start, '-enddate', end],
                 ['openssl', 'pkcs12', '-export', '-in', cert, '-inkey', key, '-out', p12,
                  '-passout', 'env:QCI_SIGNING_PASSWORD']):
        status, out = run(args, env={'QCI_SIGNING_PASSWORD': PASSWORD})
        if status:
            raise AssertionError('%s: %s' % (args[1], out))
    os.remove(key)
    return cert, p12


def configure(tree, settings):
    return scratch_builds.configure(SOURCE, tree, settings)


def build(tree, password):
    """Verbose: every command is in the output that must not show the password."""
    return scratch_builds.build(tree, {'QCI_SIGNING_PASSWORD': password}, verbose=True)


def verify(path, cert):
    leaf = subprocess.run(['openssl', 'x509', '-in', cert, '-outform', 'DER'], stdout=subprocess.PIPE).stdout
    return run(['osslsigncode', 'verify', '-in', path, '-CAfile', cert,
                '-require-leaf-hash', 'sha256:' + hashlib.sha256(leaf).hexdigest()])


def secret_in_tree(tree):
    secret = PASSWORD.encode()
    for folder, _, files in os.walk(tree):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, 'rb') as f:
                if secret in f.read():
                    return path
    return None


# Semicolons, as path parameters and query separators have them: CMake's lists split on them.
HOME_PAGE = 'https://veridane.example/screensaver;v=2?from=setup;lang=cs'


def signed_build(cert, p12):
    tree = os.path.join(WORK, 'signed')
    status, out = configure(tree, {'SigningCertificate': p12, 'ProductHomePage': HOME_PAGE})
    if not status:
        status, built = build(tree, PASSWORD)
        out += built
    found = []
    if status:
        return ['build failed:\n' + out[-2000:]]
    setup = os.path.join(tree, 'setup.exe')
    uninstaller = os.path.join(WORK, 'unpacked-uninstaller.exe')
    with open(uninstaller, 'wb') as f:
        f.write(zlib.decompress(pe_resources.resource(setup, 'DATA', 3)))
    for what, path in (('setup.exe', setup), ('the unpacked payload 3', uninstaller)):
        status, report = verify(path, cert)
        if status:
            found.append('%s does not verify: %s' % (what, report[-600:]))
        elif 'URL description: ' + HOME_PAGE not in report:
            found.append('%s is signed without the home page: %s' % (what, report[-600:]))
    if PASSWORD in out:
        found.append('the password is in the build output')
    leak = secret_in_tree(tree)
    if leak:
        found.append('the password is in ' + leak)
    if 'Signed by CN = Veridane good test signer and verified' not in out:
        found.append('the build does not report the verified signature')
    # The password is wrong when setup.exe itself is signed again.
    os.remove(setup)
    status, out = build(tree, 'not the password')
    left = [p for p in (setup, setup + '.sha256') if os.path.exists(p)]
    if not status or 'wrong password for the signing certificate' not in out or left:
        found.append('a wrong password at setup.exe: status %d, left %s:\n%s' % (status, left, out[-800:]))
    return found


def refused_build(name, settings, password, message):
    tree = os.path.join(WORK, name)
    status, out = configure(tree, settings)
    if not status:
        status, built = build(tree, password)
        out += built
    found = []
    if not status:
        found.append('the build succeeded')
    if message not in joined(out):
        found.append("no '%s' in:\n%s" % (message, out[-1500:]))
    found += ['left ' + p for p in ('setup.exe', 'setup.exe.sha256', 'generated/payload3-signed.exe',
                                    'generated/payload3.z')
              if os.path.exists(os.path.join(tree, p))]
    if PASSWORD in out:
        found.append('the password is in the output')
    return found


def password_in_the_cache():
    tree = os.path.join(WORK, 'cache')
    status, out = configure(tree, {'QCI_SIGNING_PASSWORD': PASSWORD})
    with open(os.path.join(tree, 'CMakeCache.txt')) as f:
        cached = PASSWORD in f.read()
    found = [] if status else ['configured with the password as a cache variable']
    if cached:
        found.append('the password stayed in CMakeCache.txt')
    if 'read from the environment of the build only' not in joined(out):
        found.append('no message: ' + out[-800:])
    return found


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(CERTS)
    with open(os.path.join(CERTS, 'ca.cnf'), 'w') as f:
        f.write(CA_CONFIG % {'dir': CERTS})
    open(os.path.join(CERTS, 'index.txt'), 'w').close()
    with open(os.path.join(CERTS, 'serial'), 'w') as f:
        f.write('01\n')
    good = make_certificate('good', '20240101000000Z', '20991231235959Z')
    expired = make_certificate('expired', '20200101000000Z', '20210101000000Z')
    rows = [
        ('signed and verified, the password nowhere', signed_build, good),
        ('a wrong password', refused_build, ('wrong', {'SigningCertificate': good[1]}, 'not the password',
                                             'wrong password for the signing certificate')),
        ('no password', refused_build, ('unset', {'SigningCertificate': good[1]}, None,
                                        'QCI_SIGNING_PASSWORD is not set')),
        ('an expired certificate', refused_build, ('expired', {'SigningCertificate': expired[1]}, PASSWORD,
                                                   'expired on 2021-01-01 00:00:00 UTC')),
        ('a missing certificate', refused_build, ('missing', {'SigningCertificate': WORK + '/none.p12'}, PASSWORD,
                                                  "the signing certificate '%s/none.p12' (SigningCertificate) is not "
                                                  'found' % WORK)),
        ('the password given as a cache variable', password_in_the_cache, ()),
    ]
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(rows)) as pool:
        results = [(what, pool.submit(check, *args)) for what, check, args in rows]
        results = [(what, future.result()) for what, future in results]
    return report(results, WORK)


if __name__ == '__main__':
    sys.exit(main())
