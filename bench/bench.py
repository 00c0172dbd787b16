#!/usr/bin/env python3
"""What vostrel costs, next to a bare GLUT program (bench/floor.cpp) and xev,
on a private Xvfb, in rounds that alternate the three.

    python3 -m bench.bench --build-dir DIR [--rounds N] [--presses N] [--flood N] [--out DIR]

Prints a table of medians with the ratios vostrel/floor and vostrel/xev,
writes the settings, medians, ratios and targets to OUT/results.json, the
latency distributions to OUT/latency.png (with gnuplot), and every sample to
DIR/bench-samples.json."""

import argparse
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import tempfile
import time

from desktops.processes import need
from desktops.programs import PRESS_LINE
from desktops.xvfb import XServer

LETTERS = "bcdefghijklmnopqrstuvwxyz"  # what keybench's flood types, in turn


def subjects(build_dir):
    return {
        "vostrel": ("Vostrel", "Pressed key : ", [os.path.join(build_dir, "vostrel")],
                    re.compile(PRESS_LINE, re.S)),
        "floor": ("Floor", "key ", [os.path.join(build_dir, "bench", "floor")],
                  re.compile(rb"key (.) ")),
        "xev": ("Event Tester", "KeyPress event",
                [need("xev"), "-event", "keyboard", "-geometry", "200x200+200+200"],
                re.compile(rb"KeyPress event.*?\n.*?\n.*?keysym 0x[0-9a-f]+, (\w)\)", re.S)),
    }


def keybench(x, build_dir, mode, subject, count, env_extra=None, wrapper=()):
    title, pattern, command, _ = subject
    env = dict(x.env, **(env_extra or {}))
    done = subprocess.run([os.path.join(build_dir, "bench", "keybench"), mode, title, pattern,
                           str(count), "--"] + list(wrapper) + command,
                          env=env, capture_output=True, text=True, timeout=300, check=False)
    if done.returncode != 0:
        raise RuntimeError("keybench %s %s failed: %s%s" % (mode, title, done.stdout, done.stderr))
    figures = {}
    for line in done.stdout.splitlines():
        name, value = line.split()
        figures.setdefault(name, []).append(float(value))
    return figures


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def writes_per_press(x, build_dir, subject, presses):
    """Runs the subject under strace and counts its writes to standard output."""
    with tempfile.NamedTemporaryFile(prefix="bench-strace-") as trace:
        keybench(x, build_dir, "latency", subject, presses,
                 wrapper=[need("strace"), "-f", "-qq", "-s", "65536", "-e", "trace=write",
                          "-o", trace.name])
        log = open(trace.name, encoding="latin-1").read()
    writes = re.findall(r'write\(1, "((?:[^"\\]|\\.)*)"', log)
    lines = sum(w.count("\\n") for w in writes)
    return len(writes) / presses, lines / max(len(writes), 1)


def flood_in_order(subject, output_path, count):
    data = open(output_path, "rb").read()
    keys = "".join(m.group(1).decode() for m in subject[3].finditer(data))
    expected = "".join(LETTERS[i % len(LETTERS)] for i in range(count))
    return keys == expected


def measure(build_dir, rounds, presses, flood):
    x = XServer()
    table = subjects(build_dir)
    results = {name: {"startup_ms": [], "window_ms": [], "latency_us": [], "flood_last_line_ms": [],
                      "flood_lost": [], "flood_in_order": [], "peak_rss_kib": [], "threads": [],
                      "idle_cpu_ms": []} for name in table}
    try:
        names = list(table)
        for round_number in range(rounds):
            order = names[round_number % 3:] + names[:round_number % 3]
            print("round %d of %d: %s" % (round_number + 1, rounds, ", ".join(order)), flush=True)
            for name in order:
                subject, r = table[name], results[name]
                start = keybench(x, build_dir, "startup", subject, 1)
                r["startup_ms"] += start["startup_ms"]
                r["window_ms"] += start["window_ms"]
                r["idle_cpu_ms"] += start["idle_cpu_ms"]
                r["peak_rss_kib"] += start["peak_rss_kib"]
                r["threads"] += start["threads"]
                r["latency_us"] += keybench(x, build_dir, "latency", subject, presses)["latency_us"]
                with tempfile.NamedTemporaryFile(prefix="bench-flood-") as saved:
                    f = keybench(x, build_dir, "flood", subject, flood,
                                 env_extra={"KEYBENCH_OUTPUT": saved.name})
                    r["flood_last_line_ms"] += f["flood_last_line_ms"]
                    r["flood_lost"].append(flood - f["flood_lines"][0])
                    r["flood_in_order"].append(flood_in_order(subject, saved.name, flood))
        for name, subject in table.items():
            per_press, lines_per_write = writes_per_press(x, build_dir, subject, 50)
            results[name]["writes_per_press"] = per_press
            results[name]["lines_per_write"] = lines_per_write
    finally:
        x.close()
    return results


