"""The deb-src entries made from the machine's apt sources, in both of the
formats apt reads."""

import os
import tempfile
import unittest

import fetch_freeglut


class SourcesTest(unittest.TestCase):
    def entries(self, reader, text):
        with tempfile.NamedTemporaryFile("w", suffix=".sources", delete=False) as f:
            f.write(text)
        self.addCleanup(os.unlink, f.name)
        return reader(f.name)

    def test_one_line_entries(self):
        cases = [
            ("plain", "deb http://deb.debian.org/debian bookworm main\n",
             ["Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\n"
              "Components: main"]),
            ("options, signed-by kept",
             "deb [arch=amd64 signed-by=/k.gpg] http://a/debian bookworm main contrib\n",
             ["Types: deb-src\nURIs: http://a/debian\nSuites: bookworm\n"
              "Components: main contrib\nSigned-By: /k.gpg"]),
            ("comments, deb-src and blank lines left out",
             "# deb http://old/debian buster main\n\ndeb-src http://a/debian bookworm main\n"
             "deb http://a/debian bookworm main # the main one\n",
             ["Types: deb-src\nURIs: http://a/debian\nSuites: bookworm\nComponents: main"]),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.entries(fetch_freeglut.one_line_entries, text), expected)

    def test_deb822_entries(self):
        cases = [
            ("comments dropped, fields kept",
             "Types: deb\n# a mirror\nURIs: http://a/debian\nSuites: bookworm bookworm-updates\n"
             "Components: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n",
             ["Types: deb-src\nURIs: http://a/debian\nSuites: bookworm bookworm-updates\n"
              "Components: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg"]),
            ("disabled and deb-src-only stanzas left out",
             "Types: deb\nURIs: http://a/\nSuites: x\nComponents: main\nEnabled: no\n\n"
             "Types: deb-src\nURIs: http://b/\nSuites: y\nComponents: main\n\n"
             "Types: deb deb-src\nURIs: http://c/\nSuites: z\nComponents: main\n",
             ["Types: deb-src\nURIs: http://c/\nSuites: z\nComponents: main"]),
            ("a key written into the stanza",
             "Types: deb\nURIs: http://a/\nSuites: x\nComponents: main\nSigned-By:\n"
             " -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n abc\n"
             " -----END PGP PUBLIC KEY BLOCK-----\n",
             ["Types: deb-src\nURIs: http://a/\nSuites: x\nComponents: main\nSigned-By:\n"
              " -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n abc\n"
              " -----END PGP PUBLIC KEY BLOCK-----"]),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.entries(fetch_freeglut.deb822_entries, text), expected)

    def test_another_suite(self):
        bookworm = ("Types: deb-src\nURIs: http://a/debian\nSuites: bookworm bookworm-updates\n"
                    "Components: main\nSigned-By: /k.gpg")
        security = ("Types: deb-src\nURIs: http://a/debian-security\nSuites: bookworm-security\n"
                    "Components: main")
        cases = [
            ("the release's suite replaced, the others dropped", [bookworm],
             ["Types: deb-src\nURIs: http://a/debian\nSuites: bullseye\nComponents: main\n"
              "Signed-By: /k.gpg"]),
            ("a stanza of security updates left out", [security, bookworm],
             ["Types: deb-src\nURIs: http://a/debian\nSuites: bullseye\nComponents: main\n"
              "Signed-By: /k.gpg"]),
            ("nothing left", [security], []),
        ]
        for name, stanzas, expected in cases:
            with self.subTest(name):
                self.assertEqual(fetch_freeglut.for_suite(stanzas, "bullseye"), expected)


if __name__ == "__main__":
    unittest.main()
