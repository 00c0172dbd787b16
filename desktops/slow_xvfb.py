#!/usr/bin/env python3
"""Xvfb as a loaded machine may run it: the display number goes out on
-displayfd at once, its newline a moment later. Takes Xvfb's arguments.
Like Xvfb, it ends the server when the newline cannot be written."""

import os
import signal
import subprocess
import sys
import time

from desktops.processes import need, read_line

DELAY = float(os.environ.get("VOSTREL_XVFB_DELAY", "0.5"))


def main(args):
    at = args.index("-displayfd")
    answer_fd = int(args[at + 1])
    read_end, write_end = os.pipe()
    args[at + 1] = str(write_end)
    server = subprocess.Popen([need("Xvfb")] + args, pass_fds=[write_end])
    os.close(write_end)
    signal.signal(signal.SIGTERM, lambda *_: server.terminate())
    number = read_line(read_end, 60).strip()
    os.close(read_end)
    try:
        os.write(answer_fd, number.encode())
        time.sleep(DELAY)
        os.write(answer_fd, b"\n")
    except BrokenPipeError:
        print("Cannot write display number to fd %d" % answer_fd, file=sys.stderr)
        server.terminate()
        server.wait()
        return 1
    os.close(answer_fd)
    return server.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
