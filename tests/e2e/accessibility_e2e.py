#!/usr/bin/env python3
"""The installer as a screen reader and an automation tool meet it: every control
read through its accessible object (role, name, state, value, description,
default action) on each page, the progress value rising to 100 % during a real
installation, the result read out with the focus, and the pages moved by the
buttons' default action alone.

    accessibility_e2e.py SETUP_EXE PROBE_EXE WORK_DIR

It drives the installer with the shared harness, installer_driver.py, and reads
it with probe.exe's access, press and progress modes.
"""
import subprocess
import sys
import time

from installer_driver import EXIT, CZECH, ENGLISH, PAGES_EN, Installer, Machine, expect, run_all


# The platform's roles and states (oleacc.h).
PUSH_BUTTON, PROGRESS_BAR, STATIC_TEXT, GRIP, PANE = 0x2B, 0x30, 0x29, 0x04, 0x10
UNAVAILABLE, FOCUSED, INVISIBLE, FOCUSABLE = 0x1, 0x4, 0x8000, 0x100000
ROLES = {'Ctrl_ImagePanel': PANE, 'Ctrl_GroupTitle': STATIC_TEXT, 'Ctrl_GroupGrip': GRIP,
         'SimpleLink_Class': PROGRESS_BAR, 'Button': PUSH_BUTTON}

INSTALLING_TEXT = ('The Quillet Compact Installer is now installing required program files and configuring your '
                   'system...')
FINISHED_TEXT = ('The installation succeeded.~~You should be able to use Veridane Screensaver just like other '
                 'screensavers.~~~Click "Finish" to close this installer.')


def controls(app):
    """Each control as the probe reads it: dicts in the order of the window's children."""
    m = app.machine
    out = m.wine([m.probe, 'access'], env=app.env).stdout.decode('utf-8', 'replace').splitlines()
    read = []
    for line in out:
        if not line.startswith('access '):
            continue
        fields = line[len('access '):].split('|')
        if len(fields) < 7:
            raise AssertionError('no accessible object: %s' % line)
        cls, role, state, name, value, description, action = fields[:7]
        read.append({'class': cls, 'role': int(role), 'state': int(state, 16), 'name': name, 'value': value,
                     'description': description, 'action': action})
    return read


def of_class(read, cls):
    return [c for c in read if c['class'].lower() == cls.lower()]


def press(app, name):
    m = app.machine
    out = m.wine([m.probe, 'press', name], env=app.env).stdout.decode('utf-8', 'replace').strip()
    expect('pressing "%s"' % name, out, 'press 0')


def check_page(app, title, back, forward, press_text='Press'):
    """The roles and names of every control on a page before the installation; the
    forward button has the focus."""
    read = controls(app)
    for c in read:
        if c['class'] in ROLES:
            expect('role of %s' % c['class'], c['role'], ROLES[c['class']])
    expect('title', [c['name'] for c in of_class(read, 'Ctrl_GroupTitle')], [title])
    buttons = of_class(read, 'Button')
    expect('button names', [b['name'] for b in buttons], ['WWW', back or buttons[1]['name'], forward])
    for b in buttons:
        expect('default action of %s' % b['name'], b['action'], press_text)
    www, back_button, forward_button = buttons
    expect('forward button state', forward_button['state'] & (FOCUSED | FOCUSABLE | UNAVAILABLE), FOCUSED | FOCUSABLE)
    expect('back button shown', not back_button['state'] & INVISIBLE, bool(back))
    expect('WWW button state', www['state'] & (FOCUSED | FOCUSABLE | UNAVAILABLE), FOCUSABLE)
    progress, = of_class(read, 'SimpleLink_Class')
    expect('progress bar hidden', progress['state'] & INVISIBLE, INVISIBLE)
    expect('progress value', progress['value'], '0 %')
    return read


