"""What every desktop shares: the program it starts, where the pointer
goes, the keys that find out when keys reach a new window, and how its
lines look."""

import contextlib
import os
import re
import subprocess
import time

from .processes import need, wait_until
from .programs import VOSTREL, escaped
from .x_locks import make_x_socket_dir

# The pointer is put here in the client area before the keys are sent.
POINTER_IN_WINDOW = (50, 60)
# Where the pointer position goes in the lines a test expects.
AT = b"<at>"
# The key sent until one reaches a new window, and the key sent once after
# markers that may have been lost, to tell when all are in.
MARKER_KEY = "z"
CLOSING_KEY = "y"
# The words of a row's keys, besides xdotool's, that move the keyboard focus
# between the program's window and the bench's other window, or the pointer
# over the program's window (Desktop.send_steps).
FOCUS_WORDS = (("focus", "other"), ("focus", "program"), ("pointer", "program"))
NO_FOCUS = "not measured yet"
# A desktop's own home: the XDG directories in it, by the variable that names each.
HOME_DIRS = {"XDG_RUNTIME_DIR": "runtime", "XDG_CONFIG_HOME": "config",
             "XDG_DATA_HOME": "data", "XDG_CACHE_HOME": "cache", "XDG_STATE_HOME": "state"}


def private_home(folder):
    """HOME and the XDG directories, all in folder, made where they are not
    yet, for the owner alone as a runtime directory must be: the variables
    that keep a desktop or a browser from anyone's settings, sockets and
    caches."""
    env = {"HOME": folder}
    for name, directory in HOME_DIRS.items():
        env[name] = os.path.join(folder, directory)
        os.makedirs(env[name], 0o700, exist_ok=True)
    return env


