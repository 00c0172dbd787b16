#!/usr/bin/env python3
"""Runs vostrel linked against the recording GLUT stand-in and compares, byte
for byte, what it wrote, what it asked of GLUT and how it ended.

    check_standin.py --program PATH [--wine WINE --wine-prefix DIR --dll-dir DIR] SCENARIO
"""

import argparse
import os
import subprocess
import sys
import tempfile

# One event the stand-in delivers: (kind, code, x, y, mask, report lines).
# kind is key, release or special. Lines are as the program writes them on
# Linux; on Windows every "\n" reaches the file as "\r\n".
EVENTS = [
    ("key", ord("g"), 50, 60, 0, [b"Pressed key : g at position : (50,60)"]),
    ("key", ord("G"), -5, 7, 1, [b"Pressed key : G at position : (-5,7)", b"Shift Held"]),
    ("key", 0, 1, 2, 2, [b"Pressed key : \0 at position : (1,2)", b"Ctrl Held"]),
    ("key", 10, 3, 4, 0, [b"Pressed key : \n at position : (3,4)"]),
    ("key", 233, 5, 6, 4, [b"Pressed key : \xe9 at position : (5,6)", b"Alt Held"]),
    ("key", 8, 0, 0, 2, [b"Pressed Backspace", b"Ctrl Held"]),
    ("key", 27, 0, 0, 3, [b"Pressed Escape"]),
    ("release", ord("a"), 0, 0, 1, [b"a key lifted"]),
    ("release", ord("A"), 0, 0, 1, []),
    ("special", 1, 0, 0, 0, [b"Repeates disabled"]),
    ("special", 1, 0, 0, 0, [b"Repeats enabled"]),
    ("special", 1, 0, 0, 7, [b"Repeates disabled"]),
    ("special", 2, 0, 0, 5, [b"Pressed F2"]),
    ("special", 101, 0, 0, 0, [b"Pressed Up"]),
    ("special", 108, 0, 0, 6, [b"Pressed Insert with only Ctrl and Alt"]),
    ("special", 108, 0, 0, 7, [b"Pressed Insert with Ctrl and Alt"]),
    ("special", 108, 0, 0, 2, []),
    ("special", 5, 0, 0, 6, []),
    # freeglut's bit for NumLock (8) and a higher one change no line.
    ("key", ord("G"), 1, 1, 9, [b"Pressed key : G at position : (1,1)", b"Shift Held"]),
    ("special", 108, 0, 0, 14, [b"Pressed Insert with only Ctrl and Alt"]),
    ("special", 108, 0, 0, 0x107, [b"Pressed Insert with Ctrl and Alt"]),
]

# name: (command-line words, events, how the script ends, exit status)
SCENARIOS = {
    "main-loop-returns": (["-geometry", "300x300+10+10", "--unknown", "word"], EVENTS, "end return", 0),
    "no-arguments": ([], [], "end return", 0),
    "glut-ends-the-process": (["-iconic"], EVENTS[:3], "end exit 7", 7),
}

SPECIAL_F1, SPECIAL_INSERT = 1, 108


def escaped(data):
    return repr(bytes(data))[2:-1]


