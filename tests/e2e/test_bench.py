"""The test bench's own promises: a desktop test leaves nothing running
however it ends, its directory in /tmp is refused where another user put
something there, a close() runs every step whatever failed before it and
what outlives SIGKILL is named, a sweep ends only runs it finds ended and
finds a process in the middle of exec, stale X locks go and live ones stay,
two benches take two displays, a desktop finds the X socket directory on a
new machine, Xvfb's answer is read whole, the XKB group is read as it is, a
wrong line fails when it comes, a missing one when the marker after it
comes, a native window is typed at until it answers with a press, a fork
of GNOME Shell that never runs its program is ended, and a row's focus
words are sent in their place among its keys."""

import contextlib
import fcntl
import os
import pwd
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import uuid
from unittest import mock

from desktops import (base, gnome_shell, isolated, keymap, native_wayland, processes, programs,
                      web, wine, x_locks, xdotool_words, xvfb)

from . import test_desktop

# The bench's own programs: isolated.py, slow_xvfb.py.
BENCH = os.path.dirname(os.path.abspath(isolated.__file__))
# Starts a process that leaves its session and its parent, as a daemon
# does, prints its id and stays.
DAEMON = ("import os, subprocess, sys\n"
          "child = subprocess.Popen(['sleep', '1000'], start_new_session=True,\n"
          "                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
          "print(child.pid, flush=True)\n")


def runner(command, **kwargs):
    return subprocess.Popen([sys.executable, os.path.join(BENCH, "isolated.py"), "--"] + command,
                            stdout=subprocess.PIPE, text=True, start_new_session=True, **kwargs)


class Isolation(unittest.TestCase):
    def daemon_of(self, run):
        pid = int(run.stdout.readline())
        self.addCleanup(lambda: processes.process_exists(pid) and os.kill(pid, signal.SIGKILL))
        return pid

    def test_what_a_test_leaves_is_stopped_when_it_ends(self):
        # The first ends by itself when its input ends, which is once the
        # daemon has been seen: a test that ended at once could be cleaned
        # up before the daemon is looked for (seen on two busy cores).
        table = [
            ("ends by itself", DAEMON + "sys.stdin.read()\n", None),
            ("stopped by SIGTERM", DAEMON + "import time\ntime.sleep(1000)", signal.SIGTERM),
        ]
        for name, code, sig in table:
            with self.subTest(name):
                run = runner([sys.executable, "-c", code], stdin=subprocess.PIPE)
                pid = self.daemon_of(run)
                self.assertTrue(processes.process_exists(pid))
                run.stdin.close()
                if sig:
                    run.send_signal(sig)
                run.wait(60)
                self.assertFalse(processes.process_exists(pid))

    def test_a_run_killed_outright_is_swept_up(self):
        run = runner([sys.executable, "-c", DAEMON + "import time\ntime.sleep(1000)"])
        pid = self.daemon_of(run)
        tags = [t for t in os.listdir(isolated.ROOT)
                if os.path.exists(os.path.join(isolated.ROOT, t, "lock"))]
        os.killpg(run.pid, signal.SIGKILL)  # as a test runner's timeout does
        run.wait(60)
        self.assertTrue(processes.process_exists(pid), "the daemon outlives a killed run")
        self.assertEqual(isolated.main(["--sweep"]), 0)
        self.assertFalse(processes.process_exists(pid))
        left = [t for t in tags if os.path.exists(os.path.join(isolated.ROOT, t))]
        live = [t for t in left if isolated.lock(os.path.join(isolated.ROOT, t, "lock")) is None]
        self.assertEqual(left, live, "only the directories of runs still going are kept")

    def test_a_sweep_ends_only_the_runs_whose_directory_it_finds_ended(self):
        # (name, its directory here, its lock held, its process kept)
        table = [("its run goes on", True, True, True),
                 ("its run has ended", True, False, False),
                 ("its directory is in another /tmp", False, False, True)]
        for name, here, held, kept in table:
            with self.subTest(name):
                tag = uuid.uuid4().hex[:10]
                directory = os.path.join(isolated.ROOT, tag)
                self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
                if here:
                    os.makedirs(directory)
                    fd = os.open(os.path.join(directory, "lock"), os.O_RDWR | os.O_CREAT)
                    self.addCleanup(os.close, fd)
                    if held:
                        fcntl.flock(fd, fcntl.LOCK_EX)
                process = subprocess.Popen(["sleep", "1000"], start_new_session=True,
                                           env=dict(os.environ, VOSTREL_TEST_TAG=tag))
                self.addCleanup(process.wait)
                self.addCleanup(lambda p=process: p.poll() is None and p.kill())
                self.assertEqual(isolated.main(["--sweep"]), 0)
                self.assertEqual(processes.process_exists(process.pid), kept)
                self.assertEqual(os.path.isdir(directory), here and kept)

    def test_the_exit_status_is_the_tests(self):
        for status in (0, 1, 3):
            with self.subTest(status):
                run = runner([sys.executable, "-c", "import sys; sys.exit(%d)" % status])
                self.assertEqual(run.wait(60), status)


