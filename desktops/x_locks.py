"""The lock files and sockets of X displays: taking a free display as X
servers do, and clearing the locks of servers that are gone without ever
removing one that may be live (a compositor's Xwayland picks its display by
these files)."""

import contextlib
import ctypes
import os
import re
import socket
import tempfile
import time

from .processes import listening_unix_sockets, process_exists, socket_inodes

X_LOCK = "/tmp/.X%d-lock"
X_SOCKET_DIR = "/tmp/.X11-unix"
X_SOCKET = X_SOCKET_DIR + "/X%d"
# Seconds from a server's writing its lock to its listening, with room for
# a busy machine: until then a server in another PID namespace, whose id
# means nothing here, shows no other sign of life.
STARTING = 5


def make_x_socket_dir():
    """Makes the directory of X sockets, open to all and sticky as a booted
    system has it, where nothing has made it yet: Xvfb makes it itself,
    KWin's Xwayland ends without it."""
    try:
        os.mkdir(X_SOCKET_DIR)
    except FileExistsError:
        return
    os.chmod(X_SOCKET_DIR, 0o1777)  # not in mkdir's mode, which the umask cuts


def lock_owner(content):
    """The process id a whole lock file names, or None. X servers and
    compositors write "%10d\\n"; one still being written has no newline yet."""
    found = re.fullmatch(rb" *(\d+)\n", content)
    if found and int(found.group(1)) > 0:
        return int(found.group(1))
    return None


def x_lock_owner(number):
    """The process id an X display's lock file names, or None."""
    try:
        with open(X_LOCK % number, "rb") as f:
            return lock_owner(f.read(64))
    except OSError:
        return None


def lock_numbers():
    """The display numbers that have a lock file."""
    return sorted(int(found.group(1)) for found in map(re.compile(r"\.X(\d+)-lock").fullmatch,
                                                       os.listdir(os.path.dirname(X_LOCK)))
                  if found)


def listening_sockets():
    """(inode, display number) of each listening X socket of this network
    namespace, by path or in the abstract namespace."""
    found = []
    for inode, path in listening_unix_sockets():
        number = re.fullmatch(r"@?/tmp/\.X11-unix/X(\d+)", path)
        if number:
            found.append((inode, int(number.group(1))))
    return found


def listening_displays(pids):
    """The X display numbers whose sockets these processes listen on."""
    inodes = set().union(*map(socket_inodes, pids))
    return {number for inode, number in listening_sockets() if inode in inodes}


def socket_refuses(number):
    """Whether the display's socket file is there and refuses a connection:
    no server listens on it, in whatever network namespace (a path is found
    by its file). No file, or one busy or not ours to reach, says nothing."""
    with socket.socket(socket.AF_UNIX) as probe:
        probe.setblocking(False)
        try:
            probe.connect(X_SOCKET % number)
        except ConnectionRefusedError:
            return True
        except OSError:
            pass
    return False


def stale(number, content, seen, listening):
    """Whether a lock file (its content and os.stat) is a stale one: only on
    positive evidence that its server is gone. The owner's id alone is not
    that: a server in another PID namespace that shares /tmp names an id
    that may not be, or be another process, here. So besides the id naming
    no process here, the lock is whole (not one being written), older than
    a server's start, no socket of its display listens in this network
    namespace (`listening`, from /proc/net/unix), and its socket file is
    there and refuses a connection, which also covers a server in another
    network namespace. A killed server leaves its socket file; a lock
    without one stays."""
    owner = lock_owner(content)
    return (owner is not None and time.time() - seen.st_mtime > STARTING
            and number not in listening and socket_refuses(number)
            and not process_exists(owner))


def stale_x_locks():
    """(display number, owner) of each stale lock file."""
    listening = {n for _, n in listening_sockets()}
    found = []
    for number in lock_numbers():
        try:
            with open(X_LOCK % number, "rb") as lock:
                content, seen = lock.read(64), os.fstat(lock.fileno())
        except OSError:
            continue  # removed meanwhile
        if stale(number, content, seen, listening):
            found.append((number, lock_owner(content)))
    return found


