"""GLUT on the web: a GLUT program built with Emscripten, whose GLUT is
JavaScript on top of the browser's key events, in a page the bench serves on
127.0.0.1, in a browser on a private Xvfb. Keys go in through XTest, as on
the X desktops, so the X layout applies; the program's standard output comes
back to the bench byte for byte (web_page.html)."""

import http.server
import itertools
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.parse

from .base import POINTER_IN_WINDOW, closed_unless_ready, first_marker_lines
from .processes import run_steps, stop, wait_until
from .programs import OutputWaits, escaped
from .x import XDesktop
from .x_queries import xwininfo

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_page.html")
# The browser's window, at the top left of the screen.
WINDOW_SIZE = (800, 600)
# Where the focus rows click on the page's other element, its text field
# (web_page.html), from the canvas's top left.
OTHER_AT = (350, 110)


class Record:
    """What one page sent back: its standard output and error, whether its
    program runs, how it ended, and where it saw the pointer last."""

    def __init__(self):
        self.stdout, self.stderr = bytearray(), bytearray()
        self.ready = None
        self.aborted = None
        self.pointer = None
        self.focus = None


class PageServer(http.server.ThreadingHTTPServer):
    """Serves the page and the Emscripten builds in `directory`, on
    127.0.0.1 only, and takes what each page (a run: the first part of its
    path) sends back."""

    daemon_threads = True

    def __init__(self, directory):
        self.directory = directory
        self.records = {}
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), PageHandler)
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    def url(self, run, program, env=None):
        """The page of a run of the program, whose environment is `env`
        (web_page.html sets it before the program's main runs)."""
        return "http://127.0.0.1:%d/%s/page.html?%s" % (
            self.server_address[1], run,
            urllib.parse.urlencode({"program": program, "env": json.dumps(env or {})}))

    def record(self, run):
        with self.lock:
            return self.records.setdefault(run, Record())

    def close(self):
        self.shutdown()
        self.server_close()
        self.thread.join(10)


class PageHandler(http.server.BaseHTTPRequestHandler):
    TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript",
             ".wasm": "application/wasm"}

    def log_message(self, *args):
        if os.environ.get("VOSTREL_WEB_LOG"):
            super().log_message(*args)

    def parts(self):
        run, _, name = urllib.parse.urlsplit(self.path).path.lstrip("/").partition("/")
        return run, name

    def do_GET(self):
        run, name = self.parts()
        if name == "page.html":
            path = PAGE
        elif name and "/" not in name and not name.startswith("."):
            path = os.path.join(self.server.directory, name)
        else:
            path = None
        if not run or path is None or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", self.TYPES.get(os.path.splitext(path)[1],
                                                        "application/octet-stream"))
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        run, name = self.parts()
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        record = self.server.record(run)
        with self.server.lock:
            if name in ("stdout", "stderr"):
                getattr(record, name).extend(body)
            elif name == "ready":
                record.ready = body.decode()
            elif name == "abort":
                record.aborted = body.decode(errors="replace")
            elif name == "pointer":
                record.pointer = json.loads(body)
            elif name == "focus":
                record.focus = body.decode()
        self.send_response(204)
        self.end_headers()


class WebRun(OutputWaits):
    """One page of a program in a browser: its output is what the page sent
    back. Closing it ends the browser and its profile."""

    def __init__(self, desktop, program, profile):
        self.x, self.program, self.profile = desktop.x, program, profile
        self.name = os.path.basename(profile)
        self.server = desktop.server
        self.record = self.server.record(self.name)
        self.window = None
        self.log = open(os.path.join(profile, "browser.log"), "wb")
        try:
            self.process = subprocess.Popen(
                desktop.command(self.server.url(self.name, program.name, desktop.program_env),
                                profile),
                env=dict(self.x.env, **desktop.browser_env(profile)), stdin=subprocess.DEVNULL,
                stdout=self.log, stderr=self.log, start_new_session=True)
        except BaseException:
            self.log.close()
            shutil.rmtree(profile, ignore_errors=True)
            raise

    def output(self):
        with self.server.lock:
            return bytes(self.record.stdout)

    def stderr(self):
        with self.server.lock:
            return bytes(self.record.stderr)

    def alive(self):
        return self.process.poll() is None and self.record.aborted is None

    def said(self):
        """The browser's last words and the page's, for an error."""
        self.log.flush()
        with open(self.log.name, "rb") as f:
            words = f.read()[-2000:]
        return "the page %s; the browser %s and said: %s" % (
            "aborted: %s" % self.record.aborted if self.record.aborted else
            "ran its program" if self.record.ready else "did not run its program",
            "runs" if self.process.poll() is None else "ended with %s" % self.process.returncode,
            escaped(words))

    def wait_until_ready(self, timeout=60):
        def ready():
            if self.record.aborted is not None or self.process.poll() is not None:
                raise RuntimeError("%s's page did not start: %s" % (self.program.name,
                                                                    self.said()))
            return self.record.ready == self.program.name
        wait_until(ready, timeout, "%s's page to run it" % self.program.name, self.said)

    def wait_for_window(self, timeout=60):
        # The browser's window is titled after the page, and more.
        found = self.x.xdotool("search", "--sync", "--onlyvisible", "--name",
                               "^%s" % self.program.title, timeout=timeout)
        self.window = found.split()[0]
        return self.window

    def close(self):
        run_steps(lambda: stop(self.process), self.log.close,
                  lambda: shutil.rmtree(self.profile, ignore_errors=True))

    def pointer(self):
        """Where the page saw the pointer last, or None."""
        with self.server.lock:
            return self.record.pointer

    def focused(self):
        """The id of the element of the page that has the focus last, or None."""
        with self.server.lock:
            return self.record.focus

    def forget_pointer(self):
        with self.server.lock:
            self.record.pointer = None


