#!/usr/bin/env python3
"""Fetches Debian's freeglut source package and unpacks it into CACHE/src,
without touching the machine's apt configuration: apt runs with a sources
file of its own (deb-src entries for the archives the machine already uses)
and its own lists and cache directories under CACHE. dpkg-source checks the
files against the .dsc, whose checksums apt checked against the archive's
signed index. Once unpacked, it fetches nothing again.

    fetch_freeglut.py CACHE [--suite SUITE] [--version VERSION]

With --suite, the machine's archives are asked for that suite of Debian
instead of their own (bullseye, for Debian 11's freeglut 2.8.1), and with
--version for that version of the package; the archive's keys
(debian-archive-keyring) sign the older suites too."""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

APT_ETC = "/etc/apt"


def fail(message, detail=""):
    sys.stderr.write("vostrel: cannot get Debian's freeglut source package: %s\n%s"
                     % (message, detail))
    sys.exit(1)


def one_line_entries(path):
    """deb lines of a one-line sources file, as deb822 stanzas for deb-src."""
    stanzas = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            found = re.match(r"deb\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s*(.*)", line)
            if not found:
                continue
            options, uri, suite, components = found.groups()
            stanza = ["Types: deb-src", "URIs: " + uri, "Suites: " + suite]
            if components:
                stanza.append("Components: " + components)
            for option in (options or "").split():
                name, _, value = option.partition("=")
                if name == "signed-by":
                    stanza.append("Signed-By: " + value)
            stanzas.append("\n".join(stanza))
    return stanzas


def deb822_entries(path):
    """Stanzas of a deb822 sources file that hold deb, as deb-src."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    stanzas = []
    for block in re.split(r"\n\s*\n", text):
        lines = [line for line in block.splitlines() if not line.startswith("#")]
        fields = {}
        for line in lines:
            if not line.startswith((" ", "\t")) and ":" in line:
                name, value = line.split(":", 1)
                fields[name.strip().lower()] = value.strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled") == "no":
            continue
        stanzas.append("\n".join("Types: deb-src" if line.lower().startswith("types:") else line
                                 for line in lines))
    return stanzas


def machine_sources():
    stanzas = []
    one_line = [os.path.join(APT_ETC, "sources.list")]
    one_line += sorted(glob.glob(os.path.join(APT_ETC, "sources.list.d", "*.list")))
    for path in one_line:
        if os.path.isfile(path):
            stanzas += one_line_entries(path)
    for path in sorted(glob.glob(os.path.join(APT_ETC, "sources.list.d", "*.sources"))):
        stanzas += deb822_entries(path)
    return stanzas


def for_suite(stanzas, suite):
    """The stanzas asking for the suite in place of the machine's release:
    each stanza's Suites keeps one word, its release's (bookworm, not
    bookworm-updates), as the suite; a stanza with only updates or
    security suites is left out, since those are named by their release."""
    rewritten = []
    for stanza in stanzas:
        lines = stanza.split("\n")
        for number, line in enumerate(lines):
            if line.lower().startswith("suites:"):
                releases = [word for word in line.split(":", 1)[1].split() if "-" not in word]
                if releases:
                    lines[number] = "Suites: " + suite
                    rewritten.append("\n".join(lines))
                break
    return rewritten


def run(what, command, cwd=None):
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, check=False)
    if done.returncode != 0:
        fail(what, done.stdout[-3000:] + done.stderr[-3000:])
    return done.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cache")
    parser.add_argument("--suite")
    parser.add_argument("--version")
    args = parser.parse_args()
    cache = os.path.abspath(args.cache)
    source = os.path.join(cache, "src")
    if os.path.isfile(os.path.join(source, "COPYING")):
        return 0
    for tool in ("apt-get", "dpkg-source"):
        if shutil.which(tool) is None:
            fail("%s is missing (Debian's apt and dpkg-dev)" % tool)
    stanzas = machine_sources()
    if args.suite:
        stanzas = for_suite(stanzas, args.suite)
    if not stanzas:
        fail("no Debian archive in %s" % APT_ETC)

    parts = os.path.join(cache, "sources.list.d")
    download = os.path.join(cache, "download")
    for directory in (parts, os.path.join(cache, "lists", "partial"),
                      os.path.join(cache, "apt", "archives", "partial"), download):
        os.makedirs(directory, exist_ok=True)
    with open(os.path.join(parts, "freeglut.sources"), "w", encoding="utf-8") as f:
        f.write("\n\n".join(stanzas) + "\n")
    apt = ["apt-get", "-q", "-o", "Dir::Etc::SourceList=/dev/null",
           "-o", "Dir::Etc::SourceParts=" + parts,
           "-o", "Dir::State::Lists=" + os.path.join(cache, "lists"),
           "-o", "Dir::Cache=" + os.path.join(cache, "apt")]
    if os.geteuid() == 0:
        # apt's download sandbox account may not write to the cache.
        apt += ["-o", "APT::Sandbox::User=root"]
    run("apt-get update failed: is the archive reachable?", apt + ["--error-on=any", "update"])
    for old in glob.glob(os.path.join(download, "*")):
        os.unlink(old)
    package = "freeglut=" + args.version if args.version else "freeglut"
    run("apt-get source failed", apt + ["source", "--download-only", package], cwd=download)
    descriptions = glob.glob(os.path.join(download, "freeglut_*.dsc"))
    if len(descriptions) != 1:
        fail("expected one freeglut .dsc, found %s" % descriptions)

    unpacked = source + ".new"
    shutil.rmtree(unpacked, ignore_errors=True)
    run("dpkg-source -x failed: the files are not those the .dsc names, or do not unpack",
        ["dpkg-source", "--no-copy", "-x", descriptions[0], unpacked])
    shutil.rmtree(source, ignore_errors=True)
    os.rename(unpacked, source)
    print("freeglut source from %s in %s" % (os.path.basename(descriptions[0]), source))
    return 0


if __name__ == "__main__":
    sys.exit(main())
