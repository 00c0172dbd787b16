"""A release tarball is unpacked only with the sum pinned for it, and only
into its own folder, with its patches applied (to files with CR LF ends too,
as the original GLUT's Win32 sources have them)."""

import hashlib
import io
import os
import tarfile
import tempfile
import unittest

import unpack_release


def tarball(path, members):
    """An xz tarball of the members (name, bytes)."""
    with tarfile.open(path, "w:xz") as archive:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class UnpackTest(unittest.TestCase):
    def setUp(self):
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        self.folder = os.path.join(work.name, "tarballs")
        self.cache = os.path.join(work.name, "cache")
        os.makedirs(self.folder)

    def release(self, members, pinned=None):
        digest = tarball(os.path.join(self.folder, "freeglut-9.9.tar.xz"), members)
        self.pinned = pinned or digest

    def unpack(self):
        return unpack_release.unpack_release(self.folder, "9.9", self.cache, self.pinned)

    def source(self, name):
        with open(os.path.join(self.cache, "src", name), "rb") as f:
            return f.read()

    def test_the_pinned_sum_unpacks_the_top_folder(self):
        self.release([("freeglut-9.9/COPYING", b"MIT"), ("freeglut-9.9/src/a.c", b"int a;")])
        self.assertEqual(self.unpack(), 0)
        self.assertEqual((self.source("COPYING"), self.source("src/a.c")), (b"MIT", b"int a;"))

    def test_refused(self):
        cases = [
            ("another sum", [("freeglut-9.9/COPYING", b"MIT")], "0" * 64),
            ("a file outside the top folder", [("freeglut-9.9/COPYING", b"MIT"),
                                               ("elsewhere/x", b"")], None),
            ("a path out of it", [("freeglut-9.9/COPYING", b"MIT"),
                                  ("freeglut-9.9/../x", b"")], None),
        ]
        for name, members, pinned in cases:
            with self.subTest(name):
                self.release(members, pinned)
                with self.assertRaises(SystemExit):
                    self.unpack()
                self.assertFalse(os.path.exists(os.path.join(self.cache, "src")))
                self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.cache), "x")))

    def test_unpacked_once_and_again_for_another_sum(self):
        self.release([("freeglut-9.9/COPYING", b"MIT")])
        self.unpack()
        os.unlink(os.path.join(self.folder, "freeglut-9.9.tar.xz"))
        self.assertEqual(self.unpack(), 0, "the tarball is not read again")
        self.release([("freeglut-9.9/COPYING", b"MIT, changed")])
        self.unpack()
        self.assertEqual(self.source("COPYING"), b"MIT, changed")


    def patch(self, old, new):
        path = os.path.join(self.folder, "a.patch")
        with open(path, "wb") as f:
            f.write(b"Why: a test.\n\n--- a/src/a.c\n+++ b/src/a.c\n@@ -1 +1 @@\n-%s\r\n+%s\r\n"
                    % (old, new))
        return path

    def test_patched_and_again_for_a_changed_patch(self):
        self.release([("freeglut-9.9/src/a.c", b"int a;\r\n")])

        def unpack(patch):
            return unpack_release.unpack_release(self.folder, "9.9", self.cache, self.pinned,
                                                 patches=[patch])

        self.assertEqual(unpack(self.patch(b"int a;", b"int b;")), 0)
        self.assertEqual(self.source("src/a.c"), b"int b;\r\n")
        unpack(self.patch(b"int a;", b"int c;"))
        self.assertEqual(self.source("src/a.c"), b"int c;\r\n")
        with self.assertRaises(SystemExit):
            unpack(self.patch(b"int z;", b"int d;"))
        self.assertEqual(self.source("src/a.c"), b"int c;\r\n", "what was there stays")

    def test_another_name(self):
        digest = tarball(os.path.join(self.folder, "glut-0123abc.tar.xz"),
                         [("glut-0123abc/README", b"GLUT")])
        self.assertEqual(unpack_release.unpack_release(self.folder, "0123abc", self.cache,
                                                       digest, "glut"), 0)
        self.assertEqual(self.source("README"), b"GLUT")


if __name__ == "__main__":
    unittest.main()