class PlantedRoot(unittest.TestCase):
    """The run directory's fixed path in /tmp, taken first by another user:
    a symbolic link to a directory, another user's directory, a file. A
    run, a sweep and a check refuse it, and what is there stays as it was:
    its mode, and a run's directory whose lock is free, which a sweep would
    remove were the path ours."""

    def planted(self, kind):
        """The path, the directory that a run or a sweep there would change,
        and a file that a run's command would make."""
        where = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, where)
        target = os.path.join(where, "target")
        os.mkdir(target, 0o700)
        os.makedirs(os.path.join(target, "0123456789"))
        open(os.path.join(target, "0123456789", "lock"), "w").close()
        root = os.path.join(where, "vostrel-t")
        if kind == "link":
            os.symlink(target, root)
        elif kind == "file":
            open(root, "w").close()
        else:
            os.rename(target, root)
            nobody = pwd.getpwnam("nobody")
            os.chown(root, nobody.pw_uid, nobody.pw_gid)
            target = root
        return root, target, os.path.join(where, "ran")

    def test_a_root_that_is_not_a_directory_of_ours_is_refused(self):
        # (what is there, the start of what the refusal says)
        table = [("link", "%s is a symbolic link"), ("file", "%s is another file"),
                 ("another user's", "%s belongs to user")]
        for kind, said in table:
            for command in ("run", "--sweep", "--check"):
                with self.subTest(kind=kind, command=command):
                    if kind == "another user's" and os.geteuid() != 0:
                        self.skipTest("only root can give a directory to another user")
                    root, target, ran = self.planted(kind)
                    before = sorted(os.walk(target)), os.stat(target)
                    args = ["--", "touch", ran] if command == "run" else [command]
                    done = subprocess.run([sys.executable, "-m", "desktops.isolated"] + args,
                                          cwd=os.path.dirname(BENCH), capture_output=True,
                                          text=True, timeout=60,
                                          env=dict(os.environ, VOSTREL_ISOLATED_ROOT=root))
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(said % root, done.stderr)
                    self.assertIn("refused", done.stderr)
                    self.assertFalse(os.path.exists(ran), "the command ran")
                    after = sorted(os.walk(target)), os.stat(target)
                    self.assertEqual(after[0], before[0], "nothing made or removed there")
                    self.assertEqual((after[1].st_mode, after[1].st_uid),
                                     (before[1].st_mode, before[1].st_uid))


class KeptChords(unittest.TestCase):
    """A desktop's kept chords are found however the keys hold the
    modifier, by the key's symbol on the layout and on US."""

    class Desktop(base.Desktop):
        keeps_chords = {"ctrl+w": "closes", "alt+home": "goes home"}

    def test_chords(self):
        fr, ru = keymap.Keymap("fr"), keymap.Keymap("ru")
        table = [
            ("a word", "key ctrl+w", None, "ctrl+w"),
            ("held by keydown and keycode", "keydown 37 key 25 keyup 37", None, "ctrl+w"),
            ("held by name", "keydown ctrl key w keyup ctrl", None, "ctrl+w"),
            ("released before the key", "keydown ctrl keyup ctrl key 25", None, None),
            ("another modifier too", "key shift+ctrl+w", None, None),
            ("the key alone", "key w", None, None),
            ("the layout's own w (fr: keycode 52)", "keydown ctrl key 52 keyup ctrl", fr,
             "ctrl+w"),
            ("US's w on a layout without it (ru)", "keydown ctrl key 25 keyup ctrl", ru,
             "ctrl+w"),
            ("Alt and a named key", "key alt+Home", None, "alt+home"),
            ("a key with no symbol on either", "keydown ctrl key 97 keyup ctrl", ru, None),
        ]
        for name, keys, layout, kept in table:
            with self.subTest(name):
                found = self.Desktop.kept_key(keys, layout)
                self.assertEqual(found and found[0], kept)


class FocusSteps(unittest.TestCase):
    """A row's focus words go to the desktop's focus and point in their
    place among the keys, after the other window is open and the focus is
    on the program's; a held modifier that a desktop's way refuses is found
    only while it is down at a focus word."""

    class Desktop(base.Desktop):
        focus_held_refused = {"shift": "no click with Shift"}

        def __init__(self):
            self.calls = []

        def send(self, program, keys):
            self.calls.append(("send", keys))

        def open_other(self):
            self.calls.append(("open",))

        def focus(self, program, target):
            self.calls.append(("focus", target))

        def point(self, program):
            self.calls.append(("point",))

    def test_steps(self):
        first = [("open",), ("focus", "program")]
        table = [
            ("a word between keys", "keydown a focus other keyup a",
             [("send", "keydown a"), ("focus", "other"), ("send", "keyup a")]),
            ("words first and last", "focus other pointer program key a focus program",
             [("focus", "other"), ("point",), ("send", "key a"), ("focus", "program")]),
            ("keys of a chord and a hold stay whole", "key shift+g sleep 0.5 focus program",
             [("send", "key shift+g sleep 0.5"), ("focus", "program")]),
        ]
        for name, keys, calls in table:
            with self.subTest(name):
                desktop = self.Desktop()
                desktop.send_steps(None, keys)
                self.assertEqual(desktop.calls, first + calls)

    def test_refused_while_held(self):
        table = [
            ("held at the word", "keydown shift focus other keyup shift", "no click with Shift"),
            ("by its keycode", "keydown 62 focus other keyup 62", "no click with Shift"),
            ("released before the word", "keydown shift keyup shift focus other", None),
            ("pressed after the word", "focus other keydown shift keyup shift", None),
            ("another modifier", "keydown ctrl focus other keyup ctrl", None),
        ]
        for name, keys, why in table:
            with self.subTest(name):
                self.assertEqual(self.Desktop.refused_focus(keys), why)
        self.assertFalse(base.moves_focus("keydown a keyup a"))


