"""scripts/packages.sh while another apt holds apt's locks: apt-get update
is tried again until the package lists' lock is free, and fails at once on
any other error; apt-get install waits for dpkg's lock itself."""

import os
import subprocess
import tempfile
import time
import unittest

PACKAGES_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                           "packages.sh")

# What apt 2.6 says when another process holds the lists' lock (measured).
LOCKED = "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"

# An apt-get that logs its words and gives each reply in turn (reply-N:
# its exit status, then what it says), the last one for good.
FAKE_APT_GET = """#!/bin/sh
echo "$*" >> "$FAKE_DIR/calls"
n=$(wc -l < "$FAKE_DIR/calls")
[ -f "$FAKE_DIR/reply-$n" ] || n=$(cat "$FAKE_DIR/replies")
reply="$FAKE_DIR/reply-$n"
status=$(head -1 "$reply")
tail -n +2 "$reply"
exit "$status"
"""


class Update(unittest.TestCase):
    def run_update(self, replies, lock_wait=600):
        with tempfile.TemporaryDirectory() as fake:
            path = os.path.join(fake, "apt-get")
            with open(path, "w", encoding="utf-8") as f:
                f.write(FAKE_APT_GET)
            os.chmod(path, 0o755)
            for n, (status, said) in enumerate(replies, 1):
                with open(os.path.join(fake, "reply-%d" % n), "w", encoding="utf-8") as f:
                    f.write("%d\n%s\n" % (status, said))
            with open(os.path.join(fake, "replies"), "w", encoding="utf-8") as f:
                f.write("%d\n" % len(replies))
            script = '. "$0"; as_root=; APT_LOCK_WAIT=%d; apt_get_update' % lock_wait
            started = time.monotonic()
            done = subprocess.run(["sh", "-c", script, PACKAGES_SH], capture_output=True,
                                  text=True, timeout=60, check=False,
                                  env=dict(os.environ, FAKE_DIR=fake,
                                           PATH=fake + ":" + os.environ["PATH"]))
            with open(os.path.join(fake, "calls"), encoding="utf-8") as f:
                calls = f.read().splitlines()
        return done, calls, time.monotonic() - started

    def test_a_held_lists_lock_is_waited_for(self):
        done, calls, _ = self.run_update([(100, LOCKED), (100, LOCKED),
                                          (0, "Reading package lists...")])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(calls, ["-o DPkg::Lock::Timeout=600 update -q"] * 3)
        self.assertEqual(done.stdout.count("another apt holds the package lists"), 1)
        self.assertIn("Reading package lists...", done.stdout)

    def test_another_error_fails_at_once(self):
        said = "E: The repository 'http://deb.debian.org/debian bookworm Release' has no Release file."
        done, calls, _ = self.run_update([(100, said)])
        self.assertEqual(done.returncode, 1)
        self.assertEqual(len(calls), 1)
        self.assertIn(said, done.stderr)

    def test_a_lock_held_past_the_wait_fails_with_apts_words(self):
        done, calls, took = self.run_update([(100, LOCKED)], lock_wait=2)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(len(calls), 2)
        self.assertIn(LOCKED, done.stderr)
        self.assertLess(took, 30)


@unittest.skipUnless(os.geteuid() == 0, "dpkg's lock can be held only as root")
class Install(unittest.TestCase):
    def test_install_waits_for_dpkgs_lock(self):
        # With no package named apt takes the lock and has nothing to do.
        holder = subprocess.Popen(
            ["python3", "-c", "import fcntl, sys, time\n"
             "locks = [open(p, 'w') for p in sys.argv[1:]]\n"
             "[fcntl.lockf(f, fcntl.LOCK_EX) for f in locks]\n"
             "print('held', flush=True)\n"
             "sys.stdin.read()\n",
             "/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/lock"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline(), "held\n")
            install = subprocess.Popen(
                ["sh", "-c", '. "$0"; as_root=; apt_get install -y -q', PACKAGES_SH],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            try:
                # Still waiting for the lock while it is held, then done once it is free.
                with self.assertRaises(subprocess.TimeoutExpired):
                    install.wait(timeout=3)
                holder.stdin.close()
                holder.wait(timeout=10)
                said = install.communicate(timeout=120)[0]
            finally:
                if install.poll() is None:
                    install.kill()
                    install.wait()
            self.assertEqual(install.returncode, 0, said)
            self.assertIn("0 newly installed", said)
        finally:
            if not holder.stdin.closed:
                holder.stdin.close()
            if holder.poll() is None:
                holder.kill()
            holder.wait()
            holder.stdout.close()


if __name__ == "__main__":
    unittest.main()