def clear_stale_x_locks():
    """Removes the stale lock files (and sockets) of X displays. A server
    killed outright leaves them, and so does mutter for its Xwayland; an
    unprivileged compositor cannot remove root's, and runs out of display
    numbers when they pile up."""
    listening = {n for _, n in listening_sockets()}
    for number in lock_numbers():
        remove_x_lock(number, lambda content, seen, n=number: stale(n, content, seen, listening))


def release_x_lock(number, pid):
    """Removes the display's lock file if it names pid, a server of ours
    that has ended (or this process, before its server started)."""
    remove_x_lock(number, lambda content, _seen: lock_owner(content) == pid)


@contextlib.contextmanager
def written_lock(number, pid):
    """A lock file naming pid, written whole under a name of its own beside
    the lock files, and removed after unless it has been moved."""
    fd, path = tempfile.mkstemp(prefix=".tX%d-" % number, dir=os.path.dirname(X_LOCK))
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(b"%10d\n" % pid)
        os.chmod(path, 0o444)
        yield path
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(path)


def write_x_lock(number, pid, replace=False):
    """Writes display `number`'s lock file, naming pid, as an X server does:
    written whole elsewhere, then put in place, so that no one reads half of
    it. Unless `replace`, only where there is none (link() fails on a name
    that is taken, so of two that try, one has it); returns whether it is
    in place."""
    with written_lock(number, pid) as written:
        if replace:
            os.rename(written, X_LOCK % number)
            return True
        try:
            os.link(written, X_LOCK % number)
            return True
        except FileExistsError:
            return False


LIBC = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2


def exchange(a, b):
    """Swaps what two paths name, in one step (renameat2)."""
    if LIBC.renameat2(AT_FDCWD, os.fsencode(a), AT_FDCWD, os.fsencode(b), RENAME_EXCHANGE):
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error), b)


def remove_x_lock(number, judge):
    """Removes the display's lock file if judge(content, os.stat) says so of
    it, and then its socket file if that refuses connections; returns
    whether it did.

    Only the file judged goes, never one put there meanwhile (a server that
    found the same lock stale and took the number): the file stays open
    while it is judged, so its inode is not reused, and it leaves the path
    by an exchange with a lock naming this process, so the path is never
    without a lock. If what came out is another file, a second exchange puts
    it back. No one removes a lock naming a live process of its own PID
    namespace, so ours stays until we remove it, and while it is there no
    server that goes by the lock files takes the number or makes its
    socket."""
    path = X_LOCK % number
    try:
        lock = open(path, "rb")
    except OSError:
        return False
    with lock:
        judged = os.fstat(lock.fileno())
        if not judge(lock.read(64), judged):
            return False
        with written_lock(number, os.getpid()) as ours:
            try:
                exchange(ours, path)
            except OSError:
                return False  # removed meanwhile, or a file system without exchanges
            out = os.stat(ours)
            if (out.st_dev, out.st_ino) != (judged.st_dev, judged.st_ino):
                try:
                    exchange(ours, path)
                except FileNotFoundError:
                    os.link(ours, path)  # ours was removed after all: back by name
                return False
            if socket_refuses(number):
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(X_SOCKET % number)
            os.unlink(path)  # the lock naming us
            return True


def take_free_display():
    """The lowest display number that no server holds, locked as ours (this
    process's id in its lock file): none has its lock file, its socket
    file or its socket in the abstract namespace. A compositor's Xwayland
    picks its number by the lock files, and KWin's removes the socket file
    of a number without one before it tries to listen there (measured with
    an Xvfb started with -displayfd, which writes none). The lock is the
    claim: two benches that pick the same number at once cannot both link
    it, and the other goes on to the next."""
    taken = {number for _, number in listening_sockets()}
    number = 0
    while (number in taken or os.path.exists(X_SOCKET % number)
           or not write_x_lock(number, os.getpid())):
        number += 1
    return number
