"""vostrel's window under X window managers other than openbox, each on a
private Xvfb."""

import unittest

if __name__ == "__main__":
    unittest.main()
