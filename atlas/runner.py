"""Types the atlas's rows on one desktop: every layout in turn on one start
of the desktop (where it can set them), one start of vostrel for each
layout and environment, rows sent in batches with a marker key after each,
so that each row's bytes are told apart. The same rows go to the bench's
GLUT probe, started after vostrel, for GLUT's own calls."""

import contextlib
import functools
import json
import os
import re
import subprocess
import sys
import time

from atlas import gluts
from atlas import rows as atlas_rows
from desktops import DESKTOPS
from desktops.base import keyboard_state, moves_focus
from desktops.keymap import MODIFIER_KEYCODES, Keymap, keycode
from desktops.native_wayland import native_outcome
from desktops.processes import need, wait_until
from desktops.programs import PROBE, VOSTREL, escaped

# The marker: a line no swept key can give (the sweep holds no Ctrl and
# Alt). A row that types the marker's own keys gets the other one.
MARKERS = [("key shift+ctrl+alt+Insert", b"Pressed Insert with Ctrl and Alt\n"),
           ("key ctrl+alt+Insert", b"Pressed Insert with only Ctrl and Alt\n")]
# The probe's marker: F9, whose press and release close each row's calls.
# A row's own F9 presses are counted, so their calls stay in its cell.
PROBE_MARKER = "key F9"
F9 = ("F9", "75")
PROBE_MARKER_UP = re.compile(rb"^specialUp 9 \d+ -?\d+ -?\d+\r?\n", re.M)
PROBE_MARKER_LINES = (b"special 9 ", b"specialUp 9 ")
BATCH = 40
# measure()'s rows for the probe: every one.
ALL = "all"
LOST_MARKER = ("a dead key or Compose waits for the next key and takes the marker typed "
               "after the row, so what the row writes alone cannot be told")
PROBE_LOST_MARKER = ("a dead key or Compose waits for the next key and takes the F9 typed "
                     "after the row, so what GLUT calls for the row alone cannot be told")
ALL_LOCKS = ("CapsLock", "NumLock")
# The atlas's name for a desktop of the registry, where it has another.
COLUMNS = {"x": "x11"}
# Desktops whose atlas check needs less than two cores. Wine's waits on its
# programs' starts: atlas.wine-3.8.0 kept 0.3 cores busy (24 s of CPU in
# 80 s, measured on the whole machine).
LIGHT = ("x", "openbox", "wine", "wine-1252")


def column_of(name):
    """The column of a desktop of the registry, or of a column's name."""
    return COLUMNS.get(name, name)


def columns():
    """(registry name, atlas column) of every column: each desktop's, in the
    registry's order, then the release columns."""
    return [(name, column_of(name)) for name in DESKTOPS] + [
        (desktop_of(column), column) for column in gluts.release_columns()]


def desktop_of(column):
    """The desktop of the registry that the column is typed on."""
    return {column_of(name): name for name in DESKTOPS}[gluts.desktop_column(column)]


@contextlib.contextmanager
def programs_of(chosen):
    """The builds of vostrel and the probe that the variables name, for the
    desktops started meanwhile."""
    before = {name: os.environ.get(name) for name in chosen}
    os.environ.update(chosen)
    try:
        yield
    finally:
        for name, value in before.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


def lock_keys(desktop_class):
    # A desktop whose input path cannot leave a lock on says so by this.
    return tuple(getattr(desktop_class, "lock_keys", ALL_LOCKS))


def run_key(row):
    return row["layout"], json.dumps(row.get("env", {}), sort_keys=True), row.get("started")


NO_SWITCH = "not measured: the bench does not switch layouts on %s yet"


def switch_way(column):
    """How the desktop of the column switches layouts, in words, or None."""
    return DESKTOPS[desktop_of(column)].switch_way


def focus_way(column):
    """How the desktop of the column moves the focus, in words, or None."""
    return DESKTOPS[desktop_of(column)].focus_way


def presses(keys, names):
    """How many times the keys press the key of these names (xdotool's
    word and keycode)."""
    words = keys.split()
    count = 0
    for command, argument in zip(words[::2], words[1::2]):
        if command in ("key", "keydown") and argument.split("+")[-1] in names:
            count += 1
    return count


