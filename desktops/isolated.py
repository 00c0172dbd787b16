#!/usr/bin/env python3
"""Runs one desktop test so that nothing it starts outlives it.

    python3 -m desktops.isolated -- COMMAND...   runs COMMAND with a tag of its own
    python3 -m desktops.isolated --sweep         cleans up after runs that were killed
    python3 -m desktops.isolated --check         lists what runs left behind; fails if any

COMMAND runs in a session of its own, with VOSTREL_TEST_TAG set and TMPDIR
a directory of its own. The desktops pass the tag on to everything they
start, so that when COMMAND ends, however it ends, every process that
carries the tag is stopped (a compositor's Xwayland, Wine's server, a
dbus-daemon), its directory is removed and the lock files of X servers that
are gone are cleared. A run that is killed outright cannot do that itself;
it holds a lock on its directory for as long as it lives, and --sweep (run
before and after the suite) cleans up after every directory whose lock is
free. A run whose directory is not in this /tmp (one in a private /tmp) is
not the sweep's to end, whatever its processes carry; so a directory is
removed only once none of its run's processes is left.

Its directory, ROOT, is one fixed path in /tmp: where that path is not a
directory of the user who runs it (a symbolic link another user planted
there, say), it makes nothing, removes nothing and ends with an error."""

import errno
import fcntl
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time
import uuid

from desktops.processes import command_line, pids, process_exists, read_proc, stat_fields
from desktops.x_locks import X_LOCK, clear_stale_x_locks, stale_x_locks

# Short: a compositor's socket path under here must fit in 108 bytes.
# VOSTREL_ISOLATED_ROOT: another, for the bench's own tests of it.
ROOT = os.environ.get("VOSTREL_ISOLATED_ROOT", "/tmp/vostrel-t")


class Unsafe(Exception):
    """The path is not a directory of ours: a symbolic link, another file,
    or another user's."""


def open_own_directory(path, mode=None, dir_fd=None):
    """The descriptor of the directory at path, made if it is not there, and
    given `mode`: through the descriptor, so that a symbolic link put there
    is never followed. Unsafe unless it is a directory the user owns."""
    try:
        os.mkdir(path, 0o700, dir_fd=dir_fd)
    except FileExistsError:
        pass
    return own_directory(path, mode, dir_fd)


def own_directory(path, mode=None, dir_fd=None):
    """The descriptor of the directory at path (given `mode`), None where
    nothing is there; Unsafe unless it is a directory the user owns."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC,
                     dir_fd=dir_fd)
    except FileNotFoundError:
        return None
    except OSError as e:
        if e.errno not in (errno.ELOOP, errno.ENOTDIR):
            raise
        link = stat.S_ISLNK(os.stat(path, dir_fd=dir_fd, follow_symlinks=False).st_mode)
        raise Unsafe("%s is %s, not a directory: refused" % (
            path, "a symbolic link" if link else "another file")) from None
    try:
        owner = os.fstat(fd).st_uid
        if owner != os.geteuid():
            raise Unsafe("%s belongs to user %d, not to %d who runs the bench: refused"
                         % (path, owner, os.geteuid()))
        if mode is not None:
            os.fchmod(fd, mode)
        return fd
    except BaseException:
        os.close(fd)
        raise


# /proc/PID/stat, counted from its state: the flags, and where the
# environment starts. PF_KTHREAD: a kernel thread, which has none.
STAT_FLAGS, STAT_ENV_START = 6, 44
PF_KTHREAD = 0x00200000


def environment(pid, timeout=5):
    """A process's environment as /proc shows it (NAME=VALUE\0...), or None
    for one that has none: gone, a zombie or a kernel thread. Right after
    exec, as long as the new memory's environment is not set up, a process
    shows an empty one with no start (seen on a busy core, just after Popen
    returned): that is read again until it shows, or the process ends."""
    deadline = time.monotonic() + timeout
    while True:
        found = read_proc(pid, "environ")
        if found:
            return found
        fields = stat_fields(pid)
        if found is None or fields is None:
            return None
        if fields[0] in ("Z", "X") or int(fields[STAT_FLAGS]) & PF_KTHREAD:
            return None
        if int(fields[STAT_ENV_START]) != 0 or time.monotonic() > deadline:
            return found  # an environment of its own that is empty
        time.sleep(0.001)


def tagged(tag):
    """The processes whose environment holds the tag."""
    marker = b"VOSTREL_TEST_TAG=" + tag.encode() + b"\0"
    return [pid for pid in pids()
            if pid != os.getpid() and marker in (environment(pid) or b"") + b"\0"]


def stop_tagged(tag, timeout=10):
    """SIGTERM to every tagged process, then SIGKILL to what is left after
    `timeout` seconds; returns once none is left, or after a second wait,
    the ids of those left. A process that is ending shows no environment
    before it is gone: the wait is for the signalled ones to be gone too."""
    for sig, wait in ((signal.SIGTERM, timeout), (signal.SIGKILL, timeout)):
        pids = tagged(tag)
        if not pids:
            return []
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + wait
        while ((tagged(tag) or any(map(process_exists, pids)))
               and time.monotonic() < deadline):
            time.sleep(0.05)
    return tagged(tag)


def clean(tag):
    # With a process left, the directory stays for the next sweep to find.
    if not stop_tagged(tag):
        root = own_directory(ROOT)
        if root is not None:
            try:
                # Below a directory that is ours: rmtree follows no link in it.
                shutil.rmtree(tag, dir_fd=root, ignore_errors=True)
            finally:
                os.close(root)
    clear_stale_x_locks()


def lock(path, create=False):
    """Opens and locks path; returns the descriptor, or None if it is not
    there or another process holds the lock."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_CLOEXEC | (os.O_CREAT if create else 0), 0o644)
    except FileNotFoundError:
        return None
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return fd
    except BlockingIOError:
        os.close(fd)
        return None


