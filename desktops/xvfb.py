"""The bench's own Xvfb, on a display it takes and locks."""

import os
import subprocess
import tempfile

from .processes import group_members, need, read_line, stop
from .repeat import REPEAT_DELAY, REPEAT_INTERVAL
from .x_client import XDisplay
from .x_locks import (clear_stale_x_locks, listening_displays, release_x_lock,
                      take_free_display, write_x_lock)


# The keys of the atlas's markers, Insert and F9 (atlas/runner.py): no row
# holds them, but a busy machine can keep the typist from their release past
# REPEAT_DELAY, and their repeat would write a second marker line, which
# shifts every row after it (measured: the marker held 0.9 s wrote its line
# three times). The bench's X servers do not repeat them.
STILL_KEYCODES = (118, 75)


class XServer(XDisplay):
    """Xvfb on a display of its own, without TCP, holding the display's lock
    file. VOSTREL_XVFB may name another program that takes Xvfb's
    arguments (a slowed-down Xvfb)."""

    def __init__(self, attempts=5):
        # A start can fail on a busy machine (a server ending as this one
        # starts); each attempt is a new server on a display taken afresh.
        failures = []
        for _ in range(attempts):
            self._start()
            if self._ours() and self._reachable():
                self._keep_keys_still(STILL_KEYCODES)
                return
            failures.append(self.status())
            self.close()
        raise RuntimeError("no Xvfb of our own after %d attempts:\n%s"
                           % (attempts, "\n".join(failures)))

    def _start(self):
        clear_stale_x_locks()
        # Xvfb writes no lock file when it is given -displayfd, which says
        # when it listens; so the display is locked here, first in this
        # process's name, then in the server's.
        self.number = take_free_display()
        self.display = ":%d" % self.number
        self.env = dict(os.environ, DISPLAY=self.display)
        read_end, write_end = os.pipe()
        self.log = tempfile.TemporaryFile()
        xvfb = os.environ.get("VOSTREL_XVFB") or need("Xvfb")
        try:
            self.process = subprocess.Popen(
                [xvfb, self.display, "-displayfd", str(write_end), "-nolisten", "tcp",
                 "-noreset", "-screen", "0", "1024x768x24", "-ardelay", str(REPEAT_DELAY),
                 "-arinterval", str(REPEAT_INTERVAL)],
                pass_fds=[write_end], stdin=subprocess.DEVNULL, start_new_session=True,
                stdout=self.log, stderr=self.log)
        except OSError:
            release_x_lock(self.number, os.getpid())
            raise
        finally:
            os.close(write_end)
        write_x_lock(self.number, self.process.pid, replace=True)
        try:
            # Xvfb writes the number and the newline separately, and ends
            # when the newline finds the pipe closed: read the whole line.
            self.answer = read_line(read_end, 30)
        finally:
            os.close(read_end)

    def _keep_keys_still(self, keycodes):
        """Turns the repeat of the keys off (it stays off through setxkbmap)."""
        subprocess.run([need("xset")] + [word for code in keycodes for word in ("-r", str(code))],
                       env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                       check=True)

    def _ours(self):
        """Whether our server (or a process of its session, behind a
        wrapper) says it listens on our display, and does."""
        return (self.answer.strip() == str(self.number) and
                self.number in listening_displays(group_members(self.process.pid)))

    def _reachable(self):
        probe = subprocess.run([need("xdotool"), "getmouselocation"], env=self.env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=10,
                               check=False)
        return probe.returncode == 0

    def status(self):
        self.log.seek(0)
        return "Xvfb on %s: %s; it said: %s" % (
            self.display, "running" if self.process.poll() is None else
            "ended with %s" % self.process.returncode, self.log.read().decode(errors="replace"))

    def close(self):
        stop(self.process)
        self.log.close()
        # Its lock now, as ours: a stale one goes only once older than a start.
        release_x_lock(self.number, self.process.pid)
        clear_stale_x_locks()