def repeat_switch_presses(keys):
    """How many times the keys press F1 (keycode 67)."""
    return presses(keys, ("F1", "67"))


def locks_toggled(keys, desktop, layout="us"):
    """The keycodes of the locks that the keys leave toggled on the desktop
    with the layout (setxkbmap's arguments), through its keys that toggle
    one (weston's Pause toggles NumLock)."""
    toggled = []
    for key, lock in desktop.toggled_locks(layout).items():
        if presses(keys, (str(key),)) % 2 and lock not in toggled:
            toggled.append(lock)
    return toggled


def probe_position(position):
    """A position as vostrel writes it, "(50,60)", as the probe does: "50 60"."""
    return b" ".join(re.findall(rb"-?\d+", position))


def moved(out, position, to, probe=False):
    """The lines with the pointer's position put at `to`: the same key gives
    the same cell whichever start of the program typed it."""
    if isinstance(out, str) or position == to:
        return out
    if probe:
        # The probe's every line ends with x and y.
        return re.sub(rb" %s(?=\r?\n)" % re.escape(position), b" " + to, out)
    return out.replace(b" at position : " + position, b" at position : " + to)


@functools.lru_cache(maxsize=None)
def layout_keymap(layout):
    """The Keymap of an atlas layout."""
    return Keymap(atlas_rows.xkb_args(layout))


def may_take_marker(keys, keymap):
    """Whether the keys can leave a sequence waiting for the next key, which
    on some desktops is the marker: the last one a dead key, or a Compose
    key anywhere."""
    down, typed = [], []
    for command, argument in zip(keys.split()[::2], keys.split()[1::2]):
        codes = [MODIFIER_KEYCODES.get(word) or keycode(word) for word in argument.split("+")]
        if command == "keydown":
            down.append(codes[0])
        elif command == "keyup" and codes[0] in down:
            down.remove(codes[0])
        elif command == "key":
            held = [c for c in down + codes[:-1] if c]
            try:
                typed.append(keymap.sym(codes[-1], held) if codes[-1] else
                             argument.split("+")[-1])
            except ValueError:
                typed.append("")
    return bool(typed) and (typed[-1].startswith("dead_") or "Multi_key" in typed)


# What GLUT writes on standard error: freeglut's lines and the original
# GLUT's, with the program's path, which differs by build and desktop, as
# <the program>.
GLUT_STDERR = re.compile(rb"^(?:freeglut|GLUT:)[^\n]*\n", re.M)
PROGRAM_PATH = re.compile(rb"[^\s(]*(?:vostrel|glut_probe)(?:\.exe)?\b")


def glut_stderr(program):
    """GLUT's lines on the program's standard error so far."""
    return b"".join(GLUT_STDERR.findall(getattr(program, "stderr", lambda: b"")()))


def stderr_text(data):
    return PROGRAM_PATH.sub(b"<the program>", data).decode("latin-1")


def retypable(segment):
    """Whether a row can be typed again on the same start and leave the
    state as it found it: no lock, no repeat switch, no dead key."""
    return not (segment.dead or repeat_switch_presses(segment.keys)
                or presses(segment.keys, ("66", "77", "78", "Caps_Lock", "Num_Lock",
                                          "Scroll_Lock")))


class Segment:
    """Keys and the marker after them. After a dead key or Compose the
    marker can be taken: a second one follows, and a row whose first is
    missing is null. For the probe the marker is F9 (two after a dead key),
    and the segment ends with the last of `markers` F9 releases."""

    def __init__(self, keys, index=None, expect=None, dead=False, probe=False):
        self.keys, self.index, self.expect, self.dead = keys, index, expect, dead
        if probe:
            self.marker_keys = " ".join([PROBE_MARKER] * (2 if dead else 1))
            self.markers = presses(keys, F9) + (2 if dead else 1)
            return
        own = [m for m in MARKERS if m[0].split()[1] not in keys.split()]
        self.marker_keys, self.marker_line = own[0]
        if dead:
            self.first_line = self.marker_line
            self.marker_keys += " " + MARKERS[1][0]
            self.marker_line = MARKERS[1][1]