class WebDesktop(XDesktop):
    """A browser on a private Xvfb with the program's page; subclasses say
    which browser and how it starts (command)."""

    kind = "web"
    sweeps_every_layout = True
    # The browser as its release names it, before the version, and its
    # Debian package; the engine's library whose version is said with it,
    # as (its name, its package), where that is not the browser's own.
    product = None
    package = None
    engine = None
    # How the page knows the browser from its user agent: a JavaScript
    # regular expression, tried in the registry's order.
    agent = None
    # Measured: whether a modifier's release still has the modifier's bit
    # in its mask (the browser's key-up event says the key is held).
    release_keeps_modifier_bit = False
    focus_way = ("a click through XTest on a text field of the page right of the canvas, and "
                 "one on the canvas to come back (Emscripten's GLUT takes the keys of the "
                 "page's whole window)")
    switch_way = ("the X server's two XKB groups, us,de, and its group-switch key, Scroll Lock "
                  "(grp:sclk_toggle), pressed through XTest into the browser")

    def __init__(self, program=None):
        super().__init__(program)
        self.server = PageServer(os.environ["VOSTREL_WEB_DIR"])
        self.runs = 0

    def build_of(self, program):
        return program.web()

    def browser_env(self, profile):
        """Variables the browser starts with, its profile given."""
        return {}

    def command(self, url, profile):
        """The browser's command to open the url with its profile there."""
        raise NotImplementedError

    def launch(self, args=(), **kwargs):
        if args:
            raise ValueError("a page takes no arguments: %s" % (args,))
        self.runs += 1
        profile = tempfile.mkdtemp(prefix="vostrel-%s-%d-" % (self.name, self.runs))
        return WebRun(self, self.program, profile)

    def start(self, args=(), **kwargs):
        """Starts the browser with the program's page, waits until the
        program runs and its window shows, and puts the pointer on the
        canvas, where the page says it is. Then, since the browser may take
        the keyboard a moment after that, a marker key is sent until one
        arrives; its lines come before the test's."""
        program = self.launch(args, **kwargs)
        with closed_unless_ready(program):
            program.wait_until_ready()
            program.wait_for_window()
            self.point_at_canvas(program)
            first_marker_lines(self, program, "in %s" % self.name)
        return program, self.program.position(*POINTER_IN_WINDOW)

    def point_at_canvas(self, program, at=POINTER_IN_WINDOW, deadline=30):
        """The page says where on the canvas the pointer is; from a first
        place in the window the canvas's own place follows, and the pointer
        goes there, `at` on the canvas, until the page says it is. A browser
        whose window shows before its page takes the pointer sees no motion
        then: the first place is taken again, a pixel off, until it does."""
        info = xwininfo(self.x.env, program.window)
        center = (info["x"] + info["width"] // 2, info["y"] + info["height"] // 2)
        want = {"x": at[0], "y": at[1]}
        give_up = time.monotonic() + deadline
        for step in itertools.count():
            first = (center[0] + step % 2, center[1])
            program.forget_pointer()
            self.x.move_pointer(*first)
            if not self.seen(program, lambda seen: seen is not None, give_up):
                continue
            seen = program.pointer()
            left, top = first[0] - round(seen["x"]), first[1] - round(seen["y"])
            self.x.move_pointer(left + at[0], top + at[1])
            if self.seen(program, lambda seen: seen == want, give_up):
                self.canvas_origin = (left, top)
                return

    def open_other(self):
        """The other window is the page's text field, there from the start."""

    def focus(self, program, target):
        """A click on the page's text field or on the canvas, where the
        pointer was, then a wait for the page to say which has the focus."""
        element = "other" if target == "other" else "canvas"
        if program.focused() == element:
            return
        self.point(program, OTHER_AT if target == "other" else POINTER_IN_WINDOW)
        self.x.xdotool("click", "1")
        wait_until(lambda: program.focused() == element, 30,
                   "the page's %s to take the focus" % element, program.said)

    def point(self, program, at=POINTER_IN_WINDOW):
        """The pointer to `at` on the canvas, waited on until the page has
        seen it there: a browser may hand the page a motion after a click or
        a key that follows it, whose line then has the position from before
        (WebKit's press of a focus row once came at the text field's).
        Where the page saw the pointer there last, it has not moved."""
        want = {"x": at[0], "y": at[1]}
        if program.pointer() == want:
            return
        program.forget_pointer()
        self.x.move_pointer(self.canvas_origin[0] + at[0], self.canvas_origin[1] + at[1])
        give_up = time.monotonic() + 30
        self.seen(program, lambda seen: seen == want, give_up, wait=30)

    @staticmethod
    def seen(program, test, give_up, wait=1):
        """Whether the page's pointer passes test() within `wait` seconds;
        past give_up, an error."""
        end = time.monotonic() + wait
        while time.monotonic() < end:
            if test(program.pointer()):
                return True
            time.sleep(0.02)
        if time.monotonic() > give_up:
            raise TimeoutError("the page did not see the pointer where it went (it saw %s); %s"
                               % (program.pointer(), program.said()))
        return False

    def close(self):
        run_steps(self.server.close, super().close)