def expected_run(windows, args, events, ending):
    """Builds the script for the stand-in, and the output and log it must give."""
    newline = b"\r\n" if windows else b"\n"
    argv_note = "argc=%d args=[%s ]" % (len(args) + 1, "".join(" " + a for a in args))
    log = [
        ("__glutInitWithExit %s exit given" if windows else "glutInit %s") % argv_note,
        "glutInitWindowPosition 200 200",
        "glutInitWindowSize 200 200",
        '__glutCreateWindowWithExit "Vostrel" exit same as at init' if windows
        else 'glutCreateWindow "Vostrel"',
        "glutDisplayFunc set",
        "glutKeyboardFunc set",
        "glutKeyboardUpFunc set",
        "glutSpecialFunc set",
        "glutMainLoop",
    ]
    # The display callback clears and flushes each time, and writes nothing;
    # on Windows its GL calls go to opengl32.dll, past the stand-in.
    drawing = [] if windows else ["glClear 0x4000", "glFlush"]
    script = ["display"]
    log.extend(drawing + ["display returned, output 0 -> 0"])
    output = b""
    for kind, code, x, y, mask, lines in events:
        script.append("%s %d %d %d %d" % (kind, code, x, y, mask))
        log.append("%s %d at %d,%d mask %d" % (kind, code, x, y, mask))
        before = len(output)
        rendered = [line.replace(b"\n", newline) + newline for line in lines]
        if kind == "key":
            # The key line is out before the modifiers are asked for.
            log.append("glutGetModifiers in callback, output %d" % (before + len(rendered[0])))
        elif kind == "special" and code == SPECIAL_INSERT:
            log.append("glutGetModifiers in callback, output %d" % before)
        elif kind == "special" and code == SPECIAL_F1:
            log.append("glutIgnoreKeyRepeat %d" % (1 if lines == [b"Repeates disabled"] else 0))
        output += b"".join(rendered)
        log.append("%s returned, output %d -> %d" % (kind, before, len(output)))
    if events:
        script.append("display")
        log.extend(drawing + ["display returned, output %d -> %d" % (len(output), len(output))])
    script.append(ending)
    if ending == "end return":
        log.append("glutMainLoop returns")
    else:
        log.append(ending + (" through the program's exit" if windows else ""))
    return "\n".join(script) + "\n", output, log


def to_windows(path):
    # Wine shows the Unix root as drive Z:.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(program, wine, wine_prefix, dll_dir, args, script_text, workdir):
    script_path = os.path.join(workdir, "script.txt")
    log_path = os.path.join(workdir, "calls.log")
    with open(script_path, "w", encoding="ascii") as f:
        f.write(script_text)
    env = dict(os.environ)
    command = [program] + args
    if wine:
        env.pop("DISPLAY", None)
        env.update(WINEPREFIX=wine_prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                   WINEPATH=to_windows(dll_dir))
        env.update(VOSTREL_STANDIN_SCRIPT=to_windows(script_path), VOSTREL_STANDIN_LOG=to_windows(log_path))
        command = [wine] + command
    else:
        env.update(VOSTREL_STANDIN_SCRIPT=script_path, VOSTREL_STANDIN_LOG=log_path)
    with open(os.path.join(workdir, "stdout"), "wb") as out:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                              env=env, timeout=60, check=False)
    with open(os.path.join(workdir, "stdout"), "rb") as f:
        output = f.read()
    with open(log_path, encoding="latin-1") as f:
        log = f.read().splitlines()
    return done.returncode, output, log, done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--wine-prefix")
    parser.add_argument("--dll-dir", help="where the GLUT DLL is")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    options = parser.parse_args()

    args, events, ending, status = SCENARIOS[options.scenario]
    script, want_output, want_log = expected_run(options.wine is not None, args, events, ending)
    with tempfile.TemporaryDirectory() as workdir:
        got_status, got_output, got_log, got_stderr = run(
            options.program, options.wine, options.wine_prefix, options.dll_dir, args, script, workdir)

    failures = []
    if got_status != status:
        failures.append("exit status: expected %d, got %d" % (status, got_status))
    if got_output != want_output:
        failures.append("standard output:\n  expected: %s\n  got:      %s"
                        % (escaped(want_output), escaped(got_output)))
    if got_log != want_log:
        for i in range(max(len(want_log), len(got_log))):
            want = want_log[i] if i < len(want_log) else "(nothing)"
            got = got_log[i] if i < len(got_log) else "(nothing)"
            if want != got:
                failures.append("GLUT call %d:\n  expected: %s\n  got:      %s" % (i + 1, want, got))
                break
    if got_stderr:
        failures.append("standard error is not empty: %s" % escaped(got_stderr))
    for failure in failures:
        print("FAIL", options.scenario, failure)
    if not failures:
        print("ok", options.scenario, "(%d bytes, %d GLUT calls)" % (len(got_output), len(got_log)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