class Typist:
    """vostrel on one desktop with one layout and environment: types
    segments and returns what each wrote."""

    def __init__(self, desktop, label, progress):
        self.desktop, self.label, self.progress = desktop, label, progress
        self.program, self.position = desktop.start()
        self.base = len(self.program.output())
        # GLUT's lines on standard error as the program started are no row's.
        self.said = len(glut_stderr(self.program))
        self.stderr_of = {}

    def close(self):
        self.program.close()

    def finish(self):
        """After the last rows: nothing more comes, and vostrel still runs."""
        self.program.settle(0.3)
        self.stray()
        if not self.program.alive():
            raise AssertionError("vostrel ended on %s" % self.label)

    def parse(self, segments):
        """The bytes of each segment whose marker's line is out, in order,
        with where its marker's line ends."""
        out, at, found = self.program.output(), self.base, []
        for segment in segments:
            line = self.desktop.render(segment.marker_line, self.position)
            end = out.find(line, at)
            if end < 0:
                return found
            got = out[at:end]
            if segment.dead:
                first = self.desktop.render(segment.first_line, self.position)
                got = got[:-len(first)] if got.endswith(first) else LOST_MARKER
            found.append((got, end + len(line)))
            at = end + len(line)
        return found

    def stray(self):
        """Output after the last marker: none, unless a row wrote a marker's
        line itself, or something came late."""
        out = self.program.output()[self.base:]
        if out:
            raise AssertionError("on %s, output after the last row's marker: %s" % (
                self.label, escaped(out)))

    def type(self, segments, check=None, switched=False):
        """Types the segments and returns what each wrote. Each segment is
        checked as soon as its marker's line is in: its `expect`, and
        check(segment, bytes) if given, which raises to stop the run. After
        a layout switch (`switched`) what came since the last marker is the
        switch's, and goes with the first segment."""
        if not switched:
            self.stray()
        if not segments:
            return []
        keys = " ".join("%s %s" % (s.keys, s.marker_keys) for s in segments)
        held = keys.split().count("sleep")
        (self.desktop.send_steps if moves_focus(keys) else self.desktop.send)(self.program, keys)
        parsed = []

        def all_in():
            found = self.parse(segments)
            for segment, (got, _) in zip(segments[len(parsed):], found[len(parsed):]):
                if segment.expect is not None and got != self.desktop.render(segment.expect,
                                                                             self.position):
                    raise AssertionError("on %s, %r (to set the state for the next rows) wrote %s"
                                         % (self.label, segment.keys, escaped(got)))
                if check:
                    check(segment, got)
            parsed[:] = found
            return len(found) == len(segments)

        try:
            wait_until(all_in, 60 + 3 * held,
                       "the marker after each of %d rows on %s" % (len(segments), self.label))
        except TimeoutError as error:
            raise TimeoutError("%s (%d came); %s" % (error, len(parsed),
                                                     keyboard_state(self.desktop, self.program)))
        self.base = parsed[-1][1]
        self.tie_stderr(segments)
        return [got for got, _ in parsed]

    def tie_stderr(self, segments):
        """GLUT's lines on standard error since the segments before, tied
        to the rows that wrote them: each row that can be typed again alone
        is, to see which (the same however the rows were batched)."""
        now = glut_stderr(self.program)
        grown, self.said = now[self.said:], len(now)
        if not grown:
            return
        for segment in segments:
            if segment.index is None or not retypable(segment):
                continue
            before = self.said
            self.type([Segment(segment.keys, dead=segment.dead,
                               probe=isinstance(self, ProbeTypist))])
            again = glut_stderr(self.program)[before:]
            if again:
                self.stderr_of[segment.index] = again


