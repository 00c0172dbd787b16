#!/usr/bin/env python3
"""Unpacks one of freeglut's release tarballs (freeglut-VERSION.tar.xz in
FOLDER, as `git archive --prefix=freeglut-VERSION/` makes them) into
CACHE/src, once its SHA-256 is the one SHA256SUMS beside this script pins
for it. Once unpacked, it reads the tarball again only when the sum it was
unpacked from is not the pinned one.

    unpack_release.py FOLDER VERSION CACHE"""

import hashlib
import os
import shutil
import sys
import tarfile

SUMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "SHA256SUMS")


def fail(message):
    sys.stderr.write("vostrel: cannot unpack freeglut's release: %s\n" % message)
    sys.exit(1)


def pinned_sums(path=SUMS):
    """The sums by file name, as sha256sum writes them."""
    sums = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                digest, name = line.split()
                sums[name.lstrip("*")] = digest.lower()
    return sums


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def unpack(tarball, top, destination):
    """The tarball's folder `top` as destination; nothing of it may lie
    outside that folder."""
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
    shutil.rmtree(destination, ignore_errors=True)
    os.rename(unpacked, destination)


def main():
    return unpack_release(sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3]))


def unpack_release(folder, version, cache, sums=SUMS):
    name = "freeglut-%s.tar.xz" % version
    expected = pinned_sums(sums).get(name)
    if expected is None:
        fail("%s has no sum in %s" % (name, sums))
    source = os.path.join(cache, "src")
    stamp = os.path.join(cache, "sha256")
    if os.path.isfile(os.path.join(source, "COPYING")) and os.path.isfile(stamp):
        with open(stamp, encoding="utf-8") as f:
            if f.read().strip() == expected:
                return 0
    tarball = os.path.join(folder, name)
    if not os.path.isfile(tarball):
        fail("no %s in %s" % (name, folder))
    got = sha256(tarball)
    if got != expected:
        fail("%s has SHA-256 %s, not the %s that %s pins" % (tarball, got, expected, sums))
    os.makedirs(cache, exist_ok=True)
    unpack(tarball, "freeglut-" + version, source)
    with open(stamp, "w", encoding="utf-8") as f:
        f.write(expected + "\n")
    print("freeglut %s from %s in %s" % (version, tarball, source))
    return 0


if __name__ == "__main__":
    sys.exit(main())