def run(command):
    tag = uuid.uuid4().hex[:10]
    directory = os.path.join(ROOT, tag)
    # Open to all: a compositor that will not run as root runs as nobody
    # in a directory under here.
    root = open_own_directory(ROOT, 0o755)
    try:
        own = open_own_directory(tag, 0o755, dir_fd=root)
        try:
            os.close(open_own_directory("t", 0o1777, dir_fd=own))
        finally:
            os.close(own)
    finally:
        os.close(root)
    # Locked before it has its name, so that a sweep never finds it free.
    held = lock(os.path.join(directory, "lock.new"), create=True)
    os.rename(os.path.join(directory, "lock.new"), os.path.join(directory, "lock"))
    env = dict(os.environ, VOSTREL_TEST_TAG=tag, TMPDIR=os.path.join(directory, "t"))
    child = subprocess.Popen(command, env=env, start_new_session=True)

    def forward(signum, _frame):
        try:
            os.killpg(child.pid, signum)
        except ProcessLookupError:
            pass

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, forward)
    try:
        status = child.wait()
    finally:
        clean(tag)
        os.close(held)
    return status if status >= 0 else 128 - status


def ended(tag):
    """Whether the run of this tag has ended: its directory is here and no
    one holds its lock. (While a run starts, its lock has no name yet.)"""
    held = lock(os.path.join(ROOT, tag, "lock"))
    if held is None:
        return False
    os.close(held)
    return True


def tag_of(pid):
    """The tag in a process's environment, or None."""
    found = re.search(rb"(?:^|\0)VOSTREL_TEST_TAG=([0-9a-f]+)\0",
                      (environment(pid) or b"") + b"\0")
    return found and found.group(1).decode()


def ended_runs():
    """The tags of the runs whose directories are here and have ended."""
    root = own_directory(ROOT)
    if root is None:
        return set()
    try:
        tags = os.listdir(root)
    finally:
        os.close(root)
    return {tag for tag in tags if ended(tag)}


def sweep():
    for tag in ended_runs():
        clean(tag)
    clear_stale_x_locks()
    return 0


def leftovers():
    """What runs that have ended left: tagged processes, run directories and
    stale X locks. (Runs still going are not looked at.)"""
    found = []
    done = ended_runs()
    for pid in pids():
        if tag_of(pid) in done:
            words = command_line(pid)
            if words is not None:
                found.append("process %d: %s" % (pid, words.decode(errors="replace")))
    found += ["run directory %s" % os.path.join(ROOT, tag) for tag in sorted(done)]
    found += ["stale lock %s (process %d is gone)" % (X_LOCK % number, owner)
              for number, owner in stale_x_locks()]
    return found


def main(args):
    try:
        if args == ["--sweep"]:
            return sweep()
        if args == ["--check"]:
            found = leftovers()
            print("\n".join(found) or "nothing left behind")
            return 1 if found else 0
        if args[:1] == ["--"] and len(args) > 1:
            return run(args[1:])
    except Unsafe as e:
        print("desktops.isolated: %s" % e, file=sys.stderr)
        return 2
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