class ProbeTypist(Typist):
    """The probe in vostrel's place: a segment's calls are the lines up to
    its marker's last F9 release, the marker's own calls taken off."""

    def parse(self, segments):
        out, at, found = self.program.output(), self.base, []
        for segment in segments:
            end = at
            for _ in range(segment.markers):
                up = PROBE_MARKER_UP.search(out, end)
                if up is None:
                    return found
                end = up.end()
            lines = out[at:end].splitlines(keepends=True)
            marker = 2 * (2 if segment.dead else 1)
            if all(line.startswith(PROBE_MARKER_LINES[n % 2])
                   for n, line in enumerate(lines[-marker:])):
                got = b"".join(lines[:-marker])
            else:
                got = PROBE_LOST_MARKER
            found.append((got, end))
            at = end
        return found


# The probe's own rows: their environment sets a mode of GLUT's that only
# the probe has a switch for, so vostrel is not started for them. Each is a
# start of the probe of its own, which is watched from outside as well: X's
# auto repeat before, while and after it runs (the original GLUT's
# glutSetKeyRepeat sets the server's, and it stays), and its standard error.
PROBE_OWN = ("VOSTREL_PROBE_KEY_REPEAT", "VOSTREL_PROBE_OUTSIDE")
PROBE_OWN_ROW = "the probe's own row: vostrel has no switch for %s, and is not started for it"
NO_SET_KEY_REPEAT = "%s has neither glutSetKeyRepeat nor glutIgnoreKeyRepeat"
OUTSIDE_LINE = re.compile(rb"^outside (glutMainLoop|display) (-?\d+)\r?\n", re.M)
AUTO_REPEAT = re.compile(r"auto repeat:\s+(on|off)")


# The field of a row's "around" that has GLUT's lines on the standard
# error of vostrel (False) or of the probe (True).
STDERR_OF = {False: "vostrel's stderr", True: "stderr"}


def probe_own(row):
    """The probe's own variables the row sets, or ()."""
    return tuple(name for name in PROBE_OWN if name in row.get("env", {}))


def auto_repeat(desktop):
    """X's auto repeat on the desktop's display as `xset q` says it, "on" or
    "off", or None where the desktop has no X display."""
    x = getattr(desktop, "x", None)
    if x is None:
        return None
    said = subprocess.run([need("xset"), "q"], env=x.env, capture_output=True, text=True,
                          timeout=30, check=True).stdout
    return AUTO_REPEAT.search(said).group(1)


def put_back_auto_repeat(desktop, state):
    """X's auto repeat as it was (state: what auto_repeat said): a mode set
    by a program stays on the server after it ends."""
    if state is not None and auto_repeat(desktop) != state:
        subprocess.run([need("xset"), "r", state], env=desktop.x.env, capture_output=True,
                       timeout=30, check=True)
        if auto_repeat(desktop) != state:
            raise AssertionError("X's auto repeat stays %s after xset r %s"
                                 % (auto_repeat(desktop), state))


def type_own(desktop, label, indexed_rows, progress=None, check=None):
    """The probe's own row (indexed_rows holds one), typed on a start of the
    probe of its own; returns {index: bytes}, the position, and {index: what
    was seen around it}: "auto repeat" before, while and after it ran, what
    it said of glutGetModifiers outside a callback, and its "stderr"."""
    (index, row), = indexed_rows
    before = auto_repeat(desktop)
    try:
        typist = ProbeTypist(desktop, label, progress)
        try:
            seen = {}
            if "VOSTREL_PROBE_OUTSIDE" in row["env"]:
                lines = wait_until(lambda: OUTSIDE_LINE.findall(typist.program.output())[1:]
                                   and OUTSIDE_LINE.findall(typist.program.output()), 30,
                                   "the probe's lines of glutGetModifiers outside a callback")
                seen["outside"] = {where.decode(): int(mask) for where, mask in lines}
                typist.base = len(typist.program.output())
                typist.said = len(glut_stderr(typist.program))
            during = auto_repeat(desktop)
            on_row = check and (lambda segment, out: check(segment.index, out, typist.position))
            got, = typist.type([Segment(row["keys"], index, probe=True)], on_row)
            typist.finish()
            seen["stderr"] = stderr_text(getattr(typist.program, "stderr", lambda: b"")())
        finally:
            typist.close()
        if before is not None:
            seen["auto repeat"] = [before, during, auto_repeat(desktop)]
            if seen["auto repeat"][2] != before:
                seen["next program's calls"] = next_program_calls(desktop, label, row)
    finally:
        put_back_auto_repeat(desktop, before)
    return {index: got}, typist.position, {index: seen}


