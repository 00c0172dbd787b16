#!/usr/bin/env python3
"""Unpacks one of freeglut's release tarballs (freeglut-VERSION.tar.xz in
FOLDER, as `git archive --prefix=freeglut-VERSION/` makes them) into
CACHE/src, once its SHA-256 is the one given (its record's, atlas/gluts.py),
and applies the patches given to it. Once unpacked, it reads the tarball
again only when the sums it was unpacked from and patched with are not the
given one and those of the patches. --name takes another GLUT's tarball of
the same kind (glut-COMMIT.tar.xz).

    unpack_release.py [--name NAME] --sha256 DIGEST FOLDER VERSION CACHE [PATCH...]"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tarfile

def fail(message):
    sys.stderr.write("vostrel: cannot unpack a GLUT's source: %s\n" % message)
    sys.exit(1)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def unpack(tarball, top, destination, patches=()):
    """The tarball's folder `top` as destination, with the patches applied;
    nothing of it may lie outside that folder."""
    unpacked = destination + ".new"
    shutil.rmtree(unpacked, ignore_errors=True)
    os.makedirs(unpacked)
    with tarfile.open(tarball) as archive:
        members = []
        for member in archive.getmembers():
            parts = member.name.split("/")
            if parts[0] != top or ".." in parts or member.name.startswith("/"):
                fail("%s holds %s, outside %s/" % (tarball, member.name, top))
            if len(parts) > 1 and parts[1]:
                member.name = "/".join(parts[1:])
                members.append(member)
        archive.extractall(unpacked, members, filter="data")
    for patch in patches:
        done = subprocess.run(["patch", "-p1", "--forward", "--quiet", "-i", patch], cwd=unpacked,
                              capture_output=True, text=True, check=False)
        if done.returncode != 0:
            fail("%s does not apply to %s: %s" % (patch, tarball, done.stdout + done.stderr))
    shutil.rmtree(destination, ignore_errors=True)
    os.rename(unpacked, destination)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", default="freeglut")
    parser.add_argument("--sha256", required=True)
    parser.add_argument("folder")
    parser.add_argument("version")
    parser.add_argument("cache")
    parser.add_argument("patches", nargs="*")
    args = parser.parse_args()
    return unpack_release(args.folder, args.version, os.path.abspath(args.cache), args.sha256,
                          args.name, [os.path.abspath(p) for p in args.patches])


def unpack_release(folder, version, cache, expected, name="freeglut", patches=()):
    top = "%s-%s" % (name, version)
    tarball_name = top + ".tar.xz"
    expected = expected.lower()
    made_from = "\n".join([expected] + [sha256(patch) for patch in patches])
    source = os.path.join(cache, "src")
    stamp = os.path.join(cache, "sha256")
    if os.path.isdir(source) and os.path.isfile(stamp):
        with open(stamp, encoding="utf-8") as f:
            if f.read().strip() == made_from:
                return 0
    tarball = os.path.join(folder, tarball_name)
    if not os.path.isfile(tarball):
        fail("no %s in %s" % (tarball_name, folder))
    got = sha256(tarball)
    if got != expected:
        fail("%s has SHA-256 %s, not the %s pinned for it" % (tarball, got, expected))
    os.makedirs(cache, exist_ok=True)
    unpack(tarball, top, source, patches)
    with open(stamp, "w", encoding="utf-8") as f:
        f.write(made_from + "\n")
    print("%s from %s in %s" % (top, tarball, source))
    return 0


if __name__ == "__main__":
    sys.exit(main())
