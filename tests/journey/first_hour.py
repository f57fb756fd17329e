#!/usr/bin/python3
"""The first hour of a new user, run on the real corvallet binary as a person
runs it: no test switch, a fresh home (HOME, the XDG folders and
XDG_RUNTIME_DIR of its own), an X server of its own (Xvfb) with a small window
manager (openbox), driven through the accessibility tree (AT-SPI, the tree a
screen reader reads) and xdotool's keys.

It runs in a network namespace of its own (loopback up, with a multicast
route), so the ports it binds, its mDNS and the online help it loads never
meet the machine's network or another copy of the application on it; the
system bus of the machine is out of its reach too (no avahi-daemon outside
advertises for it).

Every step waits for what it needs (a window by its name through xdotool
search --sync, a line in the application's log, a button in the tree), with
a generous cap; none sleeps for a budget. A screenshot of the screen goes to
the output folder after each step, so a failing run shows what a person would
have seen there, with the application's output and log beside it.

Usage: first_hour.py <corvallet binary> <output folder> [--until STEP]
Steps, in order: first-launch, consent, new-show, record, playback, export,
settings, quit, relaunch (the default runs them all, and then a second new
user who answers the consent question the other way).
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

try:
    import pyatspi
except ImportError:  # Debian's python3-pyatspi is for Debian's python3
    if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    raise

# The longest any one wait may take on a machine loaded twice over; a step
# that needs longer has failed.
CAP = 180.0
# An export's encode is CPU a loaded machine shares out: a clip written in
# seconds on a quiet machine takes minutes beside two busy loops per core and
# other suites. Its end is waited for as a hang guard, within the journey's
# own time limit.
EXPORT_CAP = 900.0


class JourneyFailed(Exception):
    pass


def log(text):
    print(text, flush=True)


def wait_for(what, check, cap=CAP):
    """Polls `check` until it answers something true; the answer."""
    deadline = time.monotonic() + cap
    while True:
        answer = check()
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise JourneyFailed('waited %.0f s for %s' % (cap, what))
        time.sleep(0.1)


class Journey:
    def __init__(self, binary, out):
        self.binary = os.path.abspath(binary)
        self.out = out
        self.started = []  # processes this run started, ended in reverse order
        self.root = tempfile.mkdtemp(prefix='corvallet-journey-')
        self.home = os.path.join(self.root, 'home')
        self.shots = 0
        self.app = None
        # Each run's pictures alone: the folder is this script's.
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)

    # ---- The machine: X server, window manager, session bus ----

    def start(self, argv, **kw):
        process = subprocess.Popen(argv, **kw)
        self.started.append(process)
        return process

    def bring_up_desktop(self):
        server = self.start(['Xvfb', '-displayfd', '1', '-nolisten', 'tcp', '-screen', '0', '1600x1000x24'],
                            stdout=subprocess.PIPE, stderr=open(os.path.join(self.out, 'xvfb.log'), 'w'))
        number = server.stdout.readline().decode().strip()
        if not number:
            raise JourneyFailed('Xvfb named no display')
        self.env = {
            'PATH': os.environ.get('PATH', '/usr/bin:/bin'),
            'LANG': 'C.UTF-8',
            'DISPLAY': ':' + number,
            'HOME': self.home,
            'XDG_CONFIG_HOME': os.path.join(self.home, '.config'),
            'XDG_DATA_HOME': os.path.join(self.home, '.local', 'share'),
            'XDG_CACHE_HOME': os.path.join(self.home, '.cache'),
            'XDG_STATE_HOME': os.path.join(self.home, '.local', 'state'),
            'XDG_RUNTIME_DIR': os.path.join(self.root, 'runtime'),
            # No system bus: DNS-SD stays inside the namespace.
            'DBUS_SYSTEM_BUS_ADDRESS': 'unix:path=' + os.path.join(self.root, 'no-system-bus'),
        }
        os.makedirs(self.home)
        os.makedirs(self.env['XDG_RUNTIME_DIR'], mode=0o700)
        bus = self.start(['dbus-daemon', '--session', '--nofork', '--print-address=1'], stdout=subprocess.PIPE,
                         env=self.env)
        self.env['DBUS_SESSION_BUS_ADDRESS'] = bus.stdout.readline().decode().strip()
        # This process reads the accessibility tree on the same bus.
        os.environ['DBUS_SESSION_BUS_ADDRESS'] = self.env['DBUS_SESSION_BUS_ADDRESS']
        os.environ['DISPLAY'] = self.env['DISPLAY']
        # Openbox runs its start-up command once it manages the screen.
        ready = os.path.join(self.root, 'window-manager-ready')
        self.start(['openbox', '--startup', 'touch ' + ready], env=self.env, stdout=subprocess.DEVNULL,
                   stderr=open(os.path.join(self.out, 'openbox.log'), 'w'))
        wait_for('the window manager', lambda: os.path.exists(ready))

    def xdotool_ok(self, args):
        result = subprocess.run(['xdotool'] + args, env=self.env, capture_output=True, text=True)
        return result.stdout if result.returncode == 0 else None

    # ---- The application ----

    def launch(self, label):
        env = dict(self.env)
        # The tree a screen reader reads, on without a desktop's switch.
        env['QT_LINUX_ACCESSIBILITY_ALWAYS_ON'] = '1'
        env['QT_QPA_PLATFORM'] = 'xcb'
        env.pop('CORVALLET_TESTING', None)
        self.app_output = open(os.path.join(self.out, 'corvallet-%s.out' % label), 'w')
        self.app = self.start([self.binary], env=env, stdout=self.app_output, stderr=subprocess.STDOUT, cwd=self.home)
        log('launched corvallet (pid %d)' % self.app.pid)

    def alive(self):
        if self.app.poll() is not None:
            raise JourneyFailed('corvallet ended (status %s) before its quit' % self.app.returncode)

    def log_text(self):
        folder = os.path.join(self.env['XDG_DATA_HOME'], 'Corvallet', 'Logs')
        text = ''
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                if name.endswith('.log'):
                    with open(os.path.join(folder, name), errors='replace') as f:
                        text += f.read()
        return text

    def wait_log(self, line, cap=CAP):
        def check():
            self.alive()
            return line in self.log_text()
        wait_for('the log line %r' % line, check, cap)

    def window(self, name, cap=CAP):
        """Waits for a visible window whose name is `name` (xdotool's --sync;
        a search that a window going meanwhile cut short is asked again)."""
        deadline = time.monotonic() + cap
        while True:
            self.alive()
            left = deadline - time.monotonic()
            if left <= 0:
                raise JourneyFailed('no window named %r after %.0f s' % (name, cap))
            try:
                result = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--name', '^%s$' % name],
                                        env=self.env, capture_output=True, text=True, timeout=left)
            except subprocess.TimeoutExpired:
                continue
            if result.stdout.split():
                self.alive()
                return int(result.stdout.split()[0])

    def window_gone(self, name):
        def check():
            self.alive()
            return self.xdotool_ok(['search', '--onlyvisible', '--name', '^%s$' % name]) is None
        wait_for('the window %r to go' % name, check)

    def key(self, window, *keys):
        subprocess.run(['xdotool', 'windowactivate', '--sync', str(window)], env=self.env, check=False)
        subprocess.run(['xdotool', 'key', '--clearmodifiers'] + list(keys), env=self.env, check=True)

    def type_text(self, text):
        subprocess.run(['xdotool', 'type', '--delay', '20', text], env=self.env, check=True)

    def screenshot(self, step):
        self.shots += 1
        path = os.path.join(self.out, '%02d-%s.png' % (self.shots, step))
        subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', '1600x1000',
                        '-i', self.env['DISPLAY'], '-frames:v', '1', path], env=self.env, check=False)

    # ---- The accessibility tree ----

    def tree(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == 'Corvallet':
                return app
        return None

    def find(self, role, name, within=None, cap=CAP):
        """The first node of `role` named `name` (under the window `within`)."""
        def walk(node, depth):
            if node is None or depth > 40:
                return None
            try:
                if node.getRoleName() == role and node.name == name and node.getState().contains(
                        pyatspi.STATE_SHOWING if role != 'menu item' else pyatspi.STATE_ENABLED):
                    return node
                children = list(node)
            except Exception:
                return None
            for child in children:
                found = walk(child, depth + 1)
                if found is not None:
                    return found
            return None

        def check():
            self.alive()
            app = self.tree()
            if app is None:
                return None
            for top in app:
                try:
                    if within is not None and top.name != within:
                        continue
                except Exception:
                    continue
                found = walk(top, 0)
                if found is not None:
                    return found
            return None
        return wait_for('%s %r%s' % (role, name, ' in ' + within if within else ''), check, cap)

    def press(self, role, name, within=None):
        node = self.find(role, name, within)
        node.queryAction().doAction(0)
        log('pressed %s %r' % (role, name))

    def click(self, role, name, within=None, times=1):
        """Clicks the middle of the node on screen, as a person's pointer does."""
        node = self.find(role, name, within)
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(['xdotool', 'mousemove', '--sync', str(box.x + box.width // 2), str(box.y + box.height // 2),
                        'click', '--repeat', str(times), '1'], env=self.env, check=True)
        log('clicked %s %r' % (role, name))

    def label_starting(self, prefix, within):
        for name in self.names('label', within):
            if name.startswith(prefix):
                return name
        return None

    def names(self, role, within):
        """The names of the nodes of `role` on screen in the window `within`, in order."""
        app = self.tree()
        found = []

        def walk(node, depth):
            if node is None or depth > 40:
                return
            try:
                if not node.getState().contains(pyatspi.STATE_SHOWING):
                    return
                if node.getRoleName() == role:
                    found.append(node.name)
                children = list(node)
            except Exception:
                return
            for child in children:
                walk(child, depth + 1)
        for top in app or []:
            if top.name == within:
                walk(top, 0)
        return found

    def names_all(self, within):
        """The names of every node on screen in the window `within`, in order."""
        found = []

        def walk(node, depth):
            if node is None or depth > 40:
                return
            try:
                if not node.getState().contains(pyatspi.STATE_SHOWING):
                    return
                found.append(node.name)
                children = list(node)
            except Exception:
                return
            for child in children:
                walk(child, depth + 1)
        for top in self.tree() or []:
            try:
                if top.name == within:
                    walk(top, 0)
            except Exception:
                continue
        return found

    # ---- The end ----

    def quit_application(self, window):
        self.key(window, 'ctrl+q')
        try:
            status = self.app.wait(timeout=CAP)
        except subprocess.TimeoutExpired:
            raise JourneyFailed('corvallet still runs %.0f s after Ctrl+Q' % CAP)
        if status != 0:
            raise JourneyFailed('corvallet ended with status %d' % status)
        if '[INFO] app: Quit' not in self.log_text():
            raise JourneyFailed('the log does not say the application quit')
        log('quit with status 0')

    def output_text(self):
        text = ''
        for name in sorted(os.listdir(self.out)):
            if name.startswith('corvallet-') and name.endswith('.out'):
                with open(os.path.join(self.out, name), errors='replace') as f:
                    text += f.read()
        return text

    def check_log(self):
        """Nothing at ERROR in the log files, nor an error, a crash or a Qt
        warning on the process' output (its stderr): the encoders' banners
        (FFmpeg's and x264's lines of information) are all it may print."""
        errors = [line for line in self.log_text().splitlines() if '[ERROR]' in line]
        errors += ['output: ' + line for line in self.output_text().splitlines() if output_line_is_error(line)]
        if errors:
            raise JourneyFailed('the log has errors:\n' + '\n'.join(errors))

    def tear_down(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if os.path.isdir(self.home):
            shutil.copytree(os.path.join(self.env['XDG_DATA_HOME'], 'Corvallet', 'Logs'),
                            os.path.join(self.out, 'Logs'), dirs_exist_ok=True) \
                if os.path.isdir(os.path.join(self.env['XDG_DATA_HOME'], 'Corvallet', 'Logs')) else None
        shutil.rmtree(self.root, ignore_errors=True)


def output_line_is_error(line):
    text = line.strip()
    if not text:
        return False
    lowered = text.lower()
    # An encoder's banner or its settings line ("[libx264 @ 0x…] using cpu
    # capabilities", "profile High, level 4.0") is information unless it
    # says error.
    if text.startswith('[') and ' @ 0x' in text.split(']')[0]:
        return 'error' in lowered or 'fail' in lowered
    # The help tab's web engine (Chromium) logs its own GPU and sandbox
    # diagnostics ("[pid:tid:date:ERROR:gpu_...cc(n)] ...") on a machine
    # without a GPU; they say nothing of the application.
    if re.match(r'^\[\d+:\d+:\d+/\d+\.\d+:(ERROR|WARNING|INFO|VERBOSE\d*):[\w./]+\.cc\(\d+\)\]', text):
        return False
    markers = ('error', 'critical', 'fatal', 'segmentation fault', 'aborted', 'assert', 'qt.qpa', 'qwarning',
               'warning:', 'terminate called', 'sanitizer')
    return any(marker in lowered for marker in markers)


# ---- The steps ----

def first_launch(j):
    j.launch('first')
    launcher = j.window('Welcome to Corvallet')
    j.window('Help improve Corvallet\\?')
    j.screenshot('first-launch')
    return launcher


def answer_consent(j, launcher, answer="Don't Send"):
    j.press('push button', answer, within='Help improve Corvallet?')
    j.wait_log('dialog: closed: alert: Help improve Corvallet?')
    j.window_gone('Help improve Corvallet\\?')
    j.alive()
    j.window('Welcome to Corvallet')
    j.screenshot('consent-answered')


def visit_settings(j, from_window):
    # The application menu of the window in front (the launcher carries it too).
    j.press('menu item', 'Settings\u2026')
    settings = j.window('Settings')
    # The tabs: the navigation's buttons, beside "General".
    general = j.find('push button', 'General', within='Settings')
    tabs = [node.name for node in general.parent if node.getRoleName() == 'push button' and node.name]
    log('settings tabs: %s' % ', '.join(tabs))
    if len(tabs) < 10:
        raise JourneyFailed('the Settings window shows only %d tabs' % len(tabs))
    if 'Diagnostics' not in tabs:
        raise JourneyFailed('the Settings window shows no Diagnostics tab')
    navigation = set(tabs)
    shown = None
    for tab in tabs:
        j.press('push button', tab, within='Settings')
        # The tab's own page: nodes on screen beside the navigation, other
        # than the page before it showed, the same on two readings in a row
        # (a page still being built reads otherwise each time).
        last = [None]

        def page():
            j.alive()
            nodes = tuple(name for name in j.names_all('Settings') if name and name not in navigation
                          and name != 'Settings')
            settled = nodes if nodes and nodes != shown and nodes == last[0] else None
            last[0] = nodes
            return settled
        try:
            shown = wait_for('the %s tab\'s page' % tab, page, cap=60.0)
        except JourneyFailed:
            raise JourneyFailed('the %s tab shows nothing of its own (%d nodes beside the navigation)'
                                % (tab, len(last[0] or ())))
        log('settings tab %s: %d nodes, first %r' % (tab, len(shown), shown[:3]))
        j.screenshot('settings-' + tab.lower().replace(' ', '-').replace('&', 'and'))
    j.key(settings, 'alt+F4')
    j.window_gone('Settings')
    j.alive()


SHOW = 'Journey Show'
WIZARD = 'Launch New Show'


def launch_new_show(j):
    """Every page of the wizard from the launcher: the show's name, ETC Eos as
    the console, the Test Pattern as the picture; then the show file."""
    j.press('push button', 'Launch New Show', within='Welcome to Corvallet')
    wizard = j.window(WIZARD)
    j.find('label', 'Show name', within=WIZARD)
    j.key(wizard, 'ctrl+a')
    j.type_text(SHOW)
    seen = []
    while True:
        step = wait_for('the wizard\'s step', lambda: j.label_starting('Step ', WIZARD))
        if step in seen:
            wait_for('the next step', lambda: j.label_starting('Step ', WIZARD) not in seen)
            step = j.label_starting('Step ', WIZARD)
        seen.append(step)
        log(step)
        j.screenshot('wizard-%d' % len(seen))
        if 'Camera source' in step:
            j.find('combo box', 'Test Pattern', within=WIZARD)
        if 'Lighting console' in step:
            j.click('label', 'ETC Eos', within=WIZARD)
            wait_for('the ETC Eos page', lambda: ' of 10 ' in (j.label_starting('Step ', WIZARD) or ''))
            seen[-1] = j.label_starting('Step ', WIZARD)
        if 'Review' in step:
            break
        if len(seen) > 12:
            raise JourneyFailed('the wizard never reached its review: ' + ', '.join(seen))
        j.press('push button', 'Next \u2192', within=WIZARD)
    j.find('label', SHOW, within=WIZARD)
    j.find('label', 'ETC Eos', within=WIZARD)
    j.press('push button', 'Create Show \u2713', within=WIZARD)
    panel = j.window('New Show')
    j.screenshot('save-panel')
    j.key(panel, 'ctrl+a')
    j.type_text(os.path.join(j.home, SHOW + '.qvshow'))
    j.key(panel, 'Return')
    j.window_gone(WIZARD)
    main = j.window('Corvallet')
    wait_for('the show file', lambda: os.path.exists(os.path.join(j.home, SHOW + '.qvshow')))
    j.screenshot('show-created')
    return main


def record_take(j, main):
    """A take of the Test Pattern while oscsend fires three Eos cues."""
    j.key(main, 'ctrl+r')
    j.wait_log('recording: Writer ready')
    j.screenshot('recording')
    for number in (1, 2, 3):
        subprocess.run(['oscsend', '127.0.0.1', '8000', '/eos/out/event/cue/1/%d/fire' % number, 's',
                        'Scene %d' % number], check=True)
        j.wait_log('cue: RECORDED #%d: Page 1 Cue %d "Scene %d"' % (number, number, number))
    j.screenshot('cues-recorded')
    j.key(main, 'ctrl+r')
    j.wait_log('recording: Recording finalized successfully')
    j.wait_log('metadata: Appended 3 cue(s)')
    j.screenshot('take-stopped')


def take_path(j):
    folder = os.path.join(j.home, 'Recordings')
    takes = [name for name in os.listdir(folder) if name.endswith('.mp4')] if os.path.isdir(folder) else []
    if len(takes) != 1:
        raise JourneyFailed('the Recordings folder holds %r, not the one take' % takes)
    return os.path.join(folder, takes[0])


def shows_cue_list(j, count):
    """The playback screen's cue list on screen with `count` cues."""
    def check():
        j.alive()
        labels = j.names('label', 'Corvallet')
        return 'CUE LIST' in labels and labels[labels.index('CUE LIST') + 1:labels.index('CUE LIST') + 2] == [
            str(count)]
    wait_for('the cue list with %d cues' % count, check)


def open_in_playback(j, main):
    j.press('menu item', 'Open Recording\u2026')
    panel = j.window('Open Recording')
    j.key(panel, 'ctrl+a')
    j.type_text(take_path(j))
    j.key(panel, 'Return')
    j.window_gone('Open Recording')
    j.find('label', os.path.splitext(os.path.basename(take_path(j)))[0], within='Corvallet')
    shows_cue_list(j, 3)
    j.screenshot('playback-cues')


def ffprobe(path):
    result = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'format=duration:stream=codec_type',
                             '-of', 'default=noprint_wrappers=1', path], capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else ''


def export_clip(j):
    j.press('menu item', 'Export Recording\u2026')
    sheet = 'Export Video'
    j.window(sheet)
    j.screenshot('export-sheet')
    j.press('push button', 'Export\u2026', within=sheet)
    panel = j.window('Save As')
    clip = os.path.join(j.home, 'Journey Clip.mp4')
    j.key(panel, 'ctrl+a')
    j.type_text(clip)
    j.key(panel, 'Return')
    j.find('label', 'Export complete', within=sheet, cap=EXPORT_CAP)
    j.screenshot('exported')
    probe = ffprobe(clip)
    log(probe.strip().replace('\n', ', '))
    if 'codec_type=video' not in probe:
        raise JourneyFailed('the exported clip has no picture: %r' % probe)
    # The sheet's Audio is the programme on both sides: one sound track,
    # silent here (the journey's computer has no sound device), as long as the clip.
    if 'codec_type=audio' not in probe:
        raise JourneyFailed('the exported clip has no sound track: %r' % probe)
    def seconds(text):
        return float(text.split('duration=')[1].split()[0]) if 'duration=' in text else 0.0
    # The sheet exports the whole take unless a range is set.
    duration, take = seconds(probe), seconds(ffprobe(take_path(j)))
    if duration <= 0 or duration < take / 2:
        raise JourneyFailed('the exported clip lasts %.2f s of the take\'s %.2f s' % (duration, take))
    j.press('push button', 'Close', within=sheet)
    j.window_gone(sheet)


def relaunch(j):
    """The launcher lists the show the last run made (reopening the last show
    at launch is off until a person turns it on); opened from the list, its
    take is in the library with its cues."""
    j.launch('second')
    j.window('Welcome to Corvallet')
    j.find('label', SHOW, within='Welcome to Corvallet')
    j.screenshot('relaunched')
    j.click('label', SHOW, within='Welcome to Corvallet', times=2)
    main = j.window('Corvallet')
    j.window_gone('Welcome to Corvallet')
    # Playback from the toolbar's mode switch; the take waits in the library.
    j.press('page tab', 'Playback', within='Corvallet')
    j.find('list item', 'Tech 1', within='Corvallet')
    j.screenshot('library')
    j.click('list item', 'Tech 1', within='Corvallet', times=2)
    j.find('label', os.path.splitext(os.path.basename(take_path(j)))[0], within='Corvallet')
    shows_cue_list(j, 3)
    def cues_by_name():
        j.alive()
        names = j.names_all('Corvallet')
        return all(any('Scene %d' % n in name for name in names if name) for n in (1, 2, 3))
    wait_for('the cues Scene 1, Scene 2 and Scene 3 in the cue list', cues_by_name)
    j.screenshot('library-take-cues')
    return main


STEPS = ['first-launch', 'consent', 'new-show', 'record', 'playback', 'export', 'settings', 'quit', 'relaunch']


def other_answer(binary, out):
    """A second new user, in a home and on a desktop of their own, gives the
    consent question the other answer: the launcher stays, and Ctrl+Q there
    quits through the quit flow."""
    k = Journey(binary, out)
    try:
        k.bring_up_desktop()
        first_launch(k)
        # The accessibility registry of this process is bound to the first
        # desktop's bus: the question's default answer, "Send Crash Reports",
        # is given with Return.
        k.key(k.window('Help improve Corvallet\\?'), 'Return')
        k.wait_log('dialog: closed: alert: Help improve Corvallet?')
        k.window_gone('Help improve Corvallet\\?')
        k.alive()
        k.screenshot('consent-sent')
        k.quit_application(k.window('Welcome to Corvallet'))
        with open(os.path.join(k.env['XDG_CONFIG_HOME'], 'Corvallet', 'defaults.json')) as stored:
            values = json.load(stored).get('values', {})
        kept = values.get('corvallet.crashreporter.enabled')
        if kept != {'bool': True}:
            raise JourneyFailed('the answer was not kept: corvallet.crashreporter.enabled is %r' % (kept,))
        k.check_log()
        log('the other answer kept the application running until its quit')
    finally:
        k.tear_down()


NETWORK_VARIABLE = 'CORVALLET_JOURNEY_OWN_NETWORK'
# ctest reads this status as a skip (SKIP_RETURN_CODE).
SKIPPED = 77


def run_in_own_network():
    """This script again inside a fresh network namespace; its status."""
    for tool in ('unshare', 'ip'):
        if not shutil.which(tool):
            print('skipped: %s is not installed (the journey runs in a network namespace of its own)' % tool)
            return SKIPPED
    probe = subprocess.run(['unshare', '-n', 'true'], capture_output=True, text=True)
    if probe.returncode != 0:
        print('skipped: no network namespace can be made here (%s)' % probe.stderr.strip())
        return SKIPPED
    setup = ('ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo '
             '&& exec "$0" "$@"')
    env = dict(os.environ)
    env[NETWORK_VARIABLE] = '1'
    return subprocess.call(['unshare', '-n', 'sh', '-c', setup, sys.executable, os.path.abspath(__file__)]
                           + sys.argv[1:], env=env)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    if os.environ.get(NETWORK_VARIABLE) != '1':
        return run_in_own_network()
    binary, out = sys.argv[1], sys.argv[2]
    until = sys.argv[sys.argv.index('--until') + 1] if '--until' in sys.argv else STEPS[-1]
    for tool in ('Xvfb', 'openbox', 'xdotool', 'dbus-daemon', 'ffmpeg'):
        if not shutil.which(tool):
            print('%s is not installed: run scripts/install-deps' % tool)
            return 1
    j = Journey(binary, out)
    try:
        j.bring_up_desktop()
        launcher = first_launch(j)
        if until != 'first-launch':
            answer_consent(j, launcher)
        reached = STEPS.index(until)
        main = None
        if reached >= STEPS.index('new-show'):
            main = launch_new_show(j)
        if reached >= STEPS.index('record'):
            record_take(j, main)
        if reached >= STEPS.index('playback'):
            open_in_playback(j, main)
        if reached >= STEPS.index('export'):
            export_clip(j)
        if reached >= STEPS.index('settings'):
            visit_settings(j, main)
        if reached >= STEPS.index('quit'):
            j.quit_application(j.window('Corvallet'))
        if reached >= STEPS.index('relaunch'):
            main = relaunch(j)
            j.quit_application(main)
        j.check_log()
        if reached >= STEPS.index('relaunch'):
            other_answer(binary, os.path.join(out, 'send-crash-reports'))
        log('journey passed up to %s' % until)
        return 0
    except JourneyFailed as failure:
        j.screenshot('failed')
        log('JOURNEY FAILED: %s' % failure)
        return 1
    finally:
        j.tear_down()


if __name__ == '__main__':
    sys.exit(main())