def next_program_calls(desktop, label, row):
    """The row's keys typed into the probe started again, with no mode of
    its own set: what a program started after one that changed X's auto
    repeat gets (text)."""
    own = desktop.program_env
    desktop.program_env = {k: v for k, v in own.items() if k not in PROBE_OWN}
    try:
        typist = ProbeTypist(desktop, label + ", the next program", None)
        try:
            got, = typist.type([Segment(row["keys"], probe=True)])
            typist.finish()
        finally:
            typist.close()
    finally:
        desktop.program_env = own
    return got.decode("latin-1")


def lock_groups(rows):
    order = [(), ("CapsLock",), ("NumLock",), ("CapsLock", "NumLock")]
    return [(locks, [r for r in rows if tuple(r[1]["locks"]) == locks]) for locks in order]


def lock_segment(code, probe):
    """A lock's key (by keycode) typed between rows: vostrel writes nothing
    for it; the probe's calls vary by desktop."""
    return Segment("key %d" % code, expect=None if probe else b"", probe=probe)


def type_run(desktop, label, indexed_rows, progress=None, check=None, probe=False, stderr=None):
    """Types (index, row) pairs that share a layout and environment on a new
    vostrel (or the probe); returns {index: bytes} and the position its lines
    report. check(index, bytes or reason, position) is called as each row is
    in. GLUT's lines on standard error go into `stderr`, by the row they are
    tied to (Typist.tie_stderr)."""
    typist = (ProbeTypist if probe else Typist)(desktop, label, progress)
    on_row = check and (lambda segment, out: check(segment.index, out, typist.position))
    keymap_layout = atlas_rows.xkb_args(indexed_rows[0][1]["layout"])
    keymap = Keymap(keymap_layout)
    got = {}
    try:
        done, total = 0, len(indexed_rows)
        for locks, group in lock_groups(indexed_rows):
            if not group:
                continue
            toggles = [lock_segment(atlas_rows.LOCK_KEYCODES[lock], probe) for lock in locks]
            if toggles:
                typist.type(toggles)
            batch = []
            for n, (index, row) in enumerate(group):
                batch.append(Segment(row["keys"], index,
                                     dead=may_take_marker(row["keys"], keymap), probe=probe))
                switches = repeat_switch_presses(row["keys"]) % 2 == 1
                toggled = locks_toggled(row["keys"], desktop, keymap_layout)
                if switches or toggled or len(batch) == BATCH or n == len(group) - 1:
                    for segment, out in zip(batch, typist.type(batch, on_row)):
                        got[segment.index] = out
                    done += len(batch)
                    if progress:
                        progress("%s: %d of %d rows" % (label, done, total))
                    if switches and not probe and isinstance(out, bytes) and \
                            out.rfind(b"Repeates disabled") > out.rfind(b"Repeats enabled"):
                        typist.type([Segment("key F1", expect=b"Repeats enabled\n")])
                    # A lock the row toggled is toggled back for the rows after it.
                    for code in toggled:
                        typist.type([lock_segment(code, probe)])
                    batch = []
            if toggles:
                typist.type(toggles)
        typist.finish()
        if stderr is not None:
            stderr.update(typist.stderr_of)
        return got, typist.position
    finally:
        typist.close()


