"""Processes: the tools the bench needs, waits with a deadline, stopping a
process and its whole group, and what /proc says of processes and sockets
(every read of /proc goes through read_proc)."""

import functools
import os
import select
import shutil
import signal
import subprocess
import time


def need(tool):
    path = shutil.which(tool)
    if path is None:
        raise RuntimeError("%s is not installed; the test command installs it" % tool)
    return path


@functools.lru_cache(maxsize=None)
def python_with(module):
    """A python3 that imports the module: the first on PATH that does, else
    the first on the system's own PATH (getconf PATH). Debian's python3-gi
    and python3-selenium are in the path of its /usr/bin/python3 alone, not
    of one that PATH may find first (pyenv's). tests/CMakeLists.txt and
    scripts/atlas.sh look the same way."""
    seen = set()
    for directory in (os.environ.get("PATH", "") + ":" + os.confstr("CS_PATH")).split(":"):
        path = os.path.join(directory, "python3")
        if not directory or path in seen or not os.access(path, os.X_OK):
            continue
        seen.add(path)
        if subprocess.run([path, "-c", "import " + module], capture_output=True, timeout=60,
                          check=False).returncode == 0:
            return path
    raise RuntimeError("no python3 imports %s; the test command installs it" % module)


def wait_until(condition, timeout, what, said=None):
    """Waits until condition() is true and returns it; on giving up, the
    error has what said() returns, if given (a program's last words)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("gave up after %.1f s waiting for %s%s" % (
                timeout, what, "; it said: %s" % said() if said else ""))
        time.sleep(0.01)


def settle(read, still=0.3, timeout=10):
    """Waits until what read() returns has not changed for `still` seconds
    (at most `timeout`), and returns it."""
    last, since = read(), time.monotonic()
    deadline = since + timeout
    while time.monotonic() < deadline:
        time.sleep(0.02)
        now = read()
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= still:
            break
    return last


def stop(process, timeout=10):
    """Ends a process started with start_new_session, and its whole group,
    and waits until none of it is left: a wrapper such as strace, or a
    compositor, leaves children running when it is stopped. Those that
    outlive SIGKILL are named in a RuntimeError."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if process.returncode is None or group_members(process.pid):
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + timeout
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            continue
        while group_members(process.pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        if not group_members(process.pid):
            return
    # Stuck in the kernel, or not ours to end: the caller's close() goes on
    # with its other steps (run_steps) and fails at the end.
    raise RuntimeError("%s (process %d) or its group outlived SIGKILL by %g s: %s still there"
                       % (process.args, process.pid, timeout,
                          group_members(process.pid) or [process.pid]))


def run_steps(*steps):
    """Runs each step (a function of no arguments) whatever the ones before
    it raised, then raises the first error: a close() whose first step
    fails still stops the rest and removes what it made."""
    first = None
    for step in steps:
        try:
            step()
        except BaseException as e:
            if first is None:
                first = e
    if first is not None:
        raise first


def stat_fields(pid):
    """The fields of /proc/PID/stat from its state on (its name, which may
    hold spaces and parentheses, left out), or None once it is gone."""
    found = read_proc(pid, "stat")
    if not found:
        return None  # ended while we looked (a read can find it gone too)
    return found.decode("ascii", "replace").rsplit(") ", 1)[1].split()


def group_members(pgid):
    """The live processes of a process group."""
    members = []
    for pid in pids():
        fields = stat_fields(pid)
        if fields and fields[0] != "Z" and int(fields[2]) == pgid:
            members.append(pid)
    return members


def process_exists(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    fields = stat_fields(pid)
    return fields is not None and fields[0] != "Z"


def children(pid, name):
    """The ids of the processes called name whose parent is pid."""
    found = []
    for child in pids():
        stat = read_proc(child, "stat")
        if not stat:
            continue  # it has ended
        command, rest = stat.decode(errors="replace").split(" (", 1)[1].rsplit(") ", 1)
        if command == name and int(rest.split()[1]) == pid:
            found.append(child)
    return found


def read_environment(path):
    """The variables in a file that `env -0` wrote."""
    with open(path, "rb") as f:
        pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
    return {k.decode(): v.decode() for k, v in pairs}



def read_line(fd, timeout):
    """Reads from fd up to a newline or the end, for at most `timeout`
    seconds; returns what came."""
    data, deadline = b"", time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, 64)
        if not chunk:
            break
        data += chunk
    return data.decode(errors="replace")


def read_proc(*names):
    """The bytes of /proc/NAMES... (a process's id, then one of its files;
    or "net", then a table), or None once the process is gone."""
    try:
        with open(os.path.join("/proc", *map(str, names)), "rb") as f:
            return f.read()
    except OSError:
        return None


def pids():
    """The ids of the processes /proc shows, those of this PID namespace."""
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def command_line(pid):
    """A process's command line, its words joined by spaces, or None once it
    is gone."""
    found = read_proc(pid, "cmdline")
    return found and found.replace(b"\0", b" ")


def open_file(pid, fd):
    """os.stat of the file a process's descriptor is open on, or None (gone,
    or not ours to see)."""
    try:
        return os.stat("/proc/%s/fd/%s" % (pid, fd))
    except OSError:
        return None


def socket_inodes(pid):
    """The inodes of the sockets a process holds open (as /proc/net/unix
    names them), none once it is gone."""
    found = set()
    try:
        fds = os.listdir("/proc/%s/fd" % pid)
    except OSError:
        return found  # ended
    for fd in fds:
        try:
            target = os.readlink("/proc/%s/fd/%s" % (pid, fd))
        except OSError:
            continue  # closed while we looked
        if target.startswith("socket:["):
            found.add(target[len("socket:["):-1])
    return found


def listening_unix_sockets():
    """(inode, path) of each listening Unix socket of this network namespace;
    a path in the abstract namespace starts with "@"."""
    found = []
    for line in (read_proc("net", "unix") or b"").decode("ascii", "replace").splitlines()[1:]:
        fields = line.split()
        # Flags 00010000: a listening socket.
        if len(fields) == 8 and int(fields[3], 16) & 0x10000:
            found.append((fields[6], fields[7]))
    return found