class Desktop:
    """What every desktop shares: the program it starts (vostrel unless it
    is given another), the line ends of its lines, what standard error may
    hold, and the X socket directory made at its start on a machine that
    has none yet."""

    # Its name in the registry, which VOSTREL_DESKTOP gives and the atlas's
    # column has (but x's, x11); its kind: "x", "wayland", "wine" or "web";
    # and its name for people, where the findings say it.
    name = None
    kind = None
    label = None
    # Whether its atlas column sweeps every layout, not US and German only.
    sweeps_every_layout = False
    # Measured there: whether the mask of a modifier's own release has the
    # modifier's bit or not by chance (the checks leave those masks out),
    # and whether a dead key's composition outlasts the markers typed after
    # it, so that the next key ends it with no call.
    release_masks_by_chance = False
    dead_keys_outlast_markers = False

    # Variables set in the program's environment on top of the desktop's.
    program_env = {}
    # The key sent until one reaches a new window, and the one after it
    # (first_marker_lines); two keys whose lines differ.
    marker_keys = ("key " + MARKER_KEY, "key " + CLOSING_KEY)
    # How long the output stays still after the marker keys' lines before a
    # test's keys go in (first_marker_lines).
    marker_still = 0.3
    # How the desktop switches between two layouts, us and de, while a
    # program runs, in words; None where the bench does not.
    switch_way = None
    # How the desktop moves the keyboard focus between the program's window
    # and the bench's other window, as a user does, in words; where it
    # cannot, why (its focus rows' cells are null with that).
    focus_way = None
    no_focus = NO_FOCUS
    # Modifiers (as HELD_NAMES names them) whose hold keeps the desktop's
    # way from moving the focus, and why (refused_focus).
    focus_held_refused = {}

    # Keys the desktop keeps for itself, by X keycode or by the word a test
    # types, and what happens then: they would take the keyboard from the
    # window for the keys after them.
    keeps_keys = {}
    # Chords the desktop keeps, as modifiers and the key's symbol on US
    # ("ctrl+w"). kept_key finds a key of them by its symbol on the layout
    # or on US: a browser takes a shortcut's letter from US where the
    # layout's key has another.
    keeps_chords = {}
    # Keys that toggle a lock on the desktop besides the lock keys, by X
    # keycode or word, and the keycode of the lock they toggle.
    lock_toggles = {}

    @classmethod
    def toggled_locks(cls, layout):
        """lock_toggles, with the layout (setxkbmap's arguments) set."""
        return cls.lock_toggles

    @classmethod
    def kept_key(cls, keys, keymap=None):
        """A key or chord of the keys (xdotool words, typed on the layout of
        the Keymap given, US by default) that the desktop keeps, and why, or
        None."""
        for word in keys.split():
            for name in word.split("+"):
                key = int(name) if name.isdigit() else name
                if key in cls.keeps_keys:
                    return key, cls.keeps_keys[key]
        for chord in chords(keys, keymap) if cls.keeps_chords else ():
            if chord in cls.keeps_chords:
                return chord, cls.keeps_chords[chord]
        return None

    @classmethod
    def refused_focus(cls, keys):
        """Why the desktop's way cannot move the focus while the keys hold a
        modifier down, or None."""
        held, words = set(), keys.split()
        for command, argument in zip(words[::2], words[1::2]):
            name = HELD_NAMES.get(argument)
            if command == "keydown" and name:
                held.add(name)
            elif command == "keyup":
                held.discard(name)
            elif command == "focus":
                for name in sorted(held & set(cls.focus_held_refused)):
                    return cls.focus_held_refused[name]
        return None

    def __new__(cls, *args, **kwargs):
        # Every desktop's start comes through here, whatever its __init__.
        make_x_socket_dir()
        return super().__new__(cls)

    def __init__(self, program=None):
        self.use(program or VOSTREL)

    def use(self, program):
        """The program (a Program) that the next start() runs."""
        self.program = self.build_of(program)

    def build_of(self, program):
        """The build of the program (a Program) that runs on the desktop."""
        return program.linux()

    def set_switch_layouts(self):
        """Sets us and de, us active, with the desktop's way to switch."""
        raise NotImplementedError(self.switch_way)

    def switch_layout(self, program):
        """Switches to the other layout the desktop's way (program: the
        running program, or None)."""
        raise NotImplementedError(self.switch_way)

    def open_other(self):
        """Starts the bench's other window on the desktop, if it is not open yet."""
        raise NotImplementedError(self.no_focus)

    def focus(self, program, target):
        """Moves the keyboard focus to the other window ("other") or back to
        the program's ("program") the desktop's way; returns once it has."""
        raise NotImplementedError(self.no_focus)

    def point(self, program):
        """Puts the pointer over the program's window, where its lines say
        it is; the focus stays where the desktop leaves it."""
        raise NotImplementedError(self.no_focus)

    def send_steps(self, program, keys):
        """Sends keys that hold focus words: xdotool's pieces through send(),
        the words through focus() and point(), in order. The other window is
        opened first, and the focus put on the program's window, which a
        desktop may have given to the new window."""
        self.open_other()
        self.focus(program, "program")
        for kind, step in focus_steps(keys):
            if kind == "keys":
                self.send(program, step)
            elif kind == "focus":
                self.focus(program, step)
            else:
                self.point(program)

    @property
    def newline(self):
        return self.program.newline

    def render(self, expected, position):
        return expected.replace(AT, position).replace(b"\n", self.newline)

    def check_stderr(self, testcase, stderr):
        testcase.assertEqual(stderr, b"")


def focus_steps(keys):
    """The keys split at their focus words: ("keys", xdotool's words),
    ("focus", "other" or "program") and ("pointer", "program"), in order."""
    steps, words = [], keys.split()
    pieces = []
    for command, argument in zip(words[::2], words[1::2]):
        if (command, argument) in FOCUS_WORDS:
            if pieces:
                steps.append(("keys", " ".join(pieces)))
                pieces = []
            steps.append((command, argument))
        else:
            pieces += [command, argument]
    if len(words) % 2:
        pieces.append(words[-1])
    if pieces:
        steps.append(("keys", " ".join(pieces)))
    return steps


def moves_focus(keys):
    """Whether the keys hold a focus word."""
    return any(kind != "keys" for kind, _ in focus_steps(keys))


HELD_NAMES = {"ctrl": "ctrl", "37": "ctrl", "105": "ctrl", "shift": "shift", "50": "shift",
              "62": "shift", "alt": "alt", "64": "alt"}
US = None


