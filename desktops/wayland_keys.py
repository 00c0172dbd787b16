"""The key clients of the Wayland compositors that take keys from a client
of ours (sway_keys, kwin_keys: wayland_keys.c reads their lines)."""

import os
import queue
import subprocess
import threading

from .processes import run_steps, stop


class KeysClient:
    """A key client of ours (wayland_keys.c), the program that the variable
    names: it reads lines of xdotool words and answers "ok" to each once the
    compositor has handled it. What it says on stderr goes to the desktop's
    log; status() returns the desktop's last words for an error."""

    def __init__(self, variable, args, env, log, status):
        program = os.environ.get(variable)
        if not program:
            raise RuntimeError("%s names no key client (CTest sets it)" % variable)
        self.name, self.status = os.path.basename(program), status
        self.process = subprocess.Popen([program] + list(args), env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=log, text=True,
                                        start_new_session=True)
        self.answers = queue.Queue()
        threading.Thread(target=self._read_answers, daemon=True).start()
        self.answer()

    def _read_answers(self):
        for line in self.process.stdout:
            self.answers.put(line)
        self.answers.put("")

    def answer(self):
        """The words after its "ok"."""
        try:
            line = self.answers.get(timeout=60)
        except queue.Empty:
            line = "nothing in 60 s"
        if not line.startswith("ok"):
            raise RuntimeError("%s failed (%s): %s" % (self.name, line.strip(), self.status()))
        return line.split()[1:]

    def send(self, line):
        try:
            self.process.stdin.write(line + "\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            pass  # it has ended; its answer says why
        return self.answer()

    def close(self):
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        run_steps(lambda: stop(self.process), self.process.stdout.close)