def type_switch_run(desktop, label, indexed_rows, started, progress=None, check=None,
                    probe=False, stderr=None):
    """The layout-switch rows of one start of vostrel (or the probe), started
    before the switch to de or after it: each step's rows typed after the
    desktop has switched its way. Returns {index: bytes} and the position;
    check and stderr as for type_run."""
    if started == "after":
        desktop.switch_layout(None)
    typist = (ProbeTypist if probe else Typist)(desktop, label, progress)
    on_row = check and (lambda segment, out: check(segment.index, out, typist.position))
    got = {}
    try:
        for step, layout in (("to de", "de"), ("back to us", "us")):
            if started == "before" or step != "to de":
                desktop.switch_layout(typist.program)
                # What the switch wrote, if anything (under Wine the probe
                # gets Scroll Lock's release).
                typist.type([Segment("", probe=probe)], switched=True)
            keymap = Keymap(layout)
            group = [(i, r) for i, r in indexed_rows if r["step"] == step]
            batch = [Segment(r["keys"], i, dead=may_take_marker(r["keys"], keymap), probe=probe)
                     for i, r in group]
            for segment, out in zip(batch, typist.type(batch, on_row)):
                got[segment.index] = out
            if progress:
                progress("%s: switched %s" % (label, step))
        typist.finish()
        if stderr is not None:
            stderr.update(typist.stderr_of)
        return got, typist.position
    finally:
        typist.close()


def measure(name, rows, progress=None, check=None, probed=(), written=ALL, programs=None,
            around=None):
    """Types the rows of `written` (indices, or ALL) that the desktop can
    type into vostrel, and the rows of `probed` (the same) into the probe
    after it, layout by layout, into the builds the variables of `programs`
    name (None: the column's own, gluts.programs; {}: the environment's).
    Returns {row index: bytes or a reason it is null} for vostrel, the same
    for the probe's rows, and the position vostrel's lines reported. check,
    if given, sees each typed row as it is in: check(index, bytes or reason,
    position, probe). `around`, if given, is filled with what was seen
    around the programs, by row: what type_own saw around each of the
    probe's own rows, and GLUT's lines on standard error tied to any row."""
    column = column_of(name)
    cls = DESKTOPS[desktop_of(column)]
    results, runs = {}, {}
    written = set(range(len(rows)) if written is ALL else written)
    no_repeat_switch = not gluts.repeat_switch(gluts.glut_of(column).release)
    # A native column's programs end as they start: what the desktop does
    # with a key does not come into it.
    native = gluts.glut_of(column).backend == gluts.WAYLAND
    for index, row in enumerate(rows):
        if atlas_rows.left_out(row, column):
            results[index] = atlas_rows.left_out(row, column)
        elif "VOSTREL_PROBE_KEY_REPEAT" in row.get("env", {}) and no_repeat_switch:
            results[index] = NO_SET_KEY_REPEAT % gluts.implementation(
                gluts.glut_of(column).release)
        elif native:
            runs.setdefault(run_key(row), []).append((index, row))
        elif not set(row["locks"]) <= set(lock_keys(cls)):
            results[index] = "%s cannot leave %s on" % (column, " and ".join(row["locks"]))
        elif row.get("started") and not cls.switch_way:
            results[index] = getattr(cls, "no_switch", NO_SWITCH % column)
        elif moves_focus(row["keys"]) and not cls.focus_way:
            results[index] = cls.no_focus
        elif moves_focus(row["keys"]) and cls.refused_focus(row["keys"]):
            results[index] = cls.refused_focus(row["keys"])
        elif cls.kept_key(row["keys"], layout_keymap(row["layout"])):
            key, why = cls.kept_key(row["keys"], layout_keymap(row["layout"]))
            results[index] = "%s keeps key %s for itself: %s" % (column, key, why)
        else:
            runs.setdefault(run_key(row), []).append((index, row))
    probed = set(range(len(rows)) if probed is ALL else probed)
    glut = {index: why for index, why in results.items() if index in probed}
    for index, row in enumerate(rows):
        if probe_own(row) and index not in results:
            results[index] = PROBE_OWN_ROW % " and ".join(probe_own(row))
            written.discard(index)
    around = {} if around is None else around
    with programs_of(gluts.programs(column) if programs is None else programs):
        if native:
            return native_runs(cls(), column, runs, results, glut, (written, probed))
        return typed_runs(cls(), column, runs, results, glut, (written, probed), progress,
                          check, around)


def native_ending(outcome, path):
    """Why no row is typed into a program that ended as it started
    natively on the compositor (a NativeOutcome)."""
    return ("freeglut's Wayland backend ends the program as it starts, before any window, "
            "with status %d and the message \"%s\"" % (
                outcome.status, outcome.message.replace(path, "<the program>")))