def summary(results):
    rows = [
        ("start-up to first line (ms)", lambda r: statistics.median(r["startup_ms"])),
        ("  of which window mapped (ms)", lambda r: statistics.median(r["window_ms"])),
        ("key-to-line p50 (us)", lambda r: percentile(r["latency_us"], 50)),
        ("key-to-line p90 (us)", lambda r: percentile(r["latency_us"], 90)),
        ("key-to-line p99 (us)", lambda r: percentile(r["latency_us"], 99)),
        ("flood: last line (ms)", lambda r: statistics.median(r["flood_last_line_ms"])),
        ("flood: lines lost (worst)", lambda r: max(r["flood_lost"])),
        ("peak resident memory (MiB)", lambda r: statistics.median(r["peak_rss_kib"]) / 1024),
        ("threads", lambda r: statistics.median(r["threads"])),
        ("CPU used in 1 s idle (ms)", lambda r: max(r["idle_cpu_ms"])),
        ("write calls per key press", lambda r: r["writes_per_press"]),
        ("lines per write call", lambda r: r["lines_per_write"]),
    ]
    return [(label, {name: f(r) for name, r in results.items()}) for label, f in rows]


def ratio(a, b):
    return "%.2f" % (a / b) if b else "-"


def print_table(rows, results, flood):
    print()
    print("%-30s %10s %10s %10s %14s %12s" % ("", "vostrel", "floor", "xev", "vostrel/floor",
                                              "vostrel/xev"))
    for label, v in rows:
        print("%-30s %10.1f %10.1f %10.1f %14s %12s" % (
            label, v["vostrel"], v["floor"], v["xev"], ratio(v["vostrel"], v["floor"]),
            ratio(v["vostrel"], v["xev"])))
    print("flood of %d keystrokes in order: %s" % (flood, ", ".join(
        "%s %s" % (n, "yes" if all(r["flood_in_order"]) else "NO") for n, r in results.items())))


def targets(rows, results):
    """The benchmark's targets, each with the figures it was judged on."""
    v = {label.strip(): values for label, values in rows}
    within = lambda label, pct: v[label]["vostrel"] <= v[label]["floor"] * (1 + pct / 100)
    return [
        ("start-up within 5% of the floor", within("start-up to first line (ms)", 5)),
        ("peak memory within 5% of the floor", within("peak resident memory (MiB)", 5)),
        ("p50 latency no worse than xev's",
         v["key-to-line p50 (us)"]["vostrel"] <= v["key-to-line p50 (us)"]["xev"]),
        ("no line lost in the flood, in order",
         v["flood: lines lost (worst)"]["vostrel"] == 0 and all(results["vostrel"]["flood_in_order"])),
        ("one write per report line on a pipe",
         v["write calls per key press"]["vostrel"] == 1 and v["lines per write call"]["vostrel"] == 1),
        ("no CPU used while idle", v["CPU used in 1 s idle (ms)"]["vostrel"] == 0),
    ]


def plot(results, out_dir):
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        print("gnuplot is not installed: no plot")
        return
    with tempfile.TemporaryDirectory() as work:
        plots = []
        for name, r in results.items():
            data = os.path.join(work, name + ".dat")
            ordered = sorted(r["latency_us"])
            with open(data, "w") as f:
                for i, value in enumerate(ordered):
                    f.write("%f %f\n" % (value, (i + 1) / len(ordered)))
            plots.append("'%s' using 1:2 with steps linewidth 2 title '%s'" % (data, name))
        script = "\n".join([
            "set terminal pngcairo size 900,500 font 'sans,11'",
            "set output '%s'" % os.path.join(out_dir, "latency.png"),
            "set title 'Key press to report line read from the pipe (Xvfb, XTest)'",
            "set xlabel 'latency (microseconds, log scale)'",
            "set ylabel 'fraction of presses'",
            "set logscale x", "set grid", "set key bottom right", "set yrange [0:1]",
            "plot " + ", ".join(plots),
        ])
        subprocess.run([gnuplot], input=script, text=True, check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--presses", type=int, default=300)
    parser.add_argument("--flood", type=int, default=10000)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                      "results"))
    options = parser.parse_args()

    results = measure(options.build_dir, options.rounds, options.presses, options.flood)
    rows = summary(results)
    print_table(rows, results, options.flood)
    verdicts = targets(rows, results)
    print()
    for name, met in verdicts:
        print("target: %-40s %s" % (name, "met" if met else "NOT MET"))

    os.makedirs(options.out, exist_ok=True)
    with open(os.path.join(options.out, "results.json"), "w") as f:
        json.dump({
            "when": time.strftime("%Y-%m-%d %H:%M:%S %Z"),
            "machine": {"cpus": os.cpu_count(), "system": platform.platform()},
            "settings": {"rounds": options.rounds, "presses": options.presses,
                         "flood": options.flood},
            "medians": {label.strip(): v for label, v in rows},
            "ratios": {label.strip(): {"vostrel/floor": ratio(v["vostrel"], v["floor"]),
                                       "vostrel/xev": ratio(v["vostrel"], v["xev"])}
                       for label, v in rows},
            "targets": {name: met for name, met in verdicts},
        }, f, indent=1)
    # Every sample, for a closer look; made again by each run, not kept.
    samples = os.path.join(options.build_dir, "bench-samples.json")
    with open(samples, "w") as f:
        json.dump(results, f)
    plot(results, options.out)
    print("\nwrote %s/results.json, %s/latency.png and %s" % (options.out, options.out, samples))


if __name__ == "__main__":
    main()