class PointAtCanvas(unittest.TestCase):
    """A browser that shows its window before its page takes the pointer
    misses the first move; the bench moves again until the page sees one,
    and puts the pointer on the canvas from there."""

    class X:
        env = {}

        def __init__(self, record, origin, missed):
            self.record, self.origin, self.missed, self.moves = record, origin, missed, []

        def move_pointer(self, x, y):
            self.moves.append((x, y))
            if len(self.moves) > self.missed:
                self.record.pointer = {"x": x - self.origin[0], "y": y - self.origin[1]}

    def test_the_moves_go_on_until_the_page_sees_one(self):
        for missed in (0, 1, 3):
            with self.subTest(missed=missed):
                program = web.WebRun.__new__(web.WebRun)
                program.window, program.record = "1", web.Record()
                program.server = mock.Mock(lock=threading.Lock())
                desktop = web.WebDesktop.__new__(web.WebDesktop)
                desktop.x = self.X(program.record, (10, 80), missed)
                window = {"x": 0, "y": 0, "width": 800, "height": 600}
                with mock.patch.object(web, "xwininfo", return_value=window):
                    desktop.point_at_canvas(program, (50, 60), deadline=10)
                self.assertEqual(desktop.x.moves[-1], (60, 140))
                self.assertEqual(len(desktop.x.moves), missed + 2)
                self.assertEqual(program.record.pointer, {"x": 50, "y": 60})


class ProcessExists(unittest.TestCase):
    def test_a_process_that_ends_while_it_is_looked_at_is_gone(self):
        # Its /proc entry opens, then the read finds it gone (seen once, in
        # a program's close).
        ended = mock.mock_open()
        ended.return_value.read.side_effect = ProcessLookupError(3, "No such process")
        with mock.patch("os.kill"), mock.patch("builtins.open", ended):
            self.assertFalse(processes.process_exists(12345))


class Stop(unittest.TestCase):
    def test_what_outlives_sigkill_is_named(self):
        # (what /proc shows of the group after the signals, the error)
        table = [("the group is gone", lambda pgid: [], None),
                 ("a member stays, stuck in the kernel", lambda pgid: [pgid],
                  "outlived SIGKILL")]
        for name, members, error in table:
            with self.subTest(name):
                process = subprocess.Popen(["sleep", "1000"], start_new_session=True)
                self.addCleanup(process.wait)
                self.addCleanup(lambda p=process: p.poll() is None and p.kill())
                with mock.patch.object(processes, "group_members", members):
                    if error:
                        with self.assertRaisesRegex(RuntimeError, r"process %d\) .*%s.*: \[%d\] "
                                                    % (process.pid, error, process.pid)):
                            processes.stop(process, timeout=0.2)
                    else:
                        processes.stop(process, timeout=0.2)
                self.assertIsNotNone(process.returncode)


class WineClose(unittest.TestCase):
    """Wine's server that does not end in time leaves the rest of close()
    to run: the X server is stopped and the prefix removed, and the
    server's error comes after."""

    def test_every_step_runs_whatever_failed_before_it(self):
        timeout = subprocess.TimeoutExpired(["wineserver", "-k"], 60)
        for name, runs in (("-k times out", [timeout, None]), ("-w times out", [None, timeout]),
                           ("both time out", [timeout, timeout])):
            with self.subTest(name):
                desktop = wine.WineDesktop.__new__(wine.WineDesktop)
                desktop.wineserver, desktop.x = "wineserver", mock.Mock(env={})
                desktop.prefix = tempfile.mkdtemp(prefix="vostrel-wine-")
                self.addCleanup(shutil.rmtree, desktop.prefix, ignore_errors=True)
                with mock.patch.object(wine.subprocess, "run", side_effect=runs) as run, \
                        self.assertRaises(subprocess.TimeoutExpired):
                    desktop.close()
                self.assertEqual([c.args[0][1] for c in run.call_args_list], ["-k", "-w"])
                desktop.x.close.assert_called_once_with()
                self.assertFalse(os.path.exists(desktop.prefix))


def stat_fields(state="R", flags=0, env_start=0):
    """The fields of a /proc/PID/stat line from the state on, with these."""
    fields = [state] + ["0"] * 50
    fields[isolated.STAT_FLAGS] = str(flags)
    fields[isolated.STAT_ENV_START] = str(env_start)
    return fields


class Environment(unittest.TestCase):
    TAGGED = b"HOME=/root\0VOSTREL_TEST_TAG=0123456789\0"

    def test_an_empty_environment_is_read_again_only_in_the_middle_of_exec(self):
        # (name, what /proc shows of the process on each look: its environ
        # and its stat's fields, whether it is found tagged)
        table = [
            ("in the middle of exec", [(b"", stat_fields()), (self.TAGGED, None)], True),
            ("its own environment is empty", [(b"", stat_fields(env_start=140000))], False),
            ("a kernel thread", [(b"", stat_fields(flags=isolated.PF_KTHREAD))], False),
            ("a zombie", [(b"", stat_fields(state="Z"))], False),
            ("gone between its two files", [(b"", None)], False),
            ("gone", [(None, None)], False),
        ]
        for name, looks, tagged in table:
            with self.subTest(name):
                left = list(looks)

                def read_proc(pid, what, left=left):
                    self.assertEqual((pid, what), (4242, "environ"))
                    return left[0][0]

                def fields_of(pid, left=left):
                    self.assertEqual(pid, 4242)
                    return left.pop(0)[1]

                with mock.patch.object(isolated, "read_proc", read_proc), \
                        mock.patch.object(isolated, "stat_fields", fields_of), \
                        mock.patch("os.listdir", return_value=["4242", "self"]):
                    self.assertEqual(isolated.tagged("0123456789"), [4242] if tagged else [])
                self.assertEqual(len(left), 1 if tagged else 0, "every look taken, no more")


