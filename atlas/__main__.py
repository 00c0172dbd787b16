"""The key atlas's command line: measures what vostrel writes, and what GLUT
calls, for every row on every desktop into docs/keys.json (`measure`), and
draws docs/ from it (`render`). Run from the top of the clone:

    python3 -m atlas measure [--desktop NAME] [--jobs N] [--parts NAME=N] [--rows REGEX]
    python3 -m atlas render"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

from atlas import draw, runner
from atlas.data import DOCS, build, load, save, text
from atlas.measure import around_of, as_json, joined, measured_column

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# What --desktop takes: a desktop of the registry, or a column.
NAMES = list(dict.fromkeys(list(runner.DESKTOPS) + [column for _, column in runner.columns()]))


def column_command(args):
    """One desktop measured in a process of its own (measure --jobs)."""
    around = {}
    results, glut, position = measured_column(args.desktop, args.part, args.parts, args.rows,
                                              around)
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump({"wrote": as_json(results), "glut": as_json(glut),
                   "position": text(position) if position is not None else None,
                   "around": around}, f)


def measure_command(args):
    path = os.path.join(args.docs, "keys.json")
    old = load(path) if os.path.exists(path) else None
    names = args.desktop or [column for _, column in runner.columns()]
    measured, glut, positions = {}, {}, dict((old or {}).get("positions", {}))
    around = {}
    failed = []

    def keep(name, results, calls, position, took, seen):
        column = runner.column_of(name)
        measured[column], glut[column], around[column] = results, calls, seen
        if position is not None:
            positions[column] = text(position)
        print("  %s took %.0f s" % (column, took), file=sys.stderr, flush=True)
        # Kept as each desktop is done, so that a later failure loses only its own.
        columns = [column for _, column in runner.columns()]
        save(build(old, measured, columns, {c: positions[c] for c in columns if c in positions},
                   glut, around), path)

    if args.jobs == 1:
        for name in names:
            print("%s:" % name, file=sys.stderr, flush=True)
            started = time.monotonic()
            seen = {}
            cells = measured_column(name, names=args.rows, around=seen)
            keep(name, *cells, time.monotonic() - started, seen)
    else:
        # Desktops side by side, each in a process of its own, whose cells
        # are kept as it ends.
        with tempfile.TemporaryDirectory(prefix="vostrel-atlas-") as work:
            split = dict((n, int(k)) for n, _, k in (p.partition("=") for p in args.parts))
            waiting = [(name, part) for name in names for part in range(split.get(name, 1))]
            running, parts = {}, {}
            started = {name: time.monotonic() for name in names}
            while waiting or running:
                while waiting and len(running) < args.jobs:
                    name, part = waiting.pop(0)
                    job = "%s.%d" % (name, part)
                    out = os.path.join(work, job + ".json")
                    log = open(os.path.join(work, job + ".log"), "wb")
                    # isolated.py stops all the desktop started, however it ends.
                    running[job] = (subprocess.Popen(
                        [sys.executable, "-m", "desktops.isolated", "--", sys.executable,
                         "-m", "atlas", "column", name, out, "--part", str(part),
                         "--parts", str(split.get(name, 1))]
                        + (["--rows", args.rows] if args.rows else []),
                        stdout=log, stderr=log, cwd=TOP), out, log, name)
                    print("%s: started (its progress in %s)" % (job, log.name),
                          file=sys.stderr, flush=True)
                ended = [j for j, (p, _, _, _) in running.items() if p.poll() is not None]
                for job in ended:
                    process, out, log, name = running.pop(job)
                    log.close()
                    if process.returncode != 0:
                        with open(log.name, encoding="utf-8", errors="replace") as f:
                            print("%s failed:\n%s" % (job, f.read()[-3000:]),
                                  file=sys.stderr, flush=True)
                        failed.append(name)
                        continue
                    with open(out, encoding="utf-8") as f:
                        parts.setdefault(name, []).append(json.load(f))
                    # A desktop is kept once all its parts are in, and none failed.
                    if len(parts[name]) == split.get(name, 1) and name not in failed:
                        keep(name, *joined(parts[name]), time.monotonic() - started[name],
                             around_of(parts[name]))
                if not ended:
                    time.sleep(1)
    draw.write_all(load(path), args.docs)
    write_programs(args.docs)
    if failed:
        sys.exit("not measured again, kept as they were: %s"
                 % ", ".join(dict.fromkeys(failed)))


def render_command(args):
    draw.write_all(load(os.path.join(args.docs, "keys.json")), args.docs)
    write_programs(args.docs)


def write_programs(docs):
    """The page's programs from the web build that VOSTREL_WEB_DIR names
    (scripts/atlas.sh gives the bench's); without one they stay as they are."""
    built = os.environ.get("VOSTREL_WEB_DIR")
    if built:
        draw.write_programs(built, docs)
    else:
        print("docs/live/*.js kept as they are: VOSTREL_WEB_DIR names no web build",
              file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--docs", default=DOCS)
    sub = parser.add_subparsers(dest="command", required=True)
    m = sub.add_parser("measure", help="type every row and rewrite the docs")
    m.add_argument("--desktop", action="append", choices=NAMES, metavar="NAME",
                   help="only this desktop or column (again for more: x, wine, x11-2.8.1, "
                        "...); the other columns are kept")
    m.add_argument("--jobs", type=int, default=1,
                   help="desktops measured side by side, each in a process of its own")
    m.add_argument("--parts", action="append", default=[], metavar="NAME=N",
                   help="with --jobs: the desktop's layouts shared out between N processes, "
                        "each with a start of the desktop of its own (x=6, wine=6: each "
                        "start of Wine has a copy of the prefix)")
    m.add_argument("--rows", metavar="REGEX",
                   help="only the rows whose name the pattern finds; the other cells are kept")
    m.set_defaults(run=measure_command)
    c = sub.add_parser("column", help=argparse.SUPPRESS)
    c.add_argument("desktop", choices=NAMES)
    c.add_argument("out")
    c.add_argument("--part", type=int, default=0)
    c.add_argument("--parts", type=int, default=1)
    c.add_argument("--rows")
    c.set_defaults(run=column_command)
    r = sub.add_parser("render", help="rewrite the pages and pictures from docs/keys.json")
    r.set_defaults(run=render_command)
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