def chords(keys, keymap=None):
    """The chords the keys (xdotool words) type with Ctrl, Shift or Alt
    held, each as "ctrl+w": the modifiers in order and the key's symbol,
    small, once as the layout of the Keymap has it and once as US has it."""
    global US
    if US is None:
        from .keymap import Keymap
        US = Keymap("us")
    held, found = [], []
    words = keys.split()
    for command, argument in zip(words[::2], words[1::2]):
        names = argument.split("+")
        if command in ("keydown", "keyup") and names[-1] in HELD_NAMES:
            name = HELD_NAMES[names[-1]]
            if command == "keydown":
                held.append(name)
            elif name in held:
                held.remove(name)
            continue
        if command not in ("key", "keydown"):
            continue
        mods = sorted(set(held) | {HELD_NAMES[n] for n in names[:-1] if n in HELD_NAMES},
                      key=["ctrl", "shift", "alt"].index)
        if not mods:
            continue
        code = int(names[-1]) if names[-1].isdigit() and len(names[-1]) > 1 else None
        syms = [names[-1]]
        if code:
            syms = []
            for layout in (keymap or US, US):
                try:
                    syms.append(layout.sym(code))
                except ValueError:  # no symbol there
                    pass
        for sym in syms:
            chord = "+".join(mods + [sym.lower()])
            if chord not in found:
                found.append(chord)
    return found


@contextlib.contextmanager
def closed_unless_ready(program):
    """For a desktop's start(): the program is closed if it does not get
    ready, so that its window takes no keys from the next test's."""
    try:
        yield
    except BaseException:
        program.close()
        raise


def keyboard_state(desktop, program):
    """For a wait on keys that gave up: whether the program runs, which X
    window has the focus, and the desktop's last words."""
    words = ["%s %s" % (desktop.program.name, "runs" if program.alive() else "has ended"),
             "its window %s" % getattr(program, "window", None)]
    x = getattr(desktop, "x", None)
    if x is not None:
        focus = subprocess.run([need("xdotool"), "getwindowfocus"], env=x.env,
                               capture_output=True, text=True, timeout=10, check=False)
        words.append("the X focus %s" % (focus.stdout.strip() or focus.stderr.strip()))
    if hasattr(desktop, "status"):
        words.append("the desktop said: %s" % desktop.status()[-1500:])
    return "; ".join(words)


def first_marker_lines(desktop, program, where, deadline=60):
    """Sends the marker key until its line arrives, for desktops where the
    first key after a window shows can be lost, then the closing key, and
    waits for its line: keys arrive in order, so a marker that was late
    has come by then. Returns what came, the closing key's lines last."""
    marker, closing = desktop.marker_keys

    def presses():
        return press_lines(desktop.program, program.output(), where)

    give_up = time.monotonic() + deadline
    # Until a press line comes: a program that writes releases may get the
    # release of a marker whose press was lost.
    while not presses():
        if time.monotonic() > give_up:
            raise TimeoutError("no key reached %s %s in %d s; %s"
                               % (desktop.program.name, where, deadline,
                                  keyboard_state(desktop, program)))
        desktop.send(program, marker)
        try:
            wait_until(presses, 3, "a marker's line")
        except TimeoutError:
            continue
    first = presses()[0]
    desktop.send(program, closing)
    wait_until(lambda: closing_line_in(desktop.program, program.output(), first, where), 30,
               "the closing key's line after the marker")
    return program.settle(desktop.marker_still)


def press_lines(program, output, where):
    """The whole press lines of the output of the program (a Program) for
    the marker keys, without their release lines; any other line fails."""
    presses = []
    for line in output.splitlines(keepends=True):
        if not line.endswith(b"\n"):
            continue
        if re.fullmatch(program.press, line, re.S):
            presses.append(line)
        elif not (program.release and re.fullmatch(program.release, line)):
            raise AssertionError("%s %s wrote %s for the marker keys" % (
                program.name, where, escaped(output)))
    return presses


def closing_line_in(program, output, first, where):
    """Whether the closing key's press line, other than the first marker's,
    has come last of the press lines; a line that is neither a press nor a
    release line fails at once."""
    presses = press_lines(program, output, where)
    return bool(presses) and presses[-1] != first


def marker_position(desktop, program, where):
    """The position the lines report where the desktop placed the window
    and the pointer, read from the marker keys' lines (first_marker_lines):
    the same marker line once or more, then the closing key's once or more
    (a key the desktop repeated), all at one position."""
    output = first_marker_lines(desktop, program, where)
    lines = press_lines(desktop.program, output, where)
    found = [re.fullmatch(desktop.program.press, line, re.S).group("x", "y") for line in lines]
    closing = [line for line in lines if line != lines[0]]
    if (not closing or len(set(closing)) != 1 or lines[-len(closing):] != closing
            or len(set(found)) != 1):
        raise AssertionError("first lines: %s" % escaped(output))
    return desktop.program.position(*found[0])