class NativeKeys(unittest.TestCase):
    """A native window that gets the keyboard only as the first key comes, as
    mutter gives it: that key's press is lost and its release comes (seen
    with weston's event demo)."""

    # Writes a line for each key the desktop typed (a line of the file it is
    # given): "focus" and a release for the first, a press for the others.
    # The desktop has one marker key, so that its first round gets no press.
    WINDOW = ("import os, sys, time\n"
              "seen = 0\n"
              "while True:\n"
              "    typed = open(sys.argv[1]).read().splitlines() if os.path.exists(sys.argv[1]) "
              "else []\n"
              "    for n, key in enumerate(typed[seen:], seen):\n"
              "        print('focus\\n%s released' % key if n == 0 else key + ' pressed', "
              "flush=True)\n"
              "    seen = len(typed)\n"
              "    time.sleep(0.01)\n")

    class Desktop:
        marker_keys = ["key z"]

        def __init__(self, path):
            self.path = path

        def wayland_env(self):
            return dict(os.environ)

        def send(self, _program, keys):
            with open(self.path, "a", encoding="ascii") as f:
                f.write(keys + "\n")

    def test_keys_are_typed_until_the_window_answers_with_a_press(self):
        typed = os.path.join(tempfile.mkdtemp(), "typed")
        self.addCleanup(shutil.rmtree, os.path.dirname(typed))
        outcome = native_wayland.native_outcome(
            self.Desktop(typed), sys.executable, 0.05, ["-c", self.WINDOW, typed],
            answered=lambda output: b" pressed\n" in output)
        self.assertTrue(outcome.running, outcome)
        self.assertEqual(outcome.output.splitlines()[:3],
                         [b"focus", b"key z released", b"key z pressed"])


class StuckForks(unittest.TestCase):
    # Named as GNOME Shell, it forks a child that stays in its program, as
    # a stuck fork does, and starts one that runs a program; prints both.
    SHELL = ("import ctypes, os, subprocess, time\n"
             "ctypes.CDLL(None).prctl(15, b'gnome-shell')  # PR_SET_NAME\n"
             "program = subprocess.Popen(['sleep', '1000'])\n"
             "fork = os.fork()\n"
             "if fork == 0:\n"
             "    time.sleep(1000)\n"
             "print(fork, program.pid, flush=True)\n"
             "time.sleep(1000)\n")

    def test_only_a_fork_that_runs_no_program_in_time_is_ended(self):
        shell = subprocess.Popen([sys.executable, "-c", self.SHELL], stdout=subprocess.PIPE,
                                 text=True, start_new_session=True)
        self.addCleanup(shell.wait, 30)
        self.addCleanup(os.killpg, shell.pid, signal.SIGKILL)
        self.addCleanup(shell.stdout.close)
        fork, program = map(int, shell.stdout.readline().split())
        seen, after = {}, 0.5
        self.assertEqual(gnome_shell.end_stuck_forks(os.getpid(), seen, after), [])
        time.sleep(after + 0.1)
        self.assertEqual(gnome_shell.end_stuck_forks(os.getpid(), seen, after), [fork])
        processes.wait_until(lambda: not processes.process_exists(fork), 10, "the fork to end")
        self.assertTrue(processes.process_exists(shell.pid))
        self.assertTrue(processes.process_exists(program))
        self.assertEqual(gnome_shell.end_stuck_forks(os.getpid(), seen, after), [])


def answers(number):
    """Whether a server listens on the display's socket file."""
    with socket.socket(socket.AF_UNIX) as client:
        return client.connect_ex(x_locks.X_SOCKET % number) == 0


def ended_pid():
    gone = subprocess.Popen(["true"])
    gone.wait()
    return gone.pid