def pages_by_default_action(m):
    """The pages moved by accDoDefaultAction alone; the installation followed by its
    progress value and events; the result read with the focus."""
    m.clean()
    app = Installer(m, ENGLISH)
    try:
        read = check_page(app, *PAGES_EN[0])
        for cls in ('Ctrl_GroupGrip', 'Ctrl_ImagePanel'):
            expect('%s found' % cls, len(of_class(read, cls)), 1)
        press(app, 'Continue')
        app.wait_for_title(PAGES_EN[1][0])
        check_page(app, *PAGES_EN[1])
        press(app, 'Accept')
        app.wait_for_title(PAGES_EN[2][0])
        read = check_page(app, *PAGES_EN[2])
        progress, = of_class(read, 'SimpleLink_Class')
        expect('progress description', progress['description'], INSTALLING_TEXT)

        watch = subprocess.Popen(['wine', m.probe, 'progress', '30'], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        time.sleep(0.5)  # the watch is running before the installation starts
        press(app, 'Install')
        out = watch.communicate(timeout=60)[0].decode('utf-8', 'replace').splitlines()
        values = [line.split(' ', 1)[1] for line in out if line.startswith('value ')]
        events = [int(line.split()[1]) for line in out if line.startswith('events ')]
        percents = [int(v.split(' ')[0]) for v in values]
        expect('progress values end', values[-1:], ['100 %'])
        expect('progress values rise', percents, sorted(set(percents)))
        if len(percents) < 3:
            raise AssertionError('progress seen at %s only' % values)
        if not events or events[0] < len(percents) - 1:
            raise AssertionError('%s value-change events for %d values' % (events, len(percents)))

        title, _ = app.wait_for_result()
        expect('result page', title, 'Finished')
        time.sleep(0.3)
        buttons = of_class(controls(app), 'Button')
        forward = buttons[2]
        expect('forward button after the installation', (forward['name'], forward['state'] & (FOCUSED | UNAVAILABLE)),
               ('Finish', FOCUSED))
        expect('forward button describes the result', forward['description'], 'Finished~' + FINISHED_TEXT)
        press(app, 'Finish')
        expect('installer exit code', app.exit_code(), 0)
    finally:
        app.kill()


def installing_page_focus(m):
    """While installing, the focus is on the progress bar, described by the page's
    text; the disabled forward button cannot be pressed."""
    m.clean()
    app = Installer(m, ENGLISH)
    try:
        press(app, 'Continue')
        app.wait_for_title(PAGES_EN[1][0])
        press(app, 'Accept')
        app.wait_for_title(PAGES_EN[2][0])
        press(app, 'Install')
        app.wait_for_title(PAGES_EN[3][0], seconds=5)
        read = controls(app)
        # The installation takes about a second: what was read after its end is no evidence.
        if of_class(read, 'Button')[2]['name'] == PAGES_EN[3][2]:
            progress, = of_class(read, 'SimpleLink_Class')
            expect('progress bar while installing', (progress['state'] & (FOCUSED | INVISIBLE),
                                                     progress['description']), (FOCUSED, INSTALLING_TEXT))
            forward = of_class(read, 'Button')[2]
            expect('forward button while installing', forward['state'] & (FOCUSED | UNAVAILABLE), UNAVAILABLE)
            out = m.wine([m.probe, 'press', forward['name']], env=app.env).stdout.decode().strip()
            if out == 'press 0':
                raise AssertionError('the disabled forward button was pressed')
        else:
            print('the installation ended before it could be read')
        app.wait_for_result()
        time.sleep(0.3)
        press(app, 'Finish')
        expect('installer exit code', app.exit_code(), 0)
    finally:
        app.kill()


def czech_default_action(m):
    """The default action in the user interface's language; Close ends the wizard."""
    app = Installer(m, CZECH)
    try:
        read = controls(app)
        expect('Czech default action', sorted({b['action'] for b in of_class(read, 'Button')}), ['Stisknout'])
        press(app, 'Zavřít')
        expect('installer exit code, closed before installing', app.exit_code(), EXIT['closed'])
    finally:
        app.kill()


def main():
    machine = Machine(*sys.argv[1:4])
    scenarios = [pages_by_default_action, installing_page_focus, czech_default_action]
    sys.exit(run_all([(s.__name__, lambda s=s: s(machine)) for s in scenarios], finally_each=machine.clean))


if __name__ == '__main__':
    main()
