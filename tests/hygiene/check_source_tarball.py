#!/usr/bin/env python3
"""Makes the source tarball as a release does (cpack's source config in the
build tree), checks that it holds the tracked sources and nothing else, and
builds the program from it in a fresh folder with the README's commands.

    check_source_tarball.py --source-dir DIR --build-dir DIR --version X.Y.Z"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile


def readme_build_commands(readme):
    """The cmake lines of the first block under the README's "### Linux"."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"### Linux\n.*?```sh\n(.*?)```", text, re.S).group(1)
    return [line.split("#")[0].split() for line in block.splitlines()
            if line.startswith("cmake ")]


def tracked_files(source_dir):
    if shutil.which("git") is None or not os.path.isdir(os.path.join(source_dir, ".git")):
        return None
    done = subprocess.run(["git", "-C", source_dir, "ls-files", "--cached", "--others",
                           "--exclude-standard"], capture_output=True, text=True, check=True)
    return sorted(done.stdout.split("\n")[:-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    failures = []
    name = "vostrel-%s" % options.version
    tarball = os.path.join(options.build_dir, name + ".tar.gz")
    if os.path.exists(tarball):
        os.unlink(tarball)
    subprocess.run(["cpack", "--config", "CPackSourceConfig.cmake"], cwd=options.build_dir,
                   capture_output=True, check=True)
    with tarfile.open(tarball) as archive:
        members = archive.getmembers()
        outside = [m.name for m in members if not m.name.startswith(name + "/")]
        if outside:
            failures.append("tarball: entries outside %s/: %s" % (name, outside[:5]))
        files = sorted(m.name[len(name) + 1:] for m in members if m.isfile())
        tracked = tracked_files(options.source_dir)
        if tracked is not None and files != tracked:
            failures.append("tarball: not the tracked files: extra %s, missing %s"
                            % (sorted(set(files) - set(tracked))[:10],
                               sorted(set(tracked) - set(files))[:10]))
        with tempfile.TemporaryDirectory(prefix="vostrel-source-") as work:
            archive.extractall(work)
            tree = os.path.join(work, name)
            for command in readme_build_commands(os.path.join(tree, "README.md")):
                done = subprocess.run(command, cwd=tree, capture_output=True, text=True,
                                      check=False)
                if done.returncode != 0:
                    failures.append("%s failed:\n%s%s" % (" ".join(command), done.stdout[-2000:],
                                                          done.stderr[-2000:]))
                    break
            else:
                if not os.access(os.path.join(tree, "build", "vostrel"), os.X_OK):
                    failures.append("the README's commands built no build/vostrel")
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print("ok: %s holds %d tracked files and builds" % (os.path.basename(tarball), len(files)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
