#!/usr/bin/env python3
"""Checks the build's text settings and writes them as a header for the code
and the resource script.

    build_settings.py OUTPUT NAME=VALUE...

Values come in UTF-8. Each is at most 255 characters, counted in UTF-16 (one
beyond U+FFFF counts as two), without control characters; ProductHomePage is an
http:// or https:// address of printable ASCII. For each
NAME the header defines QCI_<NAME> as a C string literal and QCI_RC_<NAME> as a
resource-script string literal (the script is read as UTF-8, so the version
block and the string tables carry the text exactly). OUTPUT is only rewritten
when its content changes. A refused value is named on stderr, exit status 1.
"""
import os
import re
import sys

LIMIT = 255
ADDRESS = 'ProductHomePage'


def macro(name):
    return re.sub(r'(?<=[a-z])(?=[A-Z])', '_', name).upper()


def c_literal(text):
    return '"%s"' % text.replace('\\', '\\\\').replace('"', '\\"')


def rc_literal(text):
    return '"%s"' % text.replace('\\', '\\\\').replace('"', '""')


def refusal(name, raw):
    try:
        text = raw.decode('utf-8')
    except UnicodeDecodeError as e:
        return '%s is not UTF-8 text (byte 0x%02X at byte %d); give it in UTF-8' % (name, raw[e.start], e.start + 1)
    # Counted as Windows counts them: setup.exe reads a text into 256 UTF-16 units.
    units = len(text.encode('utf-16-le')) // 2
    if units > LIMIT:
        if units == len(text):
            return '%s is %d characters long; at most %d are allowed' % (name, units, LIMIT)
        return ('%s is %d characters long in UTF-16 (%d code points; an emoji or another character beyond '
                'U+FFFF counts as two); at most %d are allowed' % (name, units, len(text), LIMIT))
    for i, ch in enumerate(text):
        if ord(ch) < 0x20 or 0x7F <= ord(ch) <= 0x9F:
            return '%s holds a control character (U+%04X at character %d)' % (name, ord(ch), i + 1)
    if name == ADDRESS:
        printable = all(0x21 <= ord(ch) <= 0x7E for ch in text)
        scheme = re.match(r'(?i)https?://.', text)
        if not (printable and scheme):
            return ('%s must be an http:// or https:// address of printable ASCII characters without spaces: %r'
                    % (name, text))
    return None


def main():
    if len(sys.argv) < 2:
        sys.stderr.write('usage: build_settings.py OUTPUT NAME=VALUE...\n')
        return 2
    output = sys.argv[1]
    lines = ['/* Settings of the build, made by tools/build_settings.py from the CMake cache.',
             '   QCI_X is a C string literal, QCI_RC_X the same text for the resource script. */',
             '#pragma once']
    failed = False
    for arg in sys.argv[2:]:
        raw = os.fsencode(arg)
        name, _, value = raw.partition(b'=')
        name = name.decode('ascii')
        problem = refusal(name, value)
        if problem:
            sys.stderr.write(problem + '\n')
            failed = True
            continue
        text = value.decode('utf-8')
        lines.append('#define QCI_%s %s' % (macro(name), c_literal(text)))
        lines.append('#define QCI_RC_%s %s' % (macro(name), rc_literal(text)))
    if failed:
        return 1
    content = '\n'.join(lines) + '\n'
    try:
        with open(output, encoding='utf-8') as f:
            if f.read() == content:
                return 0
    except OSError:
        pass
    with open(output + '.part', 'w', encoding='utf-8') as f:
        f.write(content)
    os.replace(output + '.part', output)
    return 0


if __name__ == '__main__':
    sys.exit(main())