def native_runs(desktop, column, runs, results, glut, typed_into):
    """measure()'s rows on a native column: each program started once,
    natively on the compositor; a program that ends there makes every row
    null, with what it said."""
    try:
        for program, into, indices in ((VOSTREL, results, typed_into[0]),
                                       (PROBE, glut, typed_into[1])):
            desktop.use(program)
            outcome = native_outcome(desktop, desktop.program.path)
            if outcome.running:
                raise AssertionError("%s runs on %s natively: the bench types no keys into "
                                     "such a window yet" % (program.name, column))
            why = native_ending(outcome, desktop.program.path)
            for _, indexed in runs.items():
                for index, _ in indexed:
                    if index in indices:
                        into[index] = why
        return results, glut, None
    finally:
        desktop.use(VOSTREL)
        desktop.close()


def typed_runs(desktop, column, runs, results, glut, typed_into, progress, check, around):
    """measure()'s runs typed on the desktop, into `results` and `glut`:
    into vostrel and into the probe the rows of `typed_into`'s two sets;
    what was seen around the probe's own rows into `around`."""
    written, probed = typed_into
    position = None
    try:
        for (layout, env, switch), indexed in runs.items():
            label = "%s, %s%s%s" % (column, layout, "" if env == "{}" else " " + env,
                                    " started %s the switch" % switch if switch else "")
            try:
                if switch:
                    desktop.set_switch_layouts()
                else:
                    desktop.set_layout(atlas_rows.xkb_args(layout))
            except NotImplementedError as why:
                for index, _ in indexed:
                    results[index] = str(why) or "%s cannot set the layout" % column
                    if index in probed:
                        glut[index] = results[index]
                if progress:
                    progress("%s: no such layout here (%s)" % (label, why))
                continue
            desktop.program_env = json.loads(env)
            locale = atlas_rows.typed_locale(layout, column)
            if locale:
                desktop.program_env.update(desktop.locale_env(locale[0]))
            for probe, into, typed in (
                    (False, results, [r for r in indexed if r[0] in written]),
                    (True, glut, [r for r in indexed if r[0] in probed])):
                if not typed:
                    continue
                desktop.use(PROBE if probe else VOSTREL)
                on_row = check and (lambda i, out, at, probe=probe: check(i, out, at, probe))
                name = label + (", the probe" if probe else "")
                started = time.monotonic()
                stderr = {}
                if switch:
                    got, at = type_switch_run(desktop, name, typed, switch, progress, on_row,
                                              probe, stderr)
                elif probe and probe_own(typed[0][1]):
                    got, at, seen = type_own(desktop, name, typed, progress, on_row)
                    around.update(seen)
                else:
                    got, at = type_run(desktop, name, typed, progress, on_row, probe, stderr)
                for index, said in stderr.items():
                    around.setdefault(index, {})[STDERR_OF[probe]] = stderr_text(said)
                if progress:
                    progress("%s: done in %.1f s" % (name, time.monotonic() - started))
                # One position for the column, whichever start this was:
                # the first that vostrel reported.
                if not probe:
                    position = position or at
                to = (probe_position(position) if position else at) if probe else position
                for index, out in got.items():
                    into[index] = moved(out, at, to, probe)
    finally:
        desktop.program_env = {}
        desktop.use(VOSTREL)
        desktop.close()
    return results, glut, position


def progress_to_stderr(text):
    print("  " + text, file=sys.stderr, flush=True)


def form_pattern(cell, least=2):
    """A held key's cell as a pattern: each block of lines that repeats
    (a press, or a press and a release) may come any number of times from
    `least` on; the rest as it is."""
    lines = [line for line in cell.splitlines(keepends=True)]
    out, i = [], 0
    while i < len(lines):
        for size in (1, 2, 3):
            block = lines[i:i + size]
            count = 1
            while lines[i + count * size:i + (count + 1) * size] == block:
                count += 1
            if count >= 2:
                out.append("(?:%s){%d,}" % (re.escape("".join(block)), least))
                i += size * count
                break
        else:
            out.append(re.escape(lines[i]))
            i += 1
    return "".join(out)
