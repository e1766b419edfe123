#!/usr/bin/env python3
"""Signs a Windows executable with Authenticode (osslsigncode) and verifies it.

    sign_executable.py --certificate P12 [--timestamp URL] [--name TEXT] [--url URL]
                       [--remove FILE]... INPUT OUTPUT

P12 is a PKCS#12 file with the code-signing certificate, its key and chain. Its
password comes from the environment variable QCI_SIGNING_PASSWORD (empty when
unset) and from nowhere else: openssl reads it from its environment and
osslsigncode from a pipe, so it is on no command line, in no file and in no
output. The certificate must be valid now. With --timestamp the signature is
countersigned by that RFC 3161 service; without it nothing is fetched. The
signed file is verified against the certificate's own chain (and the system's
authorities) and must name this certificate as its signer. OUTPUT and every
--remove file are deleted first; INPUT may be OUTPUT, signed in place and
deleted when signing fails. So a failure leaves nothing unsigned that looks
finished; it prints the reason, exit status 1.
"""
import argparse
import datetime
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

PASSWORD = 'QCI_SIGNING_PASSWORD'
SYSTEM_AUTHORITIES = '/etc/ssl/certs/ca-certificates.crt'


class Refused(Exception):
    pass


def remove(paths):
    for path in paths:
        try:
            os.remove(path)
        except FileNotFoundError:  # never made, or removed by another step at the same time
            pass


def tool(name):
    path = shutil.which(name)
    if not path:
        raise Refused('%s is not installed (scripts/setup-deps.sh installs it)' % name)
    return path


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def first_error(result):
    lines = [l for l in result.stderr.decode(errors='replace').splitlines() + result.stdout.decode(errors='replace')
             .splitlines() if l.strip()]
    return lines[0].strip() if lines else 'exit status %d' % result.returncode


def certificates(p12, env, only_leaf):
    """The PEM certificates of the file: all of them, or the signer's alone."""
    args = [tool('openssl'), 'pkcs12', '-in', p12, '-nokeys', '-passin', 'env:' + PASSWORD]
    if only_leaf:
        args.append('-clcerts')
    result = run(args, env=env)
    if result.returncode != 0 and b'unsupported' in result.stderr.lower():
        result = run(args + ['-legacy'], env=env)  # files made with the older ciphers
    if result.returncode != 0:
        if b'invalid password' in result.stderr or b'mac verify' in result.stderr.lower():
            state = 'is not set' if not env[PASSWORD] else 'does not open it'
            raise Refused("wrong password for the signing certificate '%s' (%s %s)" % (p12, PASSWORD, state))
        raise Refused("cannot read the signing certificate '%s' as PKCS#12: %s" % (p12, first_error(result)))
    pem = result.stdout.decode()
    if '-----BEGIN CERTIFICATE-----' not in pem:
        raise Refused("the signing certificate '%s' holds no certificate" % p12)
    return pem


def leaf_facts(pem):
    """(subject, not before, not after, SHA-256 of the DER) of the signer's certificate."""
    openssl = tool('openssl')
    text = run([openssl, 'x509', '-noout', '-subject', '-startdate', '-enddate'], input=pem.encode())
    der = run([openssl, 'x509', '-outform', 'DER'], input=pem.encode())
    if text.returncode or der.returncode:
        raise Refused('cannot read the signer\'s certificate: %s' % first_error(text if text.returncode else der))
    facts = dict(line.split('=', 1) for line in text.stdout.decode().splitlines() if '=' in line)
    when = lambda value: datetime.datetime.strptime(' '.join(value.split()), '%b %d %H:%M:%S %Y %Z')  # noqa: E731
    return (facts['subject'].strip(), when(facts['notBefore']), when(facts['notAfter']),
            hashlib.sha256(der.stdout).hexdigest())


def sign(args, env):
    osslsigncode = tool('osslsigncode')
    leaf = certificates(args.certificate, env, only_leaf=True)
    subject, not_before, not_after, leaf_hash = leaf_facts(leaf)
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    if now >= not_after:
        raise Refused("the signing certificate '%s' (%s) expired on %s UTC" % (args.certificate, subject, not_after))
    if now < not_before:
        raise Refused("the signing certificate '%s' (%s) is valid only from %s UTC" % (args.certificate, subject,
                                                                                      not_before))
    with tempfile.TemporaryDirectory(prefix='qci-sign-') as work:
        signed = os.path.join(work, 'signed.exe')
        command = [osslsigncode, 'sign', '-pkcs12', args.certificate, '-h', 'sha256']
        password = env[PASSWORD]
        # An empty password is no secret; osslsigncode reads no empty one from a pipe.
        command += ['-readpass', '/dev/stdin'] if password else ['-pass', '']
        if args.name:
            command += ['-n', args.name]
        if args.url:
            command += ['-i', args.url]
        if args.timestamp:
            command += ['-ts', args.timestamp]
        result = run(command + ['-in', args.input, '-out', signed], input=password.encode())
        if result.returncode != 0 or not os.path.exists(signed):
            raise Refused('osslsigncode could not sign it: %s' % first_error(result))

        authorities = os.path.join(work, 'authorities.pem')
        with open(authorities, 'w') as f:
            f.write(certificates(args.certificate, env, only_leaf=False))
            if os.path.exists(SYSTEM_AUTHORITIES):
                with open(SYSTEM_AUTHORITIES) as system:
                    f.write(system.read())
        command = [osslsigncode, 'verify', '-in', signed, '-CAfile', authorities, '-TSA-CAfile', authorities,
                   '-require-leaf-hash', 'sha256:' + leaf_hash]
        usage = run([osslsigncode, '-h'])
        if b'-ignore-cdp' in usage.stdout + usage.stderr:
            command.append('-ignore-cdp')  # no revocation lists fetched from the network
        result = run(command)
        if result.returncode != 0:
            report = result.stdout.decode(errors='replace') + result.stderr.decode(errors='replace')
            reasons = [l.strip() for l in report.splitlines() if re.search(r'error|fail', l, re.I)]
            raise Refused('the signature does not verify: %s' % ('; '.join(reasons[:3]) or 'no reason given'))
        shutil.copyfile(signed, args.output + '.part')
    os.replace(args.output + '.part', args.output)
    return subject


def main():
    parser = argparse.ArgumentParser(description='Signs and verifies a Windows executable.')
    parser.add_argument('--certificate', required=True)
    parser.add_argument('--timestamp')
    parser.add_argument('--name')
    parser.add_argument('--url')
    parser.add_argument('--remove', action='append', default=[])
    parser.add_argument('input')
    parser.add_argument('output')
    args = parser.parse_args()
    env = dict(os.environ)
    env.setdefault(PASSWORD, '')
    stale = args.remove + ([args.output] if args.output != args.input else [])
    remove(stale)
    try:
        if not os.path.isfile(args.certificate):
            raise Refused("the signing certificate '%s' (SigningCertificate) is not found" % args.certificate)
        subject = sign(args, env)
    except Refused as e:
        remove(stale + [args.output, args.output + '.part'])
        sys.stderr.write("error: signing '%s': %s\n" % (os.path.basename(args.output), e))
        sys.exit(1)
    print('Signed by %s and verified: %s' % (subject, os.path.basename(args.output)))


if __name__ == '__main__':
    main()