class StaleLocks(unittest.TestCase):
    """Only a lock whose server is known to be gone is removed: never one
    being written, one of a server that may be starting, one put in its
    place while the bench looked, nor one of a server whose id means nothing
    here (in another PID namespace that shares /tmp)."""

    NUMBER = 987  # far above what the tests' servers take

    def lock_naming(self, pid, content=None, age=60, socket_file=True, number=NUMBER):
        """A lock file naming pid (or holding `content`) written `age` seconds
        ago, and a socket file no server listens on, as a killed server
        leaves them."""
        x_locks.make_x_socket_dir()  # on a new machine, as a desktop would
        lock = x_locks.X_LOCK % number
        for path in (lock, x_locks.X_SOCKET % number):
            self.addCleanup(lambda p=path: os.path.exists(p) and os.unlink(p))
        with open(lock, "wb") as f:
            f.write(b"%10d\n" % pid if content is None else content)
        os.utime(lock, (time.time() - age,) * 2)
        if socket_file:
            open(x_locks.X_SOCKET % number, "w", encoding="ascii").close()
        elif os.path.exists(x_locks.X_SOCKET % number):
            os.unlink(x_locks.X_SOCKET % number)

    def test_only_the_locks_of_servers_that_are_gone_are_removed(self):
        gone = ended_pid()
        for name, pid, content, age, socket_file, kept in [
                ("server gone", gone, None, 60, True, False),
                ("server running", os.getpid(), None, 60, True, True),
                ("server gone, lock just written (its server may be starting)",
                 gone, None, 0, True, True),
                ("being written: empty", gone, b"", 60, True, True),
                ("being written: no newline yet", gone, b"%10d" % gone, 60, True, True),
                ("no socket file (a server that listens elsewhere)", gone, None, 60, False, True)]:
            with self.subTest(name):
                self.lock_naming(pid, content, age, socket_file)
                self.assertEqual([n for n, _ in x_locks.stale_x_locks() if n == self.NUMBER],
                                 [] if kept else [self.NUMBER])
                x_locks.clear_stale_x_locks()
                self.assertEqual(os.path.exists(x_locks.X_LOCK % self.NUMBER), kept)
                self.assertEqual(os.path.exists(x_locks.X_SOCKET % self.NUMBER), kept and socket_file)

    @contextlib.contextmanager
    def taken_while_judged(self, pid, take):
        """Calls take() (a server or a bench that takes the display) when the
        bench asks whether pid is running, and answers that it is not."""
        real, asked, taken = processes.process_exists, [], []

        def process_exists(of):
            if of != pid or asked:
                return real(of)
            asked.append(of)
            taken.append(take())
            return False

        with mock.patch.object(x_locks, "process_exists", process_exists):
            yield taken
        self.assertEqual(len(taken), 1, "the lock was judged")

    def test_a_lock_put_in_place_while_the_stale_one_is_judged_stays(self):
        # Xvfb finds the stale lock itself, removes it and takes the number.
        gone = ended_pid()
        self.lock_naming(gone)

        def start_xvfb():
            server = subprocess.Popen([processes.need("Xvfb"), ":%d" % self.NUMBER, "-nolisten",
                                       "tcp"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, start_new_session=True)
            self.addCleanup(processes.stop, server)
            processes.wait_until(lambda: x_locks.x_lock_owner(self.NUMBER) == server.pid
                                 and answers(self.NUMBER), 30, "Xvfb on :%d" % self.NUMBER)
            return server

        with self.taken_while_judged(gone, start_xvfb) as taken:
            x_locks.clear_stale_x_locks()
        self.assertEqual(x_locks.x_lock_owner(self.NUMBER), taken[0].pid)
        self.assertTrue(answers(self.NUMBER))

    def test_two_benches_at_once_take_different_numbers(self):
        # The lowest free number, left stale: the other bench clears it and
        # takes it while this one judges it.
        free = x_locks.take_free_display()
        gone = ended_pid()
        self.lock_naming(gone, number=free)

        def other_bench():
            x_locks.clear_stale_x_locks()
            return x_locks.take_free_display()

        with self.taken_while_judged(gone, other_bench) as taken:
            x_locks.clear_stale_x_locks()
        ours = x_locks.take_free_display()
        for number in (taken[0], ours):
            self.addCleanup(x_locks.release_x_lock, number, os.getpid())
        self.assertNotEqual(ours, taken[0])
        self.assertEqual(x_locks.x_lock_owner(taken[0]), os.getpid())

    # Makes the next process of its new PID namespace have the id argv[1]
    # there (one that no process has here), and runs the rest as it. As the
    # namespace's first process, it gets only the signals it handles, and
    # the server, which finds its group outside the namespace, makes one of
    # its own: SIGTERM is passed on.
    IN_NAMESPACE = ("import signal, subprocess, sys\n"
                    "with open('/proc/sys/kernel/ns_last_pid', 'w') as f:\n"
                    "    f.write(str(int(sys.argv[1]) - 1))\n"
                    "server = subprocess.Popen(sys.argv[2:])\n"
                    "signal.signal(signal.SIGTERM, lambda *_: server.terminate())\n"
                    "sys.exit(server.wait())\n")

    @unittest.skipUnless(os.geteuid() == 0, "a PID namespace of its own needs root")
    def test_the_lock_of_a_server_in_another_pid_namespace_stays(self):
        last = int(processes.read_proc("sys", "kernel", "ns_last_pid"))
        # Below the last id given out here: no new process takes it soon.
        pid = next(p for p in range(last - 1, 300, -1) if not processes.process_exists(p))
        for n, (name, namespaces) in enumerate([("its own PID namespace", ["--pid"]),
                                                ("its own PID and network namespaces",
                                                 ["--pid", "--net"])], 1):
            with self.subTest(name):
                number = self.NUMBER + n
                server = subprocess.Popen(
                    ["unshare", "--fork", "--mount-proc"] + namespaces +
                    [sys.executable, "-c", self.IN_NAMESPACE, str(pid), processes.need("Xvfb"),
                     ":%d" % number, "-nolisten", "tcp"],
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL, start_new_session=True)
                self.addCleanup(x_locks.release_x_lock, number, pid)  # were it killed
                self.addCleanup(processes.stop, server)
                processes.wait_until(lambda: x_locks.x_lock_owner(number) == pid
                                     and answers(number), 30, "Xvfb on :%d" % number)
                self.assertFalse(processes.process_exists(pid))
                # Past any start: only its socket says it runs.
                os.utime(x_locks.X_LOCK % number, (time.time() - 60,) * 2)
                x_locks.clear_stale_x_locks()
                self.assertEqual(x_locks.x_lock_owner(number), pid)
                self.assertTrue(answers(number))


class DisplayLocks(unittest.TestCase):
    """A server of another kind that picks its display by the lock files
    and removes the socket file of the number it takes before it listens
    there, as KWin's Xwayland does (measured: it took the next number, and
    the socket file of a running Xvfb without a lock file was gone)."""

    def pick_as_kwin_does(self, first):
        """The first display from `first` whose lock file it can make and
        whose sockets it can listen on; its sockets stay open until the test
        ends."""
        for number in range(first, first + 100):
            try:
                fd = os.open(x_locks.X_LOCK % number, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
            except FileExistsError:
                continue
            os.write(fd, b"%10d\n" % os.getpid())
            os.close(fd)
            sockets = [socket.socket(socket.AF_UNIX) for _ in range(2)]
            for s in sockets:
                self.addCleanup(s.close)
            try:
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(x_locks.X_SOCKET % number)
                sockets[0].bind(x_locks.X_SOCKET % number)
                sockets[1].bind(b"\0" + (x_locks.X_SOCKET % number).encode())
            except OSError:
                os.unlink(x_locks.X_LOCK % number)
                continue
            for path in (x_locks.X_LOCK % number, x_locks.X_SOCKET % number):
                self.addCleanup(os.unlink, path)
            return number
        raise AssertionError("no display from %d" % first)

    def test_a_server_that_picks_by_the_lock_files_passes_ours_by(self):
        server = xvfb.XServer()
        self.addCleanup(server.close)
        self.assertNotEqual(self.pick_as_kwin_does(server.number), server.number)
        with socket.socket(socket.AF_UNIX) as client:
            client.connect(x_locks.X_SOCKET % server.number)  # the file is there, and ours
        self.assertEqual(x_locks.x_lock_owner(server.number), server.process.pid)
        self.assertTrue(server._reachable())


class SocketDirectory(unittest.TestCase):
    def test_a_desktop_makes_it_open_to_all_where_there_is_none(self):
        path = os.path.join(tempfile.mkdtemp(), ".X11-unix")
        self.addCleanup(shutil.rmtree, os.path.dirname(path))
        self.addCleanup(os.umask, os.umask(0o077))
        mode = lambda: stat.S_IMODE(os.stat(path).st_mode)
        with mock.patch.object(x_locks, "X_SOCKET_DIR", path), \
                mock.patch.dict(os.environ, VOSTREL_PROGRAM="/bin/true"):
            base.Desktop()
            self.assertEqual(mode(), 0o1777)
            os.chmod(path, 0o755)
            base.Desktop()
            self.assertEqual(mode(), 0o755, "one already there is left as it is")


class DisplayAnswer(unittest.TestCase):
    def test_the_line_is_read_whole_when_its_end_comes_late(self):
        read_end, write_end = os.pipe()
        writer = subprocess.Popen(
            [sys.executable, "-c", "import os, time\nos.write(%d, b'12')\ntime.sleep(0.5)\n"
             "os.write(%d, b'\\n')" % (write_end, write_end)], pass_fds=[write_end])
        os.close(write_end)
        self.assertEqual(processes.read_line(read_end, 30), "12\n")
        os.close(read_end)
        self.assertEqual(writer.wait(30), 0, "the writer never found the pipe closed")

    def test_a_slow_server_is_ours_and_reachable(self):
        with mock.patch.dict(os.environ, VOSTREL_XVFB=os.path.join(BENCH, "slow_xvfb.py")):
            server = xvfb.XServer()
        self.addCleanup(server.close)
        self.assertEqual(server.process.poll(), None)
        self.assertIn(server.number, x_locks.listening_displays(
            processes.group_members(server.process.pid)))


class XkbGroup(unittest.TestCase):
    def test_the_group_read_is_the_one_the_switch_key_locked(self):
        server = xvfb.XServer()
        self.addCleanup(server.close)
        subprocess.run(["setxkbmap", "-display", server.env["DISPLAY"], "-layout", "us,de,fr",
                        "-option", "grp:sclk_toggle"], env=server.env, timeout=30, check=True)
        for group in (0, 1, 2, 0):
            processes.wait_until(lambda: server.xkb_group() == group, 10,
                                "group %d" % group)
            server.xtest("key 78")  # Scroll Lock: the next group


class StillKeys(unittest.TestCase):
    """The atlas's markers' keys do not repeat on the bench's X servers,
    held past the repeat delay, before and after a layout is set; a letter
    held as long does. xev, on the server, counts the presses."""

    def test_held_past_the_repeat_delay_only_a_letter_repeats(self):
        server = xvfb.XServer()
        self.addCleanup(server.close)
        xev = subprocess.Popen(["xev", "-event", "keyboard"], env=server.env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(processes.stop, xev)
        out = bytearray()
        reader = threading.Thread(target=lambda: [out.extend(chunk) for chunk in
                                                  iter(lambda: xev.stdout.read1(4096), b"")],
                                  daemon=True)
        reader.start()
        window = server.xdotool("search", "--sync", "--name", "^Event Tester$").split()[0]
        server.xdotool("windowfocus", "--sync", window)
        # Each held past the repeat delay, then space, whose release ends them
        # (a repeat comes to xev as a release and a press).
        held = " ".join("keydown %d sleep 0.9 keyup %d" % (code, code)
                        for code in xvfb.STILL_KEYCODES + (38,)) + " key 65"
        def events():
            # xev's events, each a paragraph: (KeyPress or KeyRelease, keycode).
            return [(found.group(1), int(found.group(2))) for found in re.finditer(
                rb"^(KeyPress|KeyRelease) event[^\n]*\n(?:[^\n]+\n)*?[^\n]*keycode (\d+)",
                bytes(out), re.M)]

        seen = 0
        for layout in (None, "de"):
            with self.subTest(layout=layout):
                if layout:
                    subprocess.run(["setxkbmap", "-display", server.env["DISPLAY"], layout],
                                   env=server.env, timeout=30, check=True)
                server.xtest(held)
                processes.wait_until(lambda: (b"KeyRelease", 65) in events()[seen:], 10,
                                     "xev's release of space")
                got = events()[seen:]
                got = got[:got.index((b"KeyRelease", 65)) + 1]
                seen += len(got)
                presses = [code for kind, code in got if kind == b"KeyPress"]
                self.assertEqual([presses.count(code) for code in xvfb.STILL_KEYCODES],
                                 [1, 1], presses)
                self.assertGreaterEqual(presses.count(38), 2, presses)


class Written(programs.OutputWaits):
    """A program's output that comes in pieces, 0.1 s apart, as a real
    program's lines arrive."""

    def __init__(self, pieces):
        self.data = b""
        self.writer = threading.Thread(target=self.write, args=(pieces,), daemon=True)
        self.writer.start()

    def write(self, pieces):
        for piece in pieces:
            time.sleep(0.1)
            self.data += piece

    def output(self):
        return self.data


class WrongOutputFailsAtOnce(unittest.TestCase):
    LINE = b"Pressed key : g at position : (50,60)\n"

    def test_output_is_waited_for_only_while_it_can_still_match(self):
        table = [
            ("the expected line", [self.LINE[:9], self.LINE[9:]], self.LINE),
            ("a line that differs", [b"Pressed key : g at position: (50,60)\n"],
             b"Pressed key : g at position: (50,60)\n"),
            ("a line that differs in its first byte", [b"Pressed Escape\n"], b"Pressed Escape\n"),
            ("the line and one more", [self.LINE, b"Shift Held\n"], self.LINE + b"Shift Held\n"),
        ]
        for name, pieces, got in table:
            with self.subTest(name):
                started = time.monotonic()
                self.assertEqual(Written(pieces).wait_for(self.LINE, timeout=30), got)
                self.assertLess(time.monotonic() - started, 5)

    def test_output_that_stops_short_waits_out_the_deadline(self):
        program = Written([self.LINE[:20]])
        with self.assertRaises(TimeoutError):
            program.wait_for(self.LINE, timeout=1)

    def test_only_marker_lines_may_come_before_the_closing_line(self):
        marker = b"Pressed key : z at position : (3,4)\r\n"
        closing = b"Pressed key : y at position : (3,4)\r\n"
        self.assertFalse(base.closing_line_in(programs.VOSTREL, marker * 2, marker, "here"))
        self.assertTrue(base.closing_line_in(programs.VOSTREL, marker + closing, marker, "here"))
        wrong = marker.replace(b" : (", b": (")
        with self.assertRaisesRegex(AssertionError, "here wrote .*position: "):
            base.closing_line_in(programs.VOSTREL, wrong, wrong, "here")


class MarkedCases(unittest.TestCase):
    """A case of a table is typed with a marker after it: a line that does
    not come fails once the marker's line is in, and a program that writes
    nothing at all ends its table, and its class's tests, at the first
    deadline."""

    G = b"Pressed key : g at position : (5,6)\n"
    INSERT = b"Pressed Insert with Ctrl and Alt\n"
    # The program's lines for each key word, as vostrel writes them.
    LINES = {"g": G, "shift+g": b"Pressed key : G at position : (5,6)\nShift Held\n",
             "shift+ctrl+alt+Insert": INSERT,
             "ctrl+alt+Insert": b"Pressed Insert with only Ctrl and Alt\n"}
    TABLE = [("g", "key g", b"Pressed key : g at position : <at>\n"),
             ("Shift", "key shift+g", b"Pressed key : G at position : <at>\nShift Held\n"),
             ("the first marker's keys", "key shift+ctrl+alt+Insert", INSERT),
             ("a silent key", "key F3", b"")]

    class Desktop:
        """Writes a program's lines for the keys at once, as `lines` has them."""

        program = programs.VOSTREL
        newline = b"\n"
        render = base.Desktop.render

        def __init__(self, lines):
            self.lines, self.typed = lines, []

        def start(self):
            return MarkedCases.Program(), b"(5,6)"

        def send(self, program, keys):
            self.typed.append(keys)
            program.data += b"".join(self.lines.get(word, b"") for word in keys.split()[1::2])

        def kept_key(self, keys):
            return None

        def check_stderr(self, testcase, stderr):
            testcase.assertEqual(stderr, b"")

    class Program(programs.OutputWaits):
        data = b""

        def output(self):
            return self.data

        def stderr(self):
            return b""

        def alive(self):
            return True

        def close(self):
            pass

    def run_table(self, lines, runs=1):
        """The table on a desktop that writes `lines`, `runs` times in one
        test class: the failures' texts, the keys typed, and the seconds it
        took."""
        class Table(test_desktop.DesktopTestCase):
            desktop, where = self.Desktop(lines), "here"

            def test_table(self):
                self.run_table(MarkedCases.TABLE)

        result, started = unittest.TestResult(), time.monotonic()
        for _ in range(runs):
            Table("test_table").run(result)
        self.assertEqual(result.errors, [])
        return ([text for _, text in result.failures], Table.desktop.typed,
                time.monotonic() - started)

    def test_each_case_ends_at_its_marker(self):
        failures, typed, took = self.run_table(self.LINES)
        self.assertEqual(failures, [])
        # The marker's own line is taken off; a case that types its keys
        # gets the other marker.
        self.assertEqual(typed, ["key g key shift+ctrl+alt+Insert",
                                 "key shift+g key shift+ctrl+alt+Insert",
                                 "key shift+ctrl+alt+Insert key ctrl+alt+Insert",
                                 "key F3 key shift+ctrl+alt+Insert"])
        self.assertLess(took, 5)

    def test_a_line_that_does_not_come_fails_when_the_marker_s_line_comes(self):
        failures, typed, took = self.run_table(dict(self.LINES, **{"shift+g": self.G}))
        self.assertEqual(len(failures), 1, failures)
        for said in ["on:       here", "keys:     key shift+g",
                     r"expected: Pressed key : G at position : (5,6)\nShift Held\n",
                     r"got:      Pressed key : g at position : (5,6)\n"]:
            self.assertIn(said, failures[0])
        self.assertEqual(len(typed), len(self.TABLE))
        self.assertLess(took, test_desktop.MARKER_DEADLINE / 2)

    def test_a_marker_whose_line_differs_fails_each_case_when_it_comes(self):
        # Shift read as Ctrl: no Shift line, and the marker's is the one of
        # Ctrl and Alt alone.
        failures, typed, took = self.run_table(dict(
            self.LINES, **{"shift+g": b"Pressed key : G at position : (5,6)\n",
                           "shift+ctrl+alt+Insert": self.LINES["ctrl+alt+Insert"]}))
        self.assertGreaterEqual(len(failures), len(self.TABLE), failures)
        self.assertIn(r"got:      Pressed key : g at position : (5,6)\nPressed Insert with only "
                      r"Ctrl and Alt\n" "\n  (and not the marker's lines after it)", failures[0])
        self.assertEqual(len(typed), len(self.TABLE))
        self.assertLess(took, test_desktop.MARKER_DEADLINE / 2)

    def test_a_program_that_writes_nothing_fails_its_table_at_the_first_deadline(self):
        with mock.patch.object(test_desktop, "MARKER_DEADLINE", 1):
            failures, typed, took = self.run_table({}, runs=2)
        self.assertEqual(len(failures), 3, failures)
        self.assertIn("no line for the marker typed after the keys in 1 s", failures[0])
        self.assertIn("the cases after it were not run: 'Shift', \"the first marker's keys\", "
                      "'a silent key'", failures[1])
        # The next test of the class starts no program to wait on.
        self.assertIn("not started on here: vostrel wrote nothing for the marker after 'key g' "
                      "in 1 s", failures[2])
        self.assertEqual(typed, ["key g key shift+ctrl+alt+Insert"])
        self.assertLess(took, 5)


class HandOrder(unittest.TestCase):
    """xdotool's words as X desktops type them: a chord's keys come up the
    other way round, as a hand lets them go; the rest as xdotool has it."""

    def test_chords_are_released_last_pressed_first(self):
        for keys, words in (
                ("key shift+g", "keydown --delay 0 shift+g sleep 0.006 "
                 "keyup --delay 0 g+shift sleep 0.006"),
                ("key shift+ctrl+alt+Insert", "keydown --delay 0 shift+ctrl+alt+Insert sleep "
                 "0.006 keyup --delay 0 Insert+alt+ctrl+shift sleep 0.006"),
                ("key g keydown a keyup a key shift+h F1 F2", "key g keydown a keyup a "
                 "keydown --delay 0 shift+h sleep 0.006 keyup --delay 0 h+shift sleep 0.006 "
                 "key F1 key F2"),
                ("keydown 108 key 28 sleep 1.5 keyup 108",
                 "keydown 108 key 28 sleep 1.5 keyup 108"),
                ("keydown shift+a keyup a", "keydown shift+a keyup a")):
            with self.subTest(keys):
                self.assertEqual(" ".join(xdotool_words.in_hand_order(keys)), words)

    def test_a_rest_after_each_release_of_a_held_key(self):
        held = {"108", "alt"}
        for keys, words in (
                ("keydown 108 key 10 keyup 108 key z", "keydown 108 key 10 keyup 108 sleep 0.05 "
                 "key z"),
                ("keydown alt+shift key a keyup shift+alt", "keydown alt+shift key a "
                 "keyup shift+alt sleep 0.05"),
                ("keydown shift key 10 keyup shift key 108+26", "keydown shift key 10 "
                 "keyup shift key 108+26"),
                ("keydown 108 keyup 10 1080", "keydown 108 keyup 10 keyup 1080")):
            with self.subTest(keys):
                self.assertEqual(xdotool_words.rested(keys, held, "0.05"), words)

    def test_a_desktop_can_rest_longer_after_a_chord(self):
        self.assertEqual(" ".join(xdotool_words.in_hand_order("key 108+26 key 52", "0.05")),
                         "keydown --delay 0 108+26 sleep 0.006 keyup --delay 0 26+108 "
                         "sleep 0.05 key 52")


class MarkerKeys(unittest.TestCase):
    """The marker keys sent until one reaches a new window, where the first
    can be lost, and the position read from their lines."""

    class Desktop:
        marker_keys = ("key z", "key y")
        marker_still = 0.3

        def __init__(self, program, replies):
            self.program, self.replies = program, list(replies)

        def send(self, program, keys):
            program.data += self.replies.pop(0) if self.replies else b""

    class Program(programs.OutputWaits):
        data = b""

        def output(self):
            return self.data

    def test_the_first_press_that_comes_gives_the_position(self):
        table = [
            ("vostrel, the first marker lost", programs.VOSTREL,
             [b"", b"Pressed key : z at position : (5,6)\n",
              b"Pressed key : y at position : (5,6)\n"], b"(5,6)"),
            # Its press lost, its release not: the marker is sent again.
            ("the probe, the first marker's press lost", programs.PROBE,
             [b"keyboardUp 122 0 5 6\n", b"keyboard 122 0 5 6\nkeyboardUp 122 0 5 6\n",
              b"keyboard 121 0 5 6\nkeyboardUp 121 0 5 6\n"], b"5 6"),
            # A loaded desktop repeated the closing key.
            ("vostrel, the closing key repeated", programs.VOSTREL,
             [b"Pressed key : z at position : (5,6)\n",
              b"Pressed key : y at position : (5,6)\n" * 2], b"(5,6)"),
        ]
        for name, program, replies, position in table:
            with self.subTest(name):
                desktop = self.Desktop(program, replies)
                started = time.monotonic()
                self.assertEqual(base.marker_position(desktop, self.Program(), "here"), position)
                self.assertLess(time.monotonic() - started, 10)

    def test_marker_lines_at_two_positions_fail(self):
        replies = [b"Pressed key : z at position : (5,6)\n",
                   b"Pressed key : y at position : (7,6)\n"]
        with self.assertRaises(AssertionError):
            base.marker_position(self.Desktop(programs.VOSTREL, replies), self.Program(), "here")


if __name__ == "__main__":
    unittest.main()
